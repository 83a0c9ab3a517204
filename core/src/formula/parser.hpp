#pragma once
// Reads the formula text syntax into a Formula.
#include <string_view>

#include "formula/formula.hpp"
#include "util/result.hpp"

namespace tolvar {

// The formula written in `text`, or EngineError::Parse with the line and column of the token
// at fault. Keeps nothing between calls.
Result<Formula> parse_formula(std::string_view text);

}  // namespace tolvar
