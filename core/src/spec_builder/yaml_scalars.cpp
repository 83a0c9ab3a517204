/*
 * Reads scalar text by the YAML core schema's rules. Hand-written checks of sign, radix prefix and
 * decimal shape run before std::from_chars converts the text, so only forms already accepted reach
 * the conversion. read_count and read_integer share the sign and prefix handling. resolve_plain
 * tries null, booleans, integers and then floats, and falls back to the text itself.
 */
#include "spec_builder/yaml_scalars.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tolvar::yaml_scalars {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Drops one leading "+"; nothing when another sign follows it.
std::optional<std::string_view> without_plus(std::string_view text) {
  // "+5" becomes "5", "+-5" gives nothing, and "-5" is returned unchanged.
  if (!text.starts_with('+')) return text;
  text.remove_prefix(1);
  if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  return text;
}

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words)
    if (text == word) return true;
  return false;
}

// Digits of `radix` only, at least one, at most 2^64 - 1.
std::optional<std::uint64_t> digits_of(std::string_view digits, int radix) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  // Trailing characters or a value past 2^64 - 1 fail, so "18446744073709551616" gives nothing.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, radix);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> magnitude(std::string_view text) {
  if (text.starts_with("0x")) return digits_of(text.substr(2), 16);
  if (text.starts_with("0o")) return digits_of(text.substr(2), 8);
  if (text.starts_with("0b")) return digits_of(text.substr(2), 2);
  // "007" is refused while "0" passes. A bare "0x" reaches digits_of empty and also gives nothing.
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  return digits_of(text, 10);
}

// [-] (digits [. digits*] | . digits) [(e|E) [+|-] digits]
bool is_decimal(std::string_view text) {
  // "1.", ".5" and "-2.5e-3" pass. "." fails for lack of digits, and "1e" fails for lack of
  // exponent digits.
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == text.size();
}

// A decimal's value; nothing when it overflows. An underflow reads as zero of its sign.
std::optional<double> decimal_value(std::string_view text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  // result_out_of_range covers both overflow and underflow, which strtod tells apart.
  if (ec == std::errc()) return value;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of range: overflow when a nonzero digit stands before the point or the exponent is
  // positive enough; telling them apart with strtod keeps this simple and exact.
  const std::string copy(text);
  // The copy supplies the terminating NUL that strtod needs; strtod gives infinity on overflow.
  const double rounded = std::strtod(copy.c_str(), nullptr);
  if (std::isinf(rounded)) return std::nullopt;
  return rounded;
}

}  // namespace

bool is_null_word(std::string_view text) { return is_one_of(text, {"~", "null", "Null", "NULL"}); }

std::optional<double> read_float(std::string_view text) {
  auto rest = without_plus(text);
  if (!rest) return std::nullopt;
  // The "-.inf" forms are listed separately because without_plus leaves a minus sign in place.
  if (is_one_of(*rest, {".inf", ".Inf", ".INF"})) return std::numeric_limits<double>::infinity();
  if (is_one_of(*rest, {"-.inf", "-.Inf", "-.INF"}))
    return -std::numeric_limits<double>::infinity();
  if (is_one_of(*rest, {".nan", ".NaN", ".NAN"})) return std::numeric_limits<double>::quiet_NaN();
  if (!is_decimal(*rest)) return std::nullopt;
  return decimal_value(*rest);
}

std::optional<std::uint64_t> read_count(std::string_view text) {
  auto rest = without_plus(text);
  if (!rest) return std::nullopt;
  return magnitude(*rest);
}

std::optional<UntypedValue> read_integer(std::string_view text) {
  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  auto value = magnitude(text);
  if (!value) return std::nullopt;
  constexpr std::uint64_t kSignedMax = std::numeric_limits<std::int64_t>::max();
  if (!negative) {
    if (*value <= kSignedMax) return UntypedValue{static_cast<std::int64_t>(*value)};
    return UntypedValue{*value};
  }
  // A negative magnitude may reach 2^63, one more than the signed maximum.
  if (*value > kSignedMax + 1) return std::nullopt;
  // Unsigned subtraction wraps, and the conversion is modular, so 9223372036854775808 with a minus
  // sign becomes the smallest int64_t.
  return UntypedValue{static_cast<std::int64_t>(0 - *value)};
}

UntypedValue resolve_plain(std::string_view text) {
  if (text.empty() || is_null_word(text)) return {};
  if (is_one_of(text, {"true", "True", "TRUE"})) return {true};
  if (is_one_of(text, {"false", "False", "FALSE"})) return {false};
  // Integers are tried before floats, so "12" reads as an integer and "12.0" as a float.
  if (auto integer = read_integer(text)) return *integer;
  std::string_view unsigned_part = text;
  if (unsigned_part.starts_with('+') || unsigned_part.starts_with('-'))
    unsigned_part.remove_prefix(1);
  // "-01.5" is caught here and stays text, while "0.5" passes because its second character is the
  // point.
  const bool leading_zero =
      unsigned_part.size() > 1 && unsigned_part[0] == '0' && is_digit(unsigned_part[1]);
  if (!leading_zero) {
    if (auto number = read_float(text)) {
      // ".inf" and ".nan" resolve to null. "1e999" overflows, read_float gives nothing, and the
      // text is kept.
      if (std::isfinite(*number)) return {*number};
      return {};
    }
  }
  return {std::string(text)};
}

}  // namespace tolvar::yaml_scalars
