#pragma once
#include <cstdint>
#include <string>

namespace tolvar {

// The number text of messages, printed formulas and reprs: the shortest digits that read back
// to the same double, then zeros up to the point, never an exponent (1e23 is a 1 and 23
// zeros, not the 24 digits of the binary value); "NaN", "inf", "-inf", and "-0" for negative
// zero.
std::string number_text(double value);
void append_number_text(std::string& out, double value);

// The shortest decimal digits that read back to a finite `value` (sign left out), and the
// power of ten of the first digit: 1250 is {"125", 3}, 0.05 is {"5", -2}, zero is {"0", 0}.
// Every text form of numbers lays these digits out in its own way.
struct ShortestDigits {
  std::string digits;
  int exponent = 0;
};
ShortestDigits shortest_digits(double value);
// Lays the digits out in plain positional notation: "0." and zeros before them when the first
// is below the units, zeros after them up to the units when they end above it; no exponent.
void append_positional(std::string& out, const ShortestDigits& shortest);

// How a reader's message describes a float it found: the JSON number form ("1000.0", "1e+16")
// for finite values, and "inf", "-inf" and "NaN" otherwise.
void append_described_float(std::string& out, double value);

// The float form of printed forms that show a value's structure (noise models, stochastic
// expressions, generated shader code): at least one digit after the point ("1.0", "0.25"), and
// the shortest digits with an exponent ("1e16", "1.5e-5") when the magnitude is at least 1e16
// or below 1e-4 but not zero; "NaN", "inf", "-inf".
std::string structure_number_text(double value);
void append_structure_number_text(std::string& out, double value);

// The number a template placeholder becomes in formula text: plain positional notation with the
// shortest digits that read back, and ".0" when the value is integral ("30.0", "-0.0", "0.95",
// "0.000000000001"), so the formula lexer reads exactly the value back. Finite values only.
void append_placeholder_number(std::string& out, double value);

// A size in bytes for messages: three significant digits of the largest binary unit it reaches
// ("512 bytes", "1.5 KiB", "23.5 GiB", "16 EiB").
std::string byte_size_text(std::uint64_t bytes);

}  // namespace tolvar
