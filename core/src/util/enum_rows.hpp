#pragma once
// Checks of the tables that hold one row of facts per enumerator.
#include <cstddef>

namespace tolvar {

// Whether row i of `rows` describes the enumerator of value i, and the rows cover all
// `enumerators` of the enum.
template <class Rows, class Key>
constexpr bool rows_in_enum_order(const Rows& rows, Key Rows::value_type::*key,
                                  std::size_t enumerators) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (static_cast<std::size_t>(rows[i].*key) != i) return false;
  return rows.size() == enumerators;
}

}  // namespace tolvar
