/*
 * Classifies template names and builds directory candidates from them by plain string scans.
 */
#include "spec_builder/spec_paths.hpp"

namespace tolvar {

namespace {

bool is_known_file_extension(std::string_view extension) {
  return extension == "toml" || extension == "yaml" || extension == "yml" || extension == "json";
}

}  // namespace

bool is_spec_file_path(std::string_view name) {
  // A leading "./" or '/' marks a file whatever the extension, so "./spec" is read as a file while
  // "spec" is looked up as a key.
  if (name.starts_with("./") || name.starts_with('/')) return true;
  const std::optional<std::string_view> extension = path_extension(name);
  return extension && is_known_file_extension(*extension);
}

std::string_view trailing_format_hint(std::string_view name) {
  // rfind scans the whole name, not its last component: "dir.v2/spec" gives "v2/spec".
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

bool stays_inside_directory(std::string_view name) {
  std::size_t start = 0;
  while (true) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    // An empty part rejects a leading or trailing '/', "//" and the empty name: "a//b" fails at
    // its second part.
    if (part.empty() || part == "." || part == "..") return false;
    if (end == name.size()) return true;
    start = end + 1;
  }
}

std::string join_specs_dir(std::string_view dir, std::string_view file) {
  std::string path(dir);
  if (!path.empty() && !path.ends_with('/')) path += '/';
  path += file;
  return path;
}

}  // namespace tolvar
