/*
 * Appends JSON text to a caller's string: numbers from their shortest round-trip digits, placed
 * positionally or in scientific form by their decimal exponent, and strings as quoted literals
 * with escapes.
 */
#include "util/json_writer.hpp"

#include <cmath>
#include <cstdlib>

#include "util/number_text.hpp"

namespace tolvar {

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  if (value < 0) out += '-';
  const ShortestDigits shortest = shortest_digits(value);
  const auto& [digits, exponent] = shortest;
  // With exponent the power of ten of the first digit, 1e16 gives digits "1" and exponent 16,
  // written "1e+16".
  if (exponent < -5 || exponent > 15) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exponent));
    return;
  }
  append_positional(out, shortest);
  // No digits after the point, so a point and a zero are added: 120 has digits "12" and exponent
  // 2, and 2 <= 3 gives "120.0".
  if (exponent >= 0 && digits.size() <= static_cast<std::size_t>(exponent) + 1)
    out += ".0";  // a point and a digit after it, so that the number reads as a float
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // The unsigned cast keeps bytes from 0x80 up, which are negative in a signed char, out of
        // this branch so they are copied.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[(c >> 4) & 0xf];
          out += kHex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace tolvar
