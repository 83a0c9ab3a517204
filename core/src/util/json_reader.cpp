/*
 * Implements the pull reader. A byte index walks the text, while peek and skip_whitespace look
 * ahead. Scanners for words, numbers and strings move the index forward and report syntax errors,
 * whose texts come from one table indexed by the Syntax code. A position is worked out only when
 * an error is built, by counting lines and columns from the start of the text. The container
 * helpers share two pieces of state: open_, counted against the nesting limit, and first_, which
 * marks whether the innermost container has given an element yet. skip_value and read_value walk
 * nested values with their own stacks instead of recursion.
 */
#include "util/json_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "util/json_writer.hpp"
#include "util/limits.hpp"
#include "util/quoted_text.hpp"
#include "util/result.hpp"
#include "util/utf8_text.hpp"

namespace tolvar {

enum class JsonReader::Syntax : std::uint8_t {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

namespace {

// error() indexes this table by the Syntax value, so the 19 entries follow the 19 enumerators one
// for one and in the same order.
constexpr std::array<std::string_view, 19> kSyntaxTexts = {
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "EOF while parsing a value",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected ident",
    "expected value",
    "invalid escape",
    "invalid number",
    "number out of range",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "key must be a string",
    "lone leading surrogate in hex escape",
    "trailing comma",
    "trailing characters",
    "unexpected end of hex escape",
    "recursion limit exceeded",
};

// Takes an optional so that peek() can be passed straight in; the end of the text counts as no
// digit.
bool is_digit(std::optional<char> c) { return c && *c >= '0' && *c <= '9'; }

// Gives -1 for a byte that is not a hexadecimal digit, which decode_hex_escape reports as an
// invalid escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---- errors ----

std::string JsonError::message() const {
  if (!position_) return text_;
  return fmt::format("{} at line {} column {}", text_, position_->line, position_->column);
}

JsonError json_invalid_type(std::string_view found, std::string_view expected) {
  return JsonError(fmt::format("invalid type: {}, expected {}", found, expected));
}

JsonError json_invalid_value(std::string_view found, std::string_view expected) {
  return JsonError(fmt::format("invalid value: {}, expected {}", found, expected));
}

JsonError json_invalid_length(std::uint64_t length, std::string_view expected) {
  return JsonError(fmt::format("invalid length {}, expected {}", length, expected));
}

JsonError json_missing_field(std::string_view field) {
  return JsonError(fmt::format("missing field `{}`", field));
}

JsonError json_duplicate_field(std::string_view field) {
  return JsonError(fmt::format("duplicate field `{}`", field));
}

// For name "x" and names a, b the text is "unknown variant `x`, expected one of `a`, `b`".
JsonError json_unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string text = fmt::format("unknown variant `{}`, expected one of ", name);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt::format("`{}`", names[i]);
  }
  return JsonError(std::move(text));
}

JsonPosition JsonReader::position_of(std::size_t index) const {
  JsonPosition position;
  for (std::size_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++position.line;
      position.column = 0;
    } else {
      ++position.column;
    }
  }
  return position;
}

JsonError JsonReader::error(Syntax code) const {
  // The position is index_, just after the last byte consumed, so the column counts that byte.
  return JsonError(std::string(kSyntaxTexts[static_cast<std::size_t>(code)]), position_of(index_));
}

JsonError JsonReader::peek_error(Syntax code) const {
  // Positions as if the byte about to be read had been consumed, capped at the end of the text. In
  // "[1 2]" at the '2' (index 3) the column is 4.
  return JsonError(std::string(kSyntaxTexts[static_cast<std::size_t>(code)]),
                   position_of(std::min(text_.size(), index_ + 1)));
}

JsonError JsonReader::error_here(std::string text) const {
  return JsonError(std::move(text), position_of(index_));
}

void JsonReader::fix_position(JsonError& error) const {
  // An existing position is kept; only errors a decoder built without a position take the current
  // index.
  if (!error.position_) error.position_ = position_of(index_);
}

JsonError JsonReader::not_a_value_start() const {
  return peek() ? peek_error(Syntax::ExpectedSomeValue) : peek_error(Syntax::EofWhileParsingValue);
}

// ---- tokens ----

std::optional<char> JsonReader::skip_whitespace() {
  while (index_ < text_.size()) {
    char c = text_[index_];
    // Only space, newline, tab and carriage return are skipped. The first other byte is returned
    // without being consumed.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    ++index_;
  }
  return std::nullopt;
}

JsonStatus JsonReader::read_word(char first) {
  // The first byte was already checked by the caller. Any byte other than 'n' or 't' selects
  // "alse", so callers pass only n, t or f.
  ++index_;
  const std::string_view rest = first == 'n' ? "ull" : first == 't' ? "rue" : "alse";
  for (char expected : rest) {
    if (index_ == text_.size()) return error(Syntax::EofWhileParsingValue);
    // The byte is consumed before the comparison, so a mismatch is positioned just after the wrong
    // byte.
    if (text_[index_++] != expected) return error(Syntax::ExpectedSomeIdent);
  }
  return {};
}

double JsonNumber::as_double() const {
  switch (kind) {
    case Kind::Unsigned:
      // Magnitudes above 2^53 may round to the nearest double.
      return static_cast<double>(magnitude);
    case Kind::Negative:
      return -static_cast<double>(magnitude);
    case Kind::Float:
      return value;
  }
  return value;
}

std::string JsonNumber::describe() const {
  switch (kind) {
    case Kind::Unsigned:
      return fmt::format("integer `{}`", magnitude);
    case Kind::Negative:
      // A Negative with magnitude 5 is described as "integer `-5`".
      return fmt::format("integer `-{}`", magnitude);
    case Kind::Float:
      break;
  }
  std::string out = "floating point `";
  append_json_number(out, value);
  out += '`';
  return out;
}

// Scans the form of a number whose sign, if any, was consumed. A skipped value reports
// every malformed number, the end of text included, as "invalid number".
JsonResult<JsonReader::NumberForm> JsonReader::scan_number(bool skipping) {
  // Only the end of text differs between the two modes; every other malformed form is "invalid
  // number" in both.
  const Syntax at_end = skipping ? Syntax::InvalidNumber : Syntax::EofWhileParsingValue;
  NumberForm form;
  form.digits_start = index_;
  if (index_ == text_.size()) return error(at_end);
  const char first = text_[index_++];
  if (first == '0') {
    // A leading zero may not be followed by a digit. In "01" the error points at the '1'.
    if (is_digit(peek())) return peek_error(Syntax::InvalidNumber);
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek())) ++index_;
  } else {
    return error(Syntax::InvalidNumber);
  }
  // The integer digits are [digits_start, integral_end); parse_number reads them without the sign.
  form.integral_end = index_;
  if (peek() == '.') {
    ++index_;
    const std::size_t fraction_start = index_;
    while (is_digit(peek())) ++index_;
    if (index_ == fraction_start)
      return peek() ? peek_error(Syntax::InvalidNumber) : peek_error(at_end);
    // Counts the zeros right after the point but stops before the last fraction digit: "0.000"
    // counts 2, and so does "0.0012". Every index read stays below index_.
    while (text_[fraction_start + form.fraction_zeros] == '0' &&
           fraction_start + form.fraction_zeros + 1 < index_)
      ++form.fraction_zeros;
    form.is_float = true;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++index_;
    bool negative_exponent = false;
    if (peek() == '+' || peek() == '-') negative_exponent = text_[index_++] == '-';
    if (index_ == text_.size()) return error(at_end);
    // At least one exponent digit is required after the optional sign.
    if (!is_digit(text_[index_++])) return error(Syntax::InvalidNumber);
    form.exponent = text_[index_ - 1] - '0';
    // Saturates at 1,000,000,000. Since the exponent never goes above that, multiplying by 10 and
    // adding a digit cannot overflow 64 bits. The value only feeds the range estimate.
    while (is_digit(peek()))
      form.exponent =
          std::min<std::int64_t>(form.exponent * 10 + (text_[index_++] - '0'), 1'000'000'000);
    if (negative_exponent) form.exponent = -form.exponent;
    form.is_float = true;
  }
  return form;
}

// Reads a number, its minus sign included. Integers keep their exact value when it fits 64
// bits (negative ones down to -2^63); -0, fractions, exponents and longer integers become
// doubles, correctly rounded. A double beyond the finite range is an error; one below the
// smallest subnormal reads as zero.
JsonResult<JsonReader::Number> JsonReader::parse_number() {
  const std::size_t start = index_;
  const bool positive = peek() != '-';
  if (!positive) ++index_;
  const NumberForm form = TRY(scan_number(false));

  Number number;
  const char* begin = text_.data();
  // Numbers without a point or exponent first try an exact 64-bit read. from_chars fails above
  // 2^64 - 1, and such integers fall through to the double path.
  if (!form.is_float) {
    std::uint64_t magnitude = 0;
    auto [end, ec] =
        std::from_chars(begin + form.digits_start, begin + form.integral_end, magnitude);
    (void)end;
    if (ec == std::errc()) {
      if (positive) {
        number.kind = Number::Kind::Unsigned;
        number.magnitude = magnitude;
        return number;
      }
      // Zero and magnitudes above 2^63 fall through to a double. "-0" becomes -0.0, while
      // "-9223372036854775808" stays Negative with magnitude 2^63.
      if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
        number.kind = Number::Kind::Negative;
        number.magnitude = magnitude;
        return number;
      }
    }
  }
  number.kind = Number::Kind::Float;
  // Parses the whole span again, minus sign included, as a double.
  auto [end, ec] = std::from_chars(begin + start, begin + index_, number.value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // The decimal exponent of the first significant digit tells overflow from underflow.
    const bool integral_zero = text_[form.digits_start] == '0';
    // For "1e400" the leading exponent is 0, which plus 400 is positive, so the number is out of
    // range. For "0.001e-400" it is -3 - 400, so the number reads as zero, keeping its sign.
    const std::int64_t leading =
        integral_zero ? -static_cast<std::int64_t>(form.fraction_zeros) - 1
                      : static_cast<std::int64_t>(form.integral_end - form.digits_start) - 1;
    if (leading + form.exponent > 0) return error(Syntax::NumberOutOfRange);
    number.value = positive ? 0.0 : -0.0;
  }
  return number;
}

JsonResult<std::uint16_t> JsonReader::decode_hex_escape() {
  // Needs four bytes. When fewer remain, the index moves to the end, so the error is positioned at
  // the end of the text.
  if (index_ + 4 > text_.size()) {
    index_ = text_.size();
    return error(Syntax::EofWhileParsingString);
  }
  std::uint16_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(text_[index_++]);
    if (digit < 0) return error(Syntax::InvalidEscape);
    // Shifts each digit in, so "00e9" gives 0xE9. A non-hex byte fails positioned just after it.
    value = static_cast<std::uint16_t>((value << 4) | digit);
  }
  return value;
}

// Reads one escape after its backslash. Without `out` the escape is only checked for form
// (a skipped string may hold lone surrogates).
JsonStatus JsonReader::parse_escape(std::string* out) {
  if (index_ == text_.size()) return error(Syntax::EofWhileParsingString);
  const char c = text_[index_++];
  char plain;
  switch (c) {
    case '"':
      plain = '"';
      break;
    case '\\':
      plain = '\\';
      break;
    case '/':
      plain = '/';
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u': {
      auto high = decode_hex_escape();
      if (!high) return high.error();
      // When only checking form, the code unit is not checked or paired as a surrogate.
      if (!out) return {};
      if (*high >= 0xDC00 && *high <= 0xDFFF) return error(Syntax::LoneLeadingSurrogateInHexEscape);
      // A code unit outside D800 to DBFF is a whole code point and is encoded as it stands.
      if (*high < 0xD800 || *high > 0xDBFF) {
        append_utf8(*out, *high);
        return {};
      }
      for (char expected : {'\\', 'u'}) {
        if (index_ == text_.size()) return error(Syntax::EofWhileParsingString);
        if (text_[index_++] != expected) return error(Syntax::UnexpectedEndOfHexEscape);
      }
      auto low = decode_hex_escape();
      if (!low) return low.error();
      if (*low < 0xDC00 || *low > 0xDFFF) return error(Syntax::LoneLeadingSurrogateInHexEscape);
      // For D83D then DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      append_utf8(*out, 0x10000 + ((std::uint32_t{*high} - 0xD800) << 10) + (*low - 0xDC00u));
      return {};
    }
    default:
      return error(Syntax::InvalidEscape);
  }
  // The plain character is appended only when decoding.
  if (out) *out += plain;
  return {};
}

// Reads a string after its opening quote, decoding it into `out` when given.
JsonStatus JsonReader::scan_string(std::string* out) {
  std::size_t run = index_;
  for (;;) {
    // Scans a run of plain bytes up to a quote, a backslash or a control byte below 0x20. Bytes
    // from 0x80 up pass through as they are.
    while (index_ < text_.size()) {
      const char c = text_[index_];
      if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) break;
      ++index_;
    }
    if (index_ == text_.size()) return error(Syntax::EofWhileParsingString);
    // Copies the whole run in one append, before the stopping byte is handled.
    if (out) out->append(text_, run, index_ - run);
    const char c = text_[index_++];
    if (c == '"') return {};
    // The control byte was already consumed, so the error is positioned just after it.
    if (c != '\\') return error(Syntax::ControlCharacterWhileParsingString);
    if (auto escaped = parse_escape(out); !escaped) return escaped;
    // The next run starts after the escape.
    run = index_;
  }
}

JsonResult<std::string> JsonReader::parse_string_body() {
  std::string out;
  if (auto scanned = scan_string(&out); !scanned) return scanned.error();
  return out;
}

// Reads a scalar in full so that the message can quote it and the position lands after it; a
// syntax error met on the way is returned instead. A container is only named, not consumed. For
// expected "f64" and input true the text is "invalid type: boolean `true`, expected f64".
JsonError JsonReader::peek_invalid_type(std::string_view expected) {
  const auto next = peek();
  if (!next) return peek_error(Syntax::EofWhileParsingValue);
  std::string found;
  switch (*next) {
    case 'n':
    case 't':
    case 'f': {
      if (auto word = read_word(*next); !word) return word.error();
      found = *next == 'n' ? "null" : *next == 't' ? "boolean `true`" : "boolean `false`";
      break;
    }
    case '"': {
      ++index_;
      auto text = parse_string_body();
      if (!text) return text.error();
      found = "string ";
      append_quoted_text(found, *text);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      if (*next != '-' && !is_digit(next)) return peek_error(Syntax::ExpectedSomeValue);
      auto number = parse_number();
      if (!number) return number.error();
      found = number->describe();
    }
  }
  JsonError error = json_invalid_type(found, expected);
  // For a container the index is still at its bracket, so the position comes before it.
  fix_position(error);
  return error;
}

// ---- scalars ----

JsonResult<double> JsonReader::read_f64() {
  const auto next = skip_whitespace();
  // At the end of the text the optional compares unequal to '-', and peek_invalid_type then
  // reports the end of the text.
  if (next != '-' && !is_digit(next)) return peek_invalid_type("f64");
  auto number = parse_number();
  if (!number) return number.error();
  return number->as_double();
}

JsonResult<std::uint64_t> JsonReader::read_unsigned(std::uint64_t max, std::string_view expected) {
  const auto next = skip_whitespace();
  if (next != '-' && !is_digit(next)) return peek_invalid_type(expected);
  auto number = parse_number();
  if (!number) return number.error();
  // With max 255, "200" is accepted, while "256" and "-1" are invalid values and "1.5" is an
  // invalid type.
  if (number->kind == Number::Kind::Unsigned && number->magnitude <= max) return number->magnitude;
  JsonError refused = number->kind == Number::Kind::Float
                          ? json_invalid_type(number->describe(), expected)
                          : json_invalid_value(number->describe(), expected);
  fix_position(refused);
  return refused;
}

JsonResult<std::string> JsonReader::read_string() {
  if (skip_whitespace() != '"') return peek_invalid_type("a string");
  ++index_;
  return parse_string_body();
}

JsonResult<bool> JsonReader::read_null_if_next() {
  // Whitespace before the value is consumed either way. A word starting with 'n' that is not null
  // is an error, not false.
  if (skip_whitespace() != 'n') return false;
  if (auto word = read_word('n'); !word) return word.error();
  return true;
}

// Iterative, with the open containers on an explicit stack: a skipped value may nest deeper
// than the reader's limit without costing stack.
JsonStatus JsonReader::skip_value() {
  std::string frames;  // '[' or '{' for each container open around the current value
  for (;;) {
    const auto next = skip_whitespace();
    if (!next) return peek_error(Syntax::EofWhileParsingValue);
    bool opened = false;
    switch (*next) {
      case 'n':
      case 't':
      case 'f': {
        if (auto word = read_word(*next); !word) return word;
        break;
      }
      case '"':
        ++index_;
        if (auto skipped = scan_string(nullptr); !skipped) return skipped;
        break;
      case '[':
      case '{':
        ++index_;
        frames += *next;
        opened = true;
        break;
      default:
        if (*next != '-' && !is_digit(next)) return peek_error(Syntax::ExpectedSomeValue);
        // scan_number expects the sign to be consumed already; skipping mode reports an unfinished
        // number at the end as "invalid number".
        if (*next == '-') ++index_;
        if (auto skipped = scan_number(true); !skipped) return skipped.error();
    }
    // A value outside any container ends the skip as soon as it is scanned.
    if (frames.empty()) return {};
    // Close every container that ends here; stop before the next value.
    bool after_value = !opened;
    for (;;) {
      const char frame = frames.back();
      const auto c = skip_whitespace();
      if (c == ',' && after_value) {
        ++index_;
        break;
      }
      if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
        ++index_;
        frames.pop_back();
        if (frames.empty()) return {};
        after_value = true;
        continue;
      }
      if (!c)
        return peek_error(frame == '[' ? Syntax::EofWhileParsingList
                                       : Syntax::EofWhileParsingObject);
      if (after_value)
        return peek_error(frame == '[' ? Syntax::ExpectedListCommaOrEnd
                                       : Syntax::ExpectedObjectCommaOrEnd);
      // Leaves with a comma consumed, or at the first value of a newly opened container.
      break;
    }
    // Inside an object every value, the first included, is preceded by its string key and a colon.
    if (frames.back() == '{') {
      const auto quote = skip_whitespace();
      if (!quote) return peek_error(Syntax::EofWhileParsingObject);
      if (*quote != '"') return peek_error(Syntax::KeyMustBeAString);
      ++index_;
      if (auto key = scan_string(nullptr); !key) return key;
      if (auto colon = expect_colon(); !colon) return colon;
    }
  }
}

JsonStatus JsonReader::read_value(JsonValueSink& sink) {
  struct Open {
    char opener;
    bool outer_first;  // first_ of the container around it
  };
  // Each entry keeps the opener and the first_ of the enclosing container, which is restored when
  // this container closes.
  std::vector<Open> open;
  for (;;) {
    const auto next = skip_whitespace();
    if (!next) return peek_error(Syntax::EofWhileParsingValue);
    switch (*next) {
      case 'n':
      case 't':
      case 'f':
        if (auto word = read_word(*next); !word) return word;
        if (*next == 'n')
          sink.null();
        else
          sink.boolean(*next == 't');
        break;
      case '"': {
        ++index_;
        auto text = parse_string_body();
        if (!text) return text.error();
        sink.string(std::move(*text));
        break;
      }
      case '[':
      case '{':
        if (auto entered = enter_container(); !entered) return entered;
        // The new container starts with first_ true, so its first element needs no comma.
        open.push_back({*next, std::exchange(first_, true)});
        if (*next == '[')
          sink.begin_array();
        else
          sink.begin_object();
        break;
      default: {
        if (*next != '-' && !is_digit(next)) return peek_error(Syntax::ExpectedSomeValue);
        auto number = parse_number();
        if (!number) return number.error();
        sink.number(*number);
      }
    }
    // Close the containers that end here, up to the next value to read.
    for (;;) {
      if (open.empty()) return {};
      const Open innermost = open.back();
      if (innermost.opener == '[') {
        // Consumes the comma before a further element. Right after an opener first_ is true, so a
        // first element is announced without one.
        auto more = next_element();
        if (!more) return more.error();
        if (*more) break;
      } else {
        auto key = next_key();
        if (!key) return key.error();
        if (*key) {
          sink.key(std::move(**key));
          if (auto colon = expect_colon(); !colon) return colon;
          break;
        }
      }
      // first_ is restored before leaving, so the enclosing container goes on to expect a comma.
      first_ = innermost.outer_first;
      leave_container();
      // Called after next_element or next_key found the closing bracket, so this consumes it.
      auto closed = innermost.opener == '[' ? close_array() : close_object();
      if (!closed) return closed;
      open.pop_back();
      sink.end();
    }
  }
}

// ---- containers ----

JsonStatus JsonReader::enter_container() {
  // Checked before the bracket is consumed, so the error points at the bracket that would go
  // beyond the limit.
  if (open_ >= limits::kMaxJsonNesting) return peek_error(Syntax::RecursionLimitExceeded);
  ++open_;
  ++index_;
  return {};
}

JsonStatus JsonReader::close_array() {
  const auto next = skip_whitespace();
  if (!next) return peek_error(Syntax::EofWhileParsingList);
  if (*next == ']') {
    ++index_;
    return {};
  }
  // After a content callable stops early, a comma followed by ']' is a trailing comma, and
  // anything else is a surplus element reported as trailing characters.
  if (*next == ',') {
    ++index_;
    return skip_whitespace() == ']' ? peek_error(Syntax::TrailingComma)
                                    : peek_error(Syntax::TrailingCharacters);
  }
  return peek_error(Syntax::TrailingCharacters);
}

JsonStatus JsonReader::close_object() {
  const auto next = skip_whitespace();
  if (!next) return peek_error(Syntax::EofWhileParsingObject);
  if (*next == '}') {
    ++index_;
    return {};
  }
  // A comma here is reported as a trailing comma, whatever follows it.
  return peek_error(*next == ',' ? Syntax::TrailingComma : Syntax::TrailingCharacters);
}

JsonStatus JsonReader::close_variant_object() {
  const auto next = skip_whitespace();
  // Positioned with error(), at the index and not after the next byte. A second member in a tagged
  // object gives "expected value".
  if (!next) return error(Syntax::EofWhileParsingObject);
  if (*next != '}') return error(Syntax::ExpectedSomeValue);
  ++index_;
  return {};
}

JsonResult<bool> JsonReader::next_element() {
  const auto next = skip_whitespace();
  if (!next) return peek_error(Syntax::EofWhileParsingList);
  if (*next == ']') return false;
  if (first_) {
    first_ = false;
    return true;
  }
  // After the first element a comma is required. "[1,]" fails with a trailing comma at the ']'.
  if (*next != ',') return peek_error(Syntax::ExpectedListCommaOrEnd);
  ++index_;
  const auto after = skip_whitespace();
  if (after == ']') return peek_error(Syntax::TrailingComma);
  if (!after) return peek_error(Syntax::EofWhileParsingValue);
  return true;
}

JsonResult<std::optional<std::string>> JsonReader::next_key() {
  auto next = skip_whitespace();
  if (next == '}') return std::optional<std::string>();
  // A comma is accepted only after a member, and the first key needs none. "{,...}" fails with
  // "key must be a string", and "{"a":1,}" with a trailing comma.
  if (next == ',' && !first_) {
    ++index_;
    next = skip_whitespace();
  } else if (next) {
    if (!first_) return peek_error(Syntax::ExpectedObjectCommaOrEnd);
    first_ = false;
  } else {
    return peek_error(Syntax::EofWhileParsingObject);
  }
  if (!next) return peek_error(Syntax::EofWhileParsingValue);
  if (*next == '}') return peek_error(Syntax::TrailingComma);
  if (*next != '"') return peek_error(Syntax::KeyMustBeAString);
  ++index_;
  auto key = parse_string_body();
  if (!key) return key.error();
  return std::optional<std::string>(std::move(*key));
}

JsonStatus JsonReader::expect_colon() {
  const auto next = skip_whitespace();
  // The end of the text here counts as an unfinished object.
  if (!next) return peek_error(Syntax::EofWhileParsingObject);
  if (*next != ':') return peek_error(Syntax::ExpectedColon);
  ++index_;
  return {};
}

JsonStatus JsonReader::skip_member_value() {
  // Consumes an unwanted member's colon and value without decoding it.
  if (auto colon = expect_colon(); !colon) return colon;
  return skip_value();
}

// ---- tagged values ----

JsonResult<std::size_t> JsonReader::read_variant_name(std::span<const std::string_view> names) {
  if (skip_whitespace() != '"') return peek_invalid_type("variant identifier");
  ++index_;
  auto name = parse_string_body();
  if (!name) return name.error();
  // Names are compared byte for byte after decoding escapes; with duplicate names the first match
  // wins.
  auto found = std::find(names.begin(), names.end(), *name);
  if (found != names.end()) return static_cast<std::size_t>(found - names.begin());
  JsonError unknown = json_unknown_variant(*name, names);
  fix_position(unknown);
  return unknown;
}

JsonError JsonReader::unit_variant_error(VariantShape shape) const {
  static constexpr std::array<std::string_view, 3> kShapes = {"newtype variant", "tuple variant",
                                                              "struct variant"};
  // Indexed by VariantShape in the order Newtype, Tuple, Struct.
  return json_invalid_type("unit variant", kShapes[static_cast<std::size_t>(shape)]);
}

JsonResult<std::size_t> JsonReader::read_unit_variant(std::span<const std::string_view> names) {
  const auto next = skip_whitespace();
  if (next == '"') return read_variant_name(names);
  if (next != '{') return not_a_value_start();
  // The object form counts against the nesting limit.
  if (auto entered = enter_container(); !entered) return entered.error();
  auto index = [&]() -> JsonResult<std::size_t> {
    auto index = read_variant_name(names);
    if (!index) return index;
    if (auto colon = expect_colon(); !colon) return colon.error();
    // The content of a unit variant must be null; anything else is an invalid type naming "unit".
    if (skip_whitespace() != 'n') return peek_invalid_type("unit");
    if (auto word = read_word('n'); !word) return word.error();
    return index;
  }();
  // Runs whether or not the content succeeded, so open_ stays balanced. The closing brace is
  // checked only after success.
  leave_container();
  if (!index) return index;
  if (auto closed = close_variant_object(); !closed) return closed.error();
  return index;
}

JsonStatus JsonReader::expect_end() {
  // Any byte left that is not whitespace makes the document fail with trailing characters.
  if (skip_whitespace()) return peek_error(Syntax::TrailingCharacters);
  return {};
}

}  // namespace tolvar
