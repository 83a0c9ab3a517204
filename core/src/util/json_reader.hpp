#pragma once
// A pull reader over JSON text, shared by every JSON form the system reads (formulas, noise
// models, templates). Callers decode their records straight from the tokens, field by field;
// the reader owns the syntax, the nesting limit, the wording of its errors and the line and
// column every error carries. Its behaviour is part of the stored data format, so the order
// of checks and the point at which each error is positioned are kept exactly as they are.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "util/outcome.hpp"

namespace tolvar {

struct JsonPosition {
  std::uint64_t line = 1;    // from 1
  std::uint64_t column = 0;  // bytes from the start of the line up to the position
  friend bool operator==(const JsonPosition&, const JsonPosition&) = default;
};

// What a JSON reader or writer reports. An error made by a record decoder has no position
// until the reader attaches the one it stands at (see JsonReader::fix_position).
class JsonError {
 public:
  explicit JsonError(std::string text) : text_(std::move(text)) {}
  JsonError(std::string text, JsonPosition position)
      : text_(std::move(text)), position_(position) {}

  const std::string& text() const { return text_; }
  const std::optional<JsonPosition>& position() const { return position_; }
  // The text, followed by " at line {} column {}" once positioned.
  std::string message() const;

 private:
  friend class JsonReader;
  std::string text_;
  std::optional<JsonPosition> position_;
};

template <class T>
using JsonResult = Outcome<T, JsonError>;
using JsonStatus = JsonResult<void>;

// The errors record decoders raise, in the reader's wording.
JsonError json_invalid_type(std::string_view found, std::string_view expected);
JsonError json_invalid_value(std::string_view found, std::string_view expected);
JsonError json_invalid_length(std::uint64_t length, std::string_view expected);
JsonError json_missing_field(std::string_view field);
JsonError json_duplicate_field(std::string_view field);
JsonError json_unknown_variant(std::string_view name, std::span<const std::string_view> names);

// A number as read: an integer written without point or exponent keeps its exact value when it
// fits 64 bits (non-negative ones up to 2^64 - 1, negative ones down to -2^63); every other
// number, "-0" included, is a correctly rounded double.
struct JsonNumber {
  enum class Kind : std::uint8_t { Unsigned, Negative, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t magnitude = 0;  // Unsigned, Negative (1 to 2^63)
  double value = 0;             // Float

  double as_double() const;
  // "integer `{}`" or "floating point `{}`", as messages describe a number found.
  std::string describe() const;
};

// Receives a value of any kind and depth piece by piece, in document order (read_value).
class JsonValueSink {
 public:
  virtual ~JsonValueSink() = default;
  virtual void null() = 0;
  virtual void boolean(bool value) = 0;
  virtual void number(const JsonNumber& value) = 0;
  virtual void string(std::string text) = 0;
  virtual void begin_array() = 0;
  virtual void begin_object() = 0;
  virtual void key(std::string name) = 0;  // before each member's value
  virtual void end() = 0;                  // of the innermost open array or object
};

// What a tagged value's content is, for the message when only its name is given.
enum class VariantShape : std::uint8_t { Newtype, Tuple, Struct };

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // Scalars. Each skips the whitespace before it; a value of another kind fails with
  // "invalid type: {found}, expected {expected}".
  JsonResult<double> read_f64();  // any number; expected "f64"
  // An integer written without sign, point or exponent, at most `max`; a negative integer
  // or one above `max` is an invalid value, any other number an invalid type.
  JsonResult<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expected);
  JsonResult<std::string> read_string();  // expected "a string"
  // Consumes a null and gives true when one comes next; otherwise reads nothing.
  JsonResult<bool> read_null_if_next();
  // Scans one value of any kind and depth and drops it; the nesting limit does not apply.
  JsonStatus skip_value();
  // Reads one value of any kind into `sink`. Containers are kept on a heap stack, not the call
  // stack; the nesting limit applies and errors are those of the container readers below.
  JsonStatus read_value(JsonValueSink& sink);

  // Containers. `read_array` reads a JSON array with `elements()`, `read_object` an object
  // with `members()`, `read_record` either (a record in array or object form); any other
  // value fails with the invalid-type error naming `expected`. The callables return a
  // JsonResult and pull the content with next_element / next_key. The closing bracket is
  // checked after them: a surplus element fails with "trailing characters" (or "trailing
  // comma"). An error the callable returns without a position gets the reader's position
  // after that check, as the array's or object's own error.
  template <class Elements>
  std::invoke_result_t<Elements&> read_array(std::string_view expected, Elements&& elements);
  template <class Members>
  std::invoke_result_t<Members&> read_object(std::string_view expected, Members&& members);
  template <class FromArray, class FromObject>
  std::invoke_result_t<FromArray&> read_record(std::string_view expected, FromArray&& from_array,
                                               FromObject&& from_object);

  // Inside an array: true when another element follows (the caller then reads it).
  JsonResult<bool> next_element();
  // The element at `index`, read by `read`; when the array has ended, the invalid-length
  // error with `index` and `expected`.
  template <class Read>
  std::invoke_result_t<Read&> read_element(std::size_t index, std::string_view expected,
                                           Read&& read);
  // Inside an object: the next member's name (escapes decoded), or nothing at the end.
  // The caller then calls expect_colon and reads the value, or skip_member_value.
  JsonResult<std::optional<std::string>> next_key();
  JsonStatus expect_colon();
  JsonStatus skip_member_value();

  // Tagged values: a string naming a variant, or an object whose one member is named after
  // the variant and holds its content. `read_unit_variant` is for variants without content
  // (the object form holds null); `read_variant` for variants that all have content, read by
  // `content(index)` in the object form. Names are matched exactly, else "unknown variant".
  JsonResult<std::size_t> read_unit_variant(std::span<const std::string_view> names);
  template <class Content>
  std::invoke_result_t<Content&, std::size_t> read_variant(std::span<const std::string_view> names,
                                                           std::span<const VariantShape> shapes,
                                                           Content&& content);

  // A whole document, its value read by `read`: an error without a position gets the one
  // where the reader stopped; after the value only whitespace may follow.
  template <class Read>
  std::invoke_result_t<Read&> read_document(Read&& read);
  // After the document: only whitespace may follow.
  JsonStatus expect_end();
  // A decoder's error, positioned where the reader stands now.
  JsonError error_here(std::string text) const;

 private:
  // Gives `error` the reader's current position unless it has one.
  void fix_position(JsonError& error) const;
  enum class Syntax : std::uint8_t;

  std::optional<char> peek() const {
    if (index_ < text_.size()) return text_[index_];
    return std::nullopt;
  }
  std::optional<char> skip_whitespace();
  JsonPosition position_of(std::size_t index) const;
  // A syntax error positioned at the last byte read, or at the byte about to be read.
  JsonError error(Syntax code) const;
  JsonError peek_error(Syntax code) const;
  // The invalid-type error for the value that comes next; scalars are read to describe them.
  JsonError peek_invalid_type(std::string_view expected);
  // Neither string nor object where a tagged value starts: "expected value", or the end.
  JsonError not_a_value_start() const;

  JsonStatus enter_container();
  void leave_container() { --open_; }
  JsonStatus close_array();
  JsonStatus close_object();
  JsonStatus close_variant_object();
  template <class Content>
  std::invoke_result_t<Content&> read_container(char opener, std::string_view expected,
                                                Content& content);

  JsonResult<std::size_t> read_variant_name(std::span<const std::string_view> names);
  JsonError unit_variant_error(VariantShape shape) const;

  // Reads null, true or false, whichever `first` begins.
  JsonStatus read_word(char first);
  struct NumberForm {
    std::size_t digits_start = 0, integral_end = 0;
    std::size_t fraction_zeros = 0;  // zeros right after the point, for the range estimate
    std::int64_t exponent = 0;       // saturated
    bool is_float = false;           // has a fraction or an exponent
  };
  JsonResult<NumberForm> scan_number(bool skipping);
  using Number = JsonNumber;
  JsonResult<Number> parse_number();
  JsonStatus scan_string(std::string* out);
  JsonResult<std::string> parse_string_body();
  JsonStatus parse_escape(std::string* out);
  JsonResult<std::uint16_t> decode_hex_escape();

  std::string_view text_;
  std::size_t index_ = 0;
  std::size_t open_ = 0;  // arrays and objects open now, counted against the nesting limit
  bool first_ = true;     // no element or member read yet in the innermost open container
};

// ---- templates ----

template <class Content>
std::invoke_result_t<Content&> JsonReader::read_container(char opener, std::string_view expected,
                                                          Content& content) {
  using R = std::invoke_result_t<Content&>;
  if (skip_whitespace() != opener) return R(peek_invalid_type(expected));
  if (auto entered = enter_container(); !entered) return R(entered.error());
  const bool outer_first = std::exchange(first_, true);
  R result = content();
  first_ = outer_first;
  leave_container();
  JsonStatus closed = opener == '[' ? close_array() : close_object();
  // The content's error comes first; one without a position gets the one after the close.
  if (!result) {
    fix_position(result.error());
    return result;
  }
  if (!closed) return R(closed.error());
  return result;
}

template <class Elements>
std::invoke_result_t<Elements&> JsonReader::read_array(std::string_view expected,
                                                       Elements&& elements) {
  return read_container('[', expected, elements);
}

template <class Members>
std::invoke_result_t<Members&> JsonReader::read_object(std::string_view expected,
                                                       Members&& members) {
  return read_container('{', expected, members);
}

template <class FromArray, class FromObject>
std::invoke_result_t<FromArray&> JsonReader::read_record(std::string_view expected,
                                                         FromArray&& from_array,
                                                         FromObject&& from_object) {
  if (skip_whitespace() == '[') return read_array(expected, from_array);
  return read_object(expected, from_object);
}

template <class Read>
std::invoke_result_t<Read&> JsonReader::read_element(std::size_t index, std::string_view expected,
                                                     Read&& read) {
  using R = std::invoke_result_t<Read&>;
  auto more = next_element();
  if (!more) return R(more.error());
  if (!*more) return R(json_invalid_length(index, expected));
  return read();
}

template <class Content>
std::invoke_result_t<Content&, std::size_t> JsonReader::read_variant(
    std::span<const std::string_view> names, std::span<const VariantShape> shapes,
    Content&& content) {
  using R = std::invoke_result_t<Content&, std::size_t>;
  auto next = skip_whitespace();
  if (next == '"') {
    auto index = read_variant_name(names);
    if (!index) return R(index.error());
    return R(unit_variant_error(shapes[*index]));
  }
  if (next != '{') return R(not_a_value_start());
  if (auto entered = enter_container(); !entered) return R(entered.error());
  R value = [&]() -> R {
    auto index = read_variant_name(names);
    if (!index) return R(index.error());
    if (auto colon = expect_colon(); !colon) return R(colon.error());
    return content(*index);
  }();
  leave_container();
  if (!value) return value;
  if (auto closed = close_variant_object(); !closed) return R(closed.error());
  return value;
}

template <class Read>
std::invoke_result_t<Read&> JsonReader::read_document(Read&& read) {
  using R = std::invoke_result_t<Read&>;
  R value = read();
  if (!value) {
    fix_position(value.error());
    return value;
  }
  if (auto end = expect_end(); !end) return R(end.error());
  return value;
}

}  // namespace tolvar
