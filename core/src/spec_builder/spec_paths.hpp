#pragma once
// How a template name is read as a path: whether it names a file, the format hints derived from
// it, and the candidates under TOLVAR_SPECS_DIR. Names are split at '/' only; nothing here
// touches the file system.
#include <optional>
#include <string>
#include <string_view>

#include "util/path_name.hpp"  // last_path_component, path_extension

namespace tolvar {

// A name that SpecBuilder(name) reads as a file: it begins with "./" or "/", or its extension
// is "toml", "yaml", "yml" or "json" (case-sensitive).
bool is_spec_file_path(std::string_view name);

// The format hint of a name read as a file or a library key: the text after the last '.' of
// the whole name, or the whole name when it has none ("./x" gives "/x").
std::string_view trailing_format_hint(std::string_view name);

// Whether `name` may be looked up under TOLVAR_SPECS_DIR: a relative name whose '/'-separated
// parts are all non-empty and neither "." nor "..", so that no candidate leaves the directory.
bool stays_inside_directory(std::string_view name);

// `dir` + '/' + `file`, without the '/' when `dir` is empty or already ends with one.
std::string join_specs_dir(std::string_view dir, std::string_view file);

}  // namespace tolvar
