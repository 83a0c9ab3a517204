#pragma once
// The variant names of the formula JSON form, in the order of the trees' kind enums.
#include <array>
#include <string_view>

namespace tolvar::formula_json {

inline constexpr std::array<std::string_view, 13> kFormulaNames = {
    "Predicate", "Not",  "And",   "Or",           "Implies", "Always",       "Eventually",
    "Until",     "Next", "Since", "Historically", "Once",    "Probabilistic"};
inline constexpr std::array<std::string_view, 6> kComparisonNames = {
    "Less", "LessEqual", "Greater", "GreaterEqual", "Equal", "NotEqual"};
inline constexpr std::array<std::string_view, 4> kProbabilityComparisonNames = {
    "GreaterEqual", "Greater", "LessEqual", "Less"};
inline constexpr std::array<std::string_view, 4> kTermNames = {"Binary", "Call", "Literal",
                                                               "Variable"};
inline constexpr std::array<std::string_view, 6> kOperatorNames = {"Add", "Sub", "Mul",
                                                                   "Div", "Mod", "Pow"};

}  // namespace tolvar::formula_json
