#pragma once
// The JSON form of formulas: every variant of the formula and term trees becomes a
// one-member object named after the variant.
#include <string>
#include <string_view>

#include "formula/formula.hpp"
#include "util/json_reader.hpp"

namespace tolvar {

// Appends the compact JSON text of `formula` to `out`. Refuses, leaving `out` as it was,
// a formula that the reader would not take back: one holding a NaN or infinite literal,
// an invalid time bound or a threshold outside [0, 1], or one that would open more JSON
// arrays and objects at once than the reader's nesting limit.
JsonStatus write_formula_json(const FormulaNode& formula, std::string& out);

// Reads one formula from `text`, which may be surrounded by JSON whitespace only. Time
// bounds and thresholds are checked as the formula builders check them. Every error
// carries the line and column it was found at.
JsonResult<Formula> read_formula_json(std::string_view text);

}  // namespace tolvar
