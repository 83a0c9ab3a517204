#pragma once
// The pieces of JSON text that every JSON form of the system writes: numbers and strings.
#include <string>
#include <string_view>

namespace tolvar {

// The JSON number form: the shortest digits that read back to the same double, positional
// when the decimal exponent lies in [-5, 15] (always with a digit after the point: "1.0",
// "0.00001"), otherwise scientific with a signed exponent ("1e+16", "2.5e-300"); "0.0" and
// "-0.0" for the zeros, and null for NaN and the infinities.
void append_json_number(std::string& out, double value);

// A JSON string literal: quotes, backslash escapes for the quote, the backslash and the
// control characters (\u00XX with lower-case hex where no short escape exists), everything
// else copied as it stands.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tolvar
