/*
 * Sorts its by-value copy of the names, leaving the caller's list in its order, then joins them.
 */
#include "spec_builder/spec_errors.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace tolvar {

std::string bracketed_name_list(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return fmt::format("[{}]", fmt::join(names, ", "));
}

}  // namespace tolvar
