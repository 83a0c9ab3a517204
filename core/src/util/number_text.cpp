#include "util/number_text.hpp"

#include <charconv>
#include <cmath>

namespace tolvar {

void append_number_text(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // Fixed notation without a precision gives the shortest round-trip digits; the widest
  // finite double needs 309 integer digits, the smallest subnormal 1076 characters.
  char buffer[1100];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  (void)ec;
  out.append(buffer, end);
}

std::string number_text(double value) {
  std::string out;
  append_number_text(out, value);
  return out;
}

}  // namespace tolvar
