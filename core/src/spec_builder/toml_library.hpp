#pragma once
// toml++, compiled into the one engine file that includes this header. Its TOML 1.1 features
// (newlines and trailing commas in inline tables, \e and \xHH escapes, times without seconds)
// are behind its "unreleased features" option, which Debian's prebuilt library leaves off.
// Errors come back as values, never as exceptions.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_UNRELEASED_FEATURES 1
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/impl/preprocessor.h>
// The parser states some assumptions about the text with assert, or with __builtin_assume when
// Clang builds it with NDEBUG, that malformed text breaks ("[=]", "[}]"): a build with
// assertions would abort on such a document and one with assumptions would be undefined. The
// parser reports such text as a syntax error when the assumptions are left out.
#undef TOML_ASSERT_ASSUME
#define TOML_ASSERT_ASSUME(expr) static_assert(true)
#include <toml++/toml.h>
