/*
 * Finds embedded templates by path with a binary search over the sorted table. Template names are
 * listed by walking the table with next_library_name and sorting what it yields.
 */
#include "spec_builder/embedded_library.hpp"

#include <algorithm>

#include "spec_builder/spec_paths.hpp"

namespace tolvar {

const EmbeddedFile* embedded_spec(std::string_view key) {
  std::string path(key);
  std::replace(path.begin(), path.end(), '\\', '/');
  const std::span<const EmbeddedFile> files = embedded_library();
  // string_view compares bytes as unsigned values, the order the table is generated in.
  const auto found = std::lower_bound(
      files.begin(), files.end(), std::string_view(path),
      [](const EmbeddedFile& file, std::string_view wanted) { return file.path < wanted; });
  // lower_bound gives the first path not below the key, which may differ from it; only an exact
  // match is returned.
  if (found == files.end() || found->path != path) return nullptr;
  return &*found;
}

std::optional<std::string> library_name_of(std::string_view path) {
  const std::optional<std::string_view> extension = path_extension(path);
  if (extension != "toml" && extension != "yaml" && extension != "json") return std::nullopt;
  return std::string(path.substr(0, path.rfind('.')));
}

std::optional<std::string> next_library_name(std::size_t& cursor) {
  const std::span<const EmbeddedFile> files = embedded_library();
  while (cursor < files.size())
    if (std::optional<std::string> name = library_name_of(files[cursor++].path)) return name;
  return std::nullopt;
}

std::vector<std::string> library_template_names() {
  std::vector<std::string> names;
  std::size_t cursor = 0;
  while (std::optional<std::string> name = next_library_name(cursor)) names.push_back(*name);
  // Dropping extensions can change the order: "a-b.toml" sorts before "a.toml", but "a" sorts
  // before "a-b". A name with two files, such as a.toml and a.json, is listed twice.
  std::stable_sort(names.begin(), names.end());
  return names;
}

}  // namespace tolvar
