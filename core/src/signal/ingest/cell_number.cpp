/*
 * Turns a cell's text into a double: parse_number takes the sign itself, accepts inf, infinity and
 * nan, and hands text starting with a digit or point to std::from_chars, which must consume all of
 * it. A value beyond double's range is rebuilt from its digits by out_of_range_value. parse_cell
 * fetches and trims the field and wraps a failure in an error naming row and column.
 */
#include "signal/ingest/cell_number.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "util/utf8_text.hpp"

namespace tolvar {

namespace {

// The value of a decimal text that from_chars found out of range: an infinity when its
// magnitude is above the largest double, zero when below the smallest subnormal.
double out_of_range_value(std::string_view digits, bool negative) {
  // Order of magnitude of the mantissa from its first nonzero digit, then the exponent added
  // with saturation (its digits may be many).
  std::int64_t magnitude = 0;
  // Only the sign of magnitude + exponent decides the result. Example: '1e400' gives 0 + 400 > 0,
  // an infinity; '0.5e-400' gives 0 - 400, zero.
  bool seen_point = false, seen_nonzero = false;
  std::size_t i = 0;
  for (; i < digits.size() && digits[i] != 'e' && digits[i] != 'E'; ++i) {
    const char c = digits[i];
    if (c == '.') {
      seen_point = true;
    } else if (!seen_nonzero && c != '0') {
      seen_nonzero = true;
    } else if (seen_nonzero && !seen_point) {
      ++magnitude;
    } else if (!seen_nonzero && seen_point) {
      --magnitude;
    }
  }
  std::int64_t exponent = 0;
  if (i < digits.size()) {
    bool exponent_negative = false;
    ++i;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-'))
      exponent_negative = digits[i++] == '-';
    for (; i < digits.size(); ++i)
      exponent = std::min<std::int64_t>(exponent * 10 + (digits[i] - '0'), 1'000'000'000);
    if (exponent_negative) exponent = -exponent;
  }
  const double value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -value : value;
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
  bool negative = false;
  // The sign is stripped here because from_chars refuses a leading '+'; a second sign, as in
  // '--5', fails as a non-digit start.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const char first = text[0];
  if (!((first >= '0' && first <= '9') || first == '.')) {
    double value;
    if (equals_ignoring_ascii_case(text, "inf") || equals_ignoring_ascii_case(text, "infinity"))
      value = std::numeric_limits<double>::infinity();
    else if (equals_ignoring_ascii_case(text, "nan"))
      value = std::numeric_limits<double>::quiet_NaN();
    else
      return std::nullopt;
    return negative ? -value : value;
  }
  double value;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // Trailing text such as '1.5x' is refused; an out-of-range match still sets ptr to its end and
  // passes.
  if (ptr != end) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return out_of_range_value(text, negative);
  if (ec != std::errc()) return std::nullopt;
  return negative ? -value : value;
}

Result<double> parse_cell(std::span<const std::string_view> fields, std::size_t index,
                          std::uint64_t row, std::string_view column) {
  if (index >= fields.size())
    return fail(EngineError::trace_read(
        IngestError{row, fmt::format("row {}: missing the {} column", row, column), {}}));
  // Blanks are trimmed first, since parse_number accepts none.
  const std::string_view text = trim_unicode_space(fields[index]);
  if (auto number = parse_number(text)) return *number;
  return fail(EngineError::trace_read(IngestError{
      row, fmt::format("row {}: could not parse {} value '{}'", row, column, text), {}}));
}

}  // namespace tolvar
