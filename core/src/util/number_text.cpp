/*
 * Turns doubles into the text of messages, structure printouts and formula placeholders, and byte
 * counts into sizes. shortest_digits takes the shortest round-trip digits and the first digit's
 * power of ten from std::to_chars scientific output, and every finite form lays those digits out
 * in its own way. append_positional writes them without an exponent, and append_number_text adds
 * the sign and the NaN and infinity words. The structure and placeholder forms append ".0" when no
 * point appears.
 */
#include "util/number_text.hpp"

#include <charconv>
#include <cmath>
#include <iterator>
#include <string_view>

#include "util/json_writer.hpp"

namespace tolvar {

ShortestDigits shortest_digits(double value) {
  // Scientific notation without a precision gives the shortest round-trip digits, as
  // "d.ddde+XX"; at most 17 digits and a three-digit exponent.
  char buffer[32];
  // Only the magnitude is printed, so the text always starts with a digit and the callers write
  // the sign.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                       std::chars_format::scientific);
  (void)ec;
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e_at = text.find('e');
  ShortestDigits shortest{std::string(1, text[0]), 0};
  // Worked: 1250 prints "1.25e+03", so e_at is 4 and the digits become "125"; a one-digit result
  // such as "5e+00" has no point and keeps only text[0].
  if (e_at > 1) shortest.digits.append(text.substr(2, e_at - 2));  // skip the point
  // from_chars takes no plus sign: read the magnitude after the sign.
  std::from_chars(text.data() + e_at + 2, text.data() + text.size(), shortest.exponent);
  if (text[e_at + 1] == '-') shortest.exponent = -shortest.exponent;
  return shortest;
}

void append_positional(std::string& out, const ShortestDigits& shortest) {
  const auto& [digits, exponent] = shortest;
  if (exponent < 0) {
    out += "0.";
    // Worked: {"5", -2} gives "0.", then one zero, then "5", which is 0.05.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return;
  }
  const auto integral = static_cast<std::size_t>(exponent) + 1;
  // Digits that end at or above the units are padded, so {"125", 3} becomes "1250"; otherwise they
  // are split, so {"125", 1} becomes "12.5".
  if (digits.size() <= integral) {
    out += digits;
    out.append(integral - digits.size(), '0');
  } else {
    out.append(digits, 0, integral);
    out += '.';
    out.append(digits, integral);
  }
}

void append_number_text(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // signbit is also set for negative zero, which therefore prints as "-0".
  if (std::signbit(value)) out += '-';
  append_positional(out, shortest_digits(value));
}

void append_described_float(std::string& out, double value) {
  if (std::isfinite(value))
    append_json_number(out, value);
  else
    append_number_text(out, value);
}

void append_placeholder_number(std::string& out, double value) {
  const std::size_t start = out.size();
  append_number_text(out, value);
  // The search starts at this number's own text, so a point already in out does not count: 30
  // gives "30.0".
  if (out.find('.', start) == std::string::npos) out += ".0";
}

std::string number_text(double value) {
  std::string out;
  append_number_text(out, value);
  return out;
}

void append_structure_number_text(std::string& out, double value) {
  if (!std::isfinite(value)) {
    append_number_text(out, value);
    return;
  }
  if (std::signbit(value)) out += '-';
  const ShortestDigits shortest = shortest_digits(value);
  const double magnitude = std::fabs(value);
  // Worked: 1.5e-5 has digits "15" and exponent -5 and prints "1.5e-5"; zero stays positional as
  // "0.0".
  if (magnitude >= 1e16 || (magnitude > 0 && magnitude < 1e-4)) {
    out += shortest.digits[0];
    if (shortest.digits.size() > 1) {
      out += '.';
      out.append(shortest.digits, 1);
    }
    out += 'e';
    out += std::to_string(shortest.exponent);
    return;
  }
  const std::size_t start = out.size();
  append_positional(out, shortest);
  if (out.find('.', start) == std::string::npos) out += ".0";
}

std::string structure_number_text(double value) {
  std::string out;
  append_structure_number_text(out, value);
  return out;
}

std::string byte_size_text(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  constexpr std::size_t kLargest = std::size(kUnits) - 1;
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024 && unit < kLargest) {
    value /= 1024;
    ++unit;
  }
  // Three significant digits: 1.5, 23.5, 512.
  const double scale = value >= 100 ? 1 : value >= 10 ? 10 : 100;
  value = std::round(value * scale) / scale;
  // The loop leaves value below 1024 unless the unit is already the largest, and rounding with
  // scale 1 can reach at most exactly 1024, shown as 1 of the next unit.
  if (value >= 1024 && unit < kLargest) {  // 1023.6 MiB rounds to 1 GiB
    value = 1;
    ++unit;
  }
  // Worked: 1536 bytes divides once to 1.5, scale 100 keeps it, and the result is "1.5 KiB".
  return number_text(value) + " " + kUnits[unit];
}

}  // namespace tolvar
