#pragma once
// How a template name is read as a path: its last component and extension, whether it names a
// file, the format hints derived from it, and the candidates under TOLVAR_SPECS_DIR. Names are
// split at '/' only; nothing here touches the file system.
#include <optional>
#include <string>
#include <string_view>

namespace tolvar {

// The last '/'-separated piece of `name`, empty and "." pieces skipped ("specs/a.toml/" ends in
// "a.toml"); nothing when no piece is left or the last one is "..".
std::optional<std::string_view> last_path_component(std::string_view name);

// The text after the last '.' of the last component; nothing when the component has no '.' or
// its only '.' is its first character (".toml" has no extension).
std::optional<std::string_view> path_extension(std::string_view path);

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
