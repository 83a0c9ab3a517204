#pragma once
// toml++, compiled into the one engine file that includes this header. Its TOML 1.1 features
// (newlines and trailing commas in inline tables, \e and \xHH escapes, times without seconds)
// are behind its "unreleased features" option, which Debian's prebuilt library leaves off.
// Errors come back as values, never as exceptions.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_UNRELEASED_FEATURES 1
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>
