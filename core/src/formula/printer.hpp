#pragma once
// Writes a Formula in the text syntax the parser reads back.
#include <string>

#include "formula/formula.hpp"

namespace tolvar {

// The text of `formula`: every compound node in a fixed template that carries its own
// parentheses, terms with the fewest parentheses their shape needs.
std::string format_formula(const FormulaNode& formula);

}  // namespace tolvar
