#include "spec_builder/toml_space_hazard.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "util/utf8_text.hpp"

namespace tolvar {

namespace {

constexpr char32_t kEnd = 0xFFFFFFFF;  // past the last code point toml++ reads

// The holes of toml++'s white-space table.
bool untestable(char32_t c) {
  return (c >= 0xA1 && c <= 0x499) || (c >= 0x2C5E && c <= 0x3057 && c != 0x3000) ||
         (c >= 0xFB26 && c <= 0xFEFE);
}

// toml++'s white space beyond tab and space: horizontal, then vertical.
bool wide_horizontal_space(char32_t c) {
  return c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200B) || c == 0x202F ||
         (c >= 0x205F && c <= 0x2060) || c == 0x3000 || c == 0xFEFF;
}
bool vertical_space(char32_t c) {
  return (c >= '\n' && c <= '\r') || c == 0x85 || c == 0x2028 || c == 0x2029;
}
// A white-space test that cannot fail: for code points already known to be testable.
bool plain_space(char32_t c) {
  return c == '\t' || c == ' ' || wide_horizontal_space(c) || vertical_space(c);
}

bool digit(char32_t c) { return c >= '0' && c <= '9'; }
bool hex_digit(char32_t c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
std::uint32_t hex_value(char32_t c) { return digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
bool quote(char32_t c) { return c == '"' || c == '\''; }
bool control(char32_t c) { return c <= 0x1F || c == 0x7F; }
bool nontab_control(char32_t c) { return control(c) && c != '\t'; }

// How far toml++'s reader delivers code points. It decodes 32 bytes at a time, after a byte
// order mark that it skips, and fails as it begins the block holding the byte that shows the
// text ill-formed: a byte that cannot begin a sequence, or the one after a sequence's longest
// well-formed start (the last byte, when the text ends inside a sequence).
std::size_t readable_end(std::string_view text, std::size_t begin) {
  for (std::size_t i = begin; i < text.size();) {
    std::size_t length = 0;
    if (decode_utf8_at(text, i, length) != kInvalidCodePoint) {
      i += length;
      continue;
    }
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t bad = lead < 0xC2 || lead > 0xF4 ? i : i + length;
    if (bad >= text.size()) bad = text.size() - 1;
    return begin + (bad - begin) / 32 * 32;
  }
  return text.size();
}

// The number traits toml++ gathers while it reads ahead to tell a number's kind.
enum Trait : unsigned {
  kDigits = 1,
  kB = 1 << 1,
  kE = 1 << 2,
  kO = 1 << 3,
  kP = 1 << 4,
  kT = 1 << 5,
  kX = 1 << 6,
  kZ = 1 << 7,
  kColon = 1 << 8,
  kPlus = 1 << 9,
  kMinus = 1 << 10,
  kDot = 1 << 11,
  kBeginsSign = 1 << 12,
  kBeginsDigit = 1 << 13,
  kBeginsZero = 1 << 14,
};

// The traits of a value that toml++ parses as a decimal integer (or, signed and going on with i
// or n, as inf or nan): past the lookahead it refuses either at once.
bool decimal_integer(unsigned traits) {
  const unsigned digits = kDigits | kBeginsDigit;
  return traits == digits || traits == (digits | kBeginsZero) ||
         traits == (kBeginsSign | kDigits | kMinus) || traits == (kBeginsSign | kDigits | kPlus);
}

struct NumberAhead {
  std::vector<char32_t> chars;  // the code points read, underscores left out
  std::size_t advances = 0;
  unsigned traits = 0;
};

class Scan {
 public:
  Scan(std::string_view text, const TomlParserProbe& probe)
      : text_(text),
        probe_(probe),
        begin_(text.starts_with("\xEF\xBB\xBF") ? 3 : 0),
        end_(readable_end(text, begin_)) {}

  std::optional<TomlSpaceHazard> run() {
    if (begin_ >= text_.size()) return std::nullopt;
    move_to(begin_);
    document();
    if (state_ != State::Hazard) return std::nullopt;
    // toml++ checks each number, date and time once it has read ahead over it; one that it
    // refuses before the hazard ends the parse first.
    for (auto [start, end] : unchecked_values_)
      if (probe_.value_error_column(text_.substr(start, end - start))) return std::nullopt;
    return TomlSpaceHazard{position_of(hazard_), code_at(hazard_), statement_begin_};
  }

 private:
  enum class State : std::uint8_t { Reading, Hazard, Failed };

  bool stopped() const { return state_ != State::Reading; }
  bool eof() const { return cp_ == kEnd; }
  // toml++ reports an error here and reads no further.
  void fail() {
    if (state_ == State::Reading) state_ = State::Failed;
  }
  void hazard_here() {
    state_ = State::Hazard;
    hazard_ = at_;
  }

  void move_to(std::size_t offset) {
    at_ = offset;
    cp_ = kEnd;
    length_ = 0;
    if (offset >= text_.size() && end_ == text_.size()) return;
    std::size_t length = 0;
    const char32_t c =
        offset < text_.size() ? decode_utf8_at(text_, offset, length) : kInvalidCodePoint;
    if (c == kInvalidCodePoint || offset + length > end_) return fail();
    cp_ = c;
    length_ = length;
  }

  // toml++'s advance: while it records a key, it tests each code point it moves to.
  void advance() {
    move_to(at_ + length_);
    if (!stopped() && recording_ && !recording_space_ && !eof()) space_here();
  }
  void advance_or_fail_at_end() {
    advance();
    if (eof()) fail();
  }

  // toml++'s white-space tests of the current code point.
  bool horizontal_space_here() {
    if (cp_ == '\t' || cp_ == ' ') return true;
    if (untestable(cp_)) {
      hazard_here();
      return false;
    }
    return wide_horizontal_space(cp_);
  }
  bool space_here() { return horizontal_space_here() || (!stopped() && vertical_space(cp_)); }
  bool terminator_here() {
    return space_here() || cp_ == ']' || cp_ == '}' || cp_ == ',' || cp_ == '#';
  }
  bool bare_key_here() const { return probe_.bare_key_char(cp_); }

  // consume_leading_whitespace: tab and space only; other white space is an error.
  bool spaces() {
    if (stopped() || eof()) return false;
    bool consumed = false;
    while (!eof() && horizontal_space_here()) {
      if (cp_ != '\t' && cp_ != ' ') {
        fail();
        break;
      }
      consumed = true;
      advance();
      if (stopped()) break;
    }
    return consumed && !stopped();
  }

  bool line_break() {
    if (stopped() || eof()) return false;
    if (cp_ == '\v' || cp_ == '\f') {
      fail();
      return false;
    }
    if (cp_ == '\r') {
      advance();
      if (!stopped() && (eof() || cp_ != '\n')) fail();
      if (stopped()) return false;
    } else if (cp_ != '\n') {
      return false;
    }
    advance();
    return !stopped();
  }

  bool comment() {
    if (stopped() || eof() || cp_ != '#') return false;
    advance();
    while (!stopped() && !eof()) {
      if (line_break()) return true;
      if (stopped()) break;
      if (nontab_control(cp_)) fail();
      if (!stopped()) advance();
    }
    return !stopped();
  }

  bool blank() { return spaces() || line_break() || comment(); }

  void document() {
    do {
      if (stopped()) return;
      if (blank()) continue;
      if (stopped()) return;
      statement_begin_ = at_;
      unchecked_values_.clear();
      if (cp_ == '[') {
        table_header();
      } else if (bare_key_here() || quote(cp_)) {
        key_value();
        spaces();
        if (!stopped() && !eof() && !comment() && !line_break()) fail();
      } else {
        fail();
      }
    } while (!eof());
  }

  void table_header() {
    advance_or_fail_at_end();
    const bool spaced = spaces();
    if (stopped()) return;
    if (eof()) return fail();
    bool array = false;
    if (cp_ == '[') {
      if (spaced) return fail();
      array = true;
      advance_or_fail_at_end();
      spaces();
      if (stopped()) return;
      if (eof()) return fail();
    }
    if (cp_ == ']') return fail();
    recorded_key();
    spaces();
    if (stopped()) return;
    if (eof() || cp_ != ']') return fail();
    if (array) {
      advance_or_fail_at_end();
      if (stopped()) return;
      if (cp_ != ']') return fail();
    }
    advance();
    spaces();
    if (!stopped() && !eof() && !comment() && !line_break()) fail();
  }

  // A key, with toml++ recording its text: quoted segments as they are, the rest tested for
  // white space code point by code point.
  void recorded_key() {
    recording_ = true;
    recording_space_ = false;
    for (;;) {
      if (bare_key_here()) {
        while (!stopped() && !eof() && bare_key_here()) advance();
      } else if (quote(cp_)) {
        recording_space_ = true;
        const bool multi_line = string();
        recording_space_ = false;
        if (multi_line) fail();
      } else {
        fail();
      }
      if (stopped()) break;
      spaces();
      if (stopped() || eof() || cp_ != '.') break;
      advance_or_fail_at_end();
      spaces();
      if (!stopped() && eof()) fail();
      if (stopped()) break;
    }
    recording_ = false;
  }

  void key_value() {
    recorded_key();
    spaces();
    if (stopped()) return;
    if (eof() || cp_ != '=') return fail();
    advance_or_fail_at_end();
    spaces();
    if (stopped()) return;
    if (eof()) return fail();
    if (terminator_here()) fail();
    if (!stopped()) value();
  }

  void value() {
    if (++nested_ > probe_.max_nested_values)
      fail();
    else
      value_body();
    --nested_;
  }

  void value_body() {
    if (control(cp_) || cp_ == '_') return fail();
    switch (cp_) {
      case '[':
        return items(']');
      case '{':
        return items('}');
      case '.':  // a float with no digit before its point: refused on sight
        return fail();
      case '"':
      case '\'':
        string();
        return;
    }
    const char32_t upper = cp_ & ~char32_t{0x20};
    if (upper == 'T' || upper == 'F') return word(upper == 'T' ? U"true" : U"false");
    if (upper == 'I' || upper == 'N') return word(upper == 'I' ? U"inf" : U"nan");
    if (digit(cp_) || cp_ == '+' || cp_ == '-') return number();
    fail();
  }

  // true, false, inf and nan: matched exactly, then the code point after must end the value.
  void word(std::u32string_view expected) {
    for (char32_t c : expected) {
      if (eof() || cp_ != c) return fail();
      advance();
      if (stopped()) return;
    }
    if (!eof() && !terminator_here()) fail();
  }

  // An array's values or an inline table's pairs, comma-separated (a comma may trail), up to
  // `close`; toml++ allows line breaks and comments between them in both.
  void items(char32_t close) {
    advance_or_fail_at_end();
    bool after_item = false;
    while (!stopped()) {
      while (blank()) {
      }
      if (stopped()) return;
      if (eof()) return fail();
      if (cp_ == ',') {
        if (!after_item) return fail();
        after_item = false;
        advance_or_fail_at_end();
      } else if (cp_ == close) {
        return advance();
      } else if (after_item) {
        return fail();
      } else if (close == ']') {
        after_item = true;
        value();
      } else if (quote(cp_) || bare_key_here()) {
        after_item = true;
        key_value();
      } else {
        return fail();
      }
    }
  }

  // A string of any of the four forms; true when it is a multi-line one.
  bool string() {
    const std::size_t start = at_;
    const char32_t first = cp_;
    advance_or_fail_at_end();
    if (stopped()) return false;
    const char32_t second = cp_;
    advance();
    if (stopped()) return false;
    if (eof()) {
      if (second != first) fail();
      return false;
    }
    const bool multi_line = first == second && cp_ == first;
    if (!multi_line) move_to(start);
    if (first == '"')
      basic_string(multi_line);
    else
      literal_string(multi_line);
    return multi_line;
  }

  // At the first of a run of closing quotes of a multi-line string: true when the run ends the
  // string (three to five quotes), leaving the string behind.
  bool closing_quotes(char32_t quote_mark) {
    int quotes = 1;
    for (int ahead = 0; ahead < 4; ++ahead) {
      advance();
      if (stopped()) return true;
      if (eof() || cp_ != quote_mark) break;
      ++quotes;
    }
    if (quotes < 3) return false;
    if (quotes == 5) advance();
    return true;
  }

  void basic_string(bool multi_line) {
    advance_or_fail_at_end();
    if (multi_line) {
      line_break();
      if (!stopped() && eof()) fail();
    }
    bool escaped = false;
    bool skipping_space = false;  // after a backslash that ends a line
    while (!stopped() && !eof()) {
      if (escaped) {
        escaped = false;
        if (multi_line && space_here()) {
          spaces();
          if (!line_break()) fail();
          skipping_space = true;
          continue;
        }
        if (stopped()) return;
        escape();
        continue;
      }
      if (cp_ == '"') {
        if (!multi_line) return advance();
        if (closing_quotes('"')) return;
        skipping_space = false;
        continue;
      }
      if (cp_ == '\\') {
        advance_or_fail_at_end();
        skipping_space = false;
        escaped = true;
        continue;
      }
      if (multi_line && cp_ >= '\n' && cp_ <= '\r') {
        line_break();
        continue;
      }
      if (nontab_control(cp_)) return fail();
      if (multi_line && skipping_space && !horizontal_space_here()) skipping_space = false;
      if (!stopped()) advance();
    }
    fail();
  }

  // The code point after a backslash, and the digits of \x, \u and \U.
  void escape() {
    std::size_t digits = 0;
    switch (cp_) {
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
      case '"':
      case '\\':
      case 'e':
        return advance_or_fail_at_end();
      case 'x':
        digits = 2;
        break;
      case 'u':
        digits = 4;
        break;
      case 'U':
        digits = 8;
        break;
      default:
        return fail();
    }
    advance_or_fail_at_end();
    std::uint32_t value = 0;
    while (!stopped() && digits-- > 0) {
      if (eof() || !hex_digit(cp_)) return fail();
      value = value * 16 + hex_value(cp_);
      advance();
    }
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) fail();
  }

  void literal_string(bool multi_line) {
    advance_or_fail_at_end();
    if (multi_line) {
      line_break();
      if (!stopped() && eof()) fail();
    }
    while (!stopped() && !eof()) {
      if (cp_ == '\'') {
        if (!multi_line) return advance();
        if (closing_quotes('\'')) return;
        continue;
      }
      if (multi_line && cp_ >= '\n' && cp_ <= '\r') {
        line_break();
        continue;
      }
      if (nontab_control(cp_)) return fail();
      advance();
    }
    fail();
  }

  // A value that begins with a digit or a sign. toml++ reads ahead to the first code point that
  // ends a value, testing each, but no further than its lookahead; then it goes back and parses
  // the number, date or time by the kind it found, which tests only code points already tested
  // unless the value outruns the lookahead.
  void number() {
    const std::size_t start = at_;
    NumberAhead ahead;
    ahead.traits = digit(cp_) ? kBeginsDigit | (cp_ == '0' ? kBeginsZero : 0u) : kBeginsSign;
    read_ahead(ahead);
    if (stopped()) return;
    date_then_time(ahead);
    if (stopped()) return;
    if (ahead.advances + 1 == probe_.lookahead && !eof()) {
      if (decimal_integer(ahead.traits)) return fail();
      return number_beyond_lookahead();
    }
    // Every code point of the value and the one after it are tested: toml++ now only checks
    // the value, and leaves it at that code point when the value is good. The check matters
    // only when a hazard follows in the same statement (the reader parses the statements
    // before it), so it waits until then.
    unchecked_values_.push_back({start, at_});
  }

  void read_ahead(NumberAhead& ahead) {
    if (eof()) return;
    do {
      if (cp_ != '_') {
        ahead.chars.push_back(cp_);
        add_trait(ahead, cp_);
      }
      advance();
      if (stopped()) return;
      ++ahead.advances;
    } while (ahead.advances + 1 < probe_.lookahead && !eof() && !terminator_here());
  }

  static void add_trait(NumberAhead& ahead, char32_t c) {
    unsigned& t = ahead.traits;
    const std::size_t count = ahead.chars.size();
    if (digit(c)) {
      t |= kDigits;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      switch (c | 0x20) {
        case 'b':
          if (count == 2 && (t & kBeginsZero)) t |= kB;
          break;
        case 'e':
          if (count > 1 && !(t & (kB | kO | kP | kT | kX | kZ | kColon)) &&
              (!(t & (kPlus | kMinus)) || (t & kBeginsSign)))
            t |= kE;
          break;
        case 'o':
          if (count == 2 && (t & kBeginsZero)) t |= kO;
          break;
        case 'p':
          if (t & kX) t |= kP;
          break;
        case 'x':
          if ((count == 2 && (t & kBeginsZero)) ||
              (count == 3 && (t & kBeginsSign) && ahead.chars[1] == '0'))
            t |= kX;
          break;
        case 't':
          t |= kT;
          break;
        case 'z':
          t |= kZ;
          break;
      }
    } else if (c == '+') {
      t |= kPlus;
    } else if (c == '-') {
      t |= kMinus;
    } else if (c == '.') {
      t |= kDot;
    } else if (c == ':') {
      t |= kColon;
    }
  }

  // A date followed by a space and a digit may go on with a time: toml++ reads on, and goes back
  // to the date when no more than that one digit follows.
  void date_then_time(NumberAhead& ahead) {
    const auto& c = ahead.chars;
    const unsigned date = kDigits | kBeginsDigit | kBeginsZero | kMinus;
    if (c.size() != 10 || (ahead.traits | kBeginsZero) != date || c[4] != '-' || c[7] != '-' ||
        eof() || cp_ != ' ')
      return;
    const std::size_t space = at_;
    const NumberAhead before = ahead;
    ahead.chars.push_back(' ');
    ahead.traits |= kT;
    advance();
    if (stopped()) return;
    ++ahead.advances;
    if (eof() || !digit(cp_)) {
      ahead = before;
      return move_to(space);
    }
    ahead.chars.push_back(cp_);
    advance();
    if (stopped()) return;
    ++ahead.advances;
    read_ahead(ahead);
    if (stopped()) return;
    if (ahead.chars.size() == 12) {
      ahead = before;
      move_to(space);
    }
  }

  // The parse of a value longer than the lookahead reads on, testing each code point before it
  // checks it, up to the first that ends the value or that the value's kind refuses. Whether it
  // refuses one before an untestable code point depends on how toml++'s reader happens to have
  // buffered the text (past the lookahead it compares against code points it no longer holds),
  // so the first untestable code point before the value's end is refused: a value that holds
  // one is no number, date or time anyway. A value without one is taken as toml++ may take it,
  // as good, up to its end.
  void number_beyond_lookahead() {
    while (!eof() && !plain_space(cp_) && cp_ != ']' && cp_ != '}' && cp_ != ',' && cp_ != '#') {
      if (untestable(cp_)) return hazard_here();
      move_to(at_ + length_);
      if (stopped()) return;
    }
  }

  TextPosition position_of(std::size_t offset) const {
    TextPosition at;
    for (std::size_t i = begin_; i < offset;) {
      std::size_t length = 0;
      if (decode_utf8_at(text_, i, length) == '\n') {
        ++at.line;
        at.column = 1;
      } else {
        ++at.column;
      }
      i += length;
    }
    return at;
  }
  char32_t code_at(std::size_t offset) const {
    std::size_t length = 0;
    return decode_utf8_at(text_, offset, length);
  }

  std::string_view text_;
  const TomlParserProbe& probe_;
  std::size_t begin_;  // after a byte order mark
  std::size_t end_;    // toml++'s reader fails here, unless it is the text's end
  std::size_t at_ = 0;
  char32_t cp_ = kEnd;
  std::size_t length_ = 0;
  State state_ = State::Reading;
  std::size_t hazard_ = 0;
  std::size_t statement_begin_ = 0;
  std::vector<std::pair<std::size_t, std::size_t>> unchecked_values_;  // in this statement
  bool recording_ = false;        // toml++ records a key's text
  bool recording_space_ = false;  // and keeps its white space without testing it
  std::size_t nested_ = 0;
};

}  // namespace

std::optional<TomlSpaceHazard> toml_space_hazard(std::string_view text,
                                                 const TomlParserProbe& probe) {
  // Most texts hold none of these code points; only those that do need toml++'s steps followed.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    if (static_cast<unsigned char>(text[i]) >= 0x80 && untestable(decode_utf8_at(text, i, length)))
      return Scan(text, probe).run();
    i += length;
  }
  return std::nullopt;
}

}  // namespace tolvar
