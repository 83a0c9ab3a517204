#pragma once
// The file name and extension of a path, split at '/' only; nothing here touches the file system.
#include <optional>
#include <string_view>

namespace tolvar {

// The last '/'-separated piece of `name`, empty and "." pieces skipped ("specs/a.toml/" ends in
// "a.toml"); nothing when no piece is left or the last one is "..".
std::optional<std::string_view> last_path_component(std::string_view name);

// The text after the last '.' of the last component; nothing when the component has no '.' or
// its only '.' is its first character (".toml" has no extension).
std::optional<std::string_view> path_extension(std::string_view path);

}  // namespace tolvar
