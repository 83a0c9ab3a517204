#pragma once
// The variant names and shapes of the formula JSON form, in the order of the trees' enums,
// taken from their tables of facts.
#include <array>
#include <cstddef>
#include <string_view>

#include "expr/expr_kinds.hpp"
#include "formula/formula_kinds.hpp"
#include "util/json_reader.hpp"

namespace tolvar::formula_json {

// The names of the rows of a table, in order.
template <const auto& kRows>
inline constexpr auto kNamesOf = [] {
  std::array<std::string_view, kRows.size()> names{};
  for (std::size_t i = 0; i < kRows.size(); ++i) names[i] = kRows[i].json_name;
  return names;
}();

// The content of each variant: one field holds the content itself, more make a tuple.
template <const auto& kRows>
inline constexpr auto kShapesOf = [] {
  std::array<VariantShape, kRows.size()> shapes{};
  for (std::size_t i = 0; i < kRows.size(); ++i)
    shapes[i] = kRows[i].json_fields == 1 ? VariantShape::Newtype : VariantShape::Tuple;
  return shapes;
}();

inline constexpr auto& kFormulaNames = kNamesOf<kFormulaKinds>;
inline constexpr auto& kComparisonNames = kNamesOf<kComparisons>;
inline constexpr auto& kProbabilityComparisonNames = kNamesOf<kProbabilityComparisons>;
inline constexpr auto& kTermNames = kNamesOf<kExprKinds>;
inline constexpr auto& kOperatorNames = kNamesOf<kBinaryOps>;

}  // namespace tolvar::formula_json
