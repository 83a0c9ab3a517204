#pragma once
#include <string>

namespace tolvar {

// The number text of messages, printed formulas and reprs: the shortest digits that read back
// to the same double, never an exponent; "NaN", "inf", "-inf", and "-0" for negative zero.
std::string number_text(double value);
void append_number_text(std::string& out, double value);

}  // namespace tolvar
