/*
 * Splits paths at '/' without touching the file system; the views returned point into the argument
 * and live only as long as its text.
 */
#include "util/path_name.hpp"

namespace tolvar {

std::optional<std::string_view> last_path_component(std::string_view name) {
  std::optional<std::string_view> last;
  std::size_t start = 0;
  // The <= also runs a pass after a trailing slash and for an empty name, and the empty pieces
  // these give are skipped; ".." cancels nothing, so "a/../b" ends in "b".
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view piece = name.substr(start, end - start);
    if (!piece.empty() && piece != ".") last = piece;
    start = end + 1;
  }
  if (last == "..") return std::nullopt;
  return last;
}

std::optional<std::string_view> path_extension(std::string_view path) {
  const std::optional<std::string_view> component = last_path_component(path);
  if (!component) return std::nullopt;
  const std::size_t dot = component->rfind('.');
  // "a." still has an extension: the empty view after its dot.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return component->substr(dot + 1);
}

}  // namespace tolvar
