/*
 * Turns UTF-8 formula text into tokens, each stamped with the line and the code-point column where
 * it starts. next skips blanks and # comments. It then hands a character that can start a word to
 * read_word, which matches the word against the keyword spellings, and anything else to
 * read_token, which reads ASCII operators and passes digits to read_number. refuse stores a
 * lexical error, and error() reports it at the current position. lex_formula drains a lexer into a
 * vector, and token_description names tokens for messages.
 */
#include "formula/lexer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include "util/number_text.hpp"
#include "util/unicode_props.hpp"
#include "util/utf8_text.hpp"

namespace tolvar {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code point that starts at byte `i`, and its length in bytes. A byte that starts no valid
// sequence stands for itself as U+FFFD, one character wide, which starts no token.
char32_t code_point_at(std::string_view text, std::size_t i, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[i]);
  length = 1;
  if (lead < 0x80) return lead;
  const char32_t c = decode_utf8_at(text, i, length);
  if (c != kInvalidCodePoint) return c;
  // Reset so that only the bad lead byte is consumed and the byte after it is read afresh.
  length = 1;
  return kReplacementCharacter;
}

// How many characters, and so columns, the text takes.
std::uint64_t characters(std::string_view text) {
  std::uint64_t count = 0;
  for (std::size_t i = 0, length; i < text.size(); i += length, ++count)
    code_point_at(text, i, length);
  return count;
}

struct Spelling {
  std::string_view word;
  TokenKind kind;
};

// Matching is exact and case-sensitive, so `G` is the always operator while `g` is an identifier;
// several spellings share one kind.
constexpr std::array<Spelling, 22> kKeywords = {{
    {"always", TokenKind::Always},
    {"globally", TokenKind::Always},
    {"G", TokenKind::Always},
    {"eventually", TokenKind::Eventually},
    {"finally", TokenKind::Eventually},
    {"F", TokenKind::Eventually},
    {"until", TokenKind::Until},
    {"U", TokenKind::Until},
    {"next", TokenKind::Next},
    {"X", TokenKind::Next},
    {"since", TokenKind::Since},
    {"S", TokenKind::Since},
    {"historically", TokenKind::Historically},
    {"H", TokenKind::Historically},
    {"once", TokenKind::Once},
    {"O", TokenKind::Once},
    {"and", TokenKind::And},
    {"or", TokenKind::Or},
    {"not", TokenKind::Not},
    {"implies", TokenKind::Implies},
    {"P", TokenKind::Probability},
    {"inf", TokenKind::Inf},
}};

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool starts_word(char32_t c) {
  // Digits cannot start a word, so a leading digit goes to read_number instead.
  return c == '_' || is_ascii_letter(c) || (c >= 0x80 && is_unicode_alphabetic(c));
}

bool continues_word(char32_t c) {
  if (c < 0x80) return c == '_' || is_ascii_letter(c) || is_ascii_digit(c);
  return is_unicode_alphabetic(c) || is_unicode_numeric(c);
}

// Whether a number that from_chars found out of range lies beyond the largest double (rather
// than below the smallest): the decimal position of its first significant digit decides.
bool number_overflows(std::string_view digits) {
  // Example: `1e400` gives position 1 and exponent 400, a sum of 401 > 0, so it overflows;
  // `0.0001e-400` gives position −3 from the zeros after the point, plus −400, so it underflows.
  long long position = 0;  // digits before the point, counted from the first nonzero digit
  bool seen_point = false, seen_nonzero = false;
  std::size_t i = 0;
  for (; i < digits.size() && digits[i] != 'e' && digits[i] != 'E'; ++i) {
    char d = digits[i];
    if (d == '.') {
      seen_point = true;
    } else if (d != '0' || seen_nonzero) {
      seen_nonzero = true;
      if (!seen_point) ++position;
    } else if (seen_point) {
      --position;
    }
  }
  long long exponent = 0;
  bool negative = false;
  if (i < digits.size()) {
    ++i;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
    for (; i < digits.size(); ++i)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (digits[i] - '0');
  }
  return position + (negative ? -exponent : exponent) > 0;
}

}  // namespace

bool FormulaLexer::next(Token& token) {
  skip_blanks_and_comments();
  // The token takes the position after the blanks, before its own characters move the column; at
  // the end of the text every call gives this same End token.
  token = Token{TokenKind::End, 0, {}, line_, column_};
  if (pos_ == text_.size()) return true;
  std::size_t length;
  // read_word advances the column itself, one step per code point, because a word can hold
  // multi-byte characters.
  if (starts_word(code_point_at(text_, pos_, length))) {
    read_word(token);
    return true;
  }
  // Numbers and operators are ASCII: one column per byte.
  const std::size_t start = pos_;
  if (!read_token(token)) return false;
  column_ += pos_ - start;
  return true;
}

void FormulaLexer::skip_blanks_and_comments() {
  while (pos_ < text_.size()) {
    std::size_t length;
    const char32_t c = code_point_at(text_, pos_, length);
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else if (c == '#') {
      // The comment runs up to the line feed, which is then read as a blank.
      const std::size_t end = std::min(text_.find('\n', pos_), text_.size());
      // Columns advance by code points, not bytes, so an End token after a final comment with no
      // line feed gets the right column.
      column_ += characters(text_.substr(pos_, end - pos_));
      pos_ = end;
      continue;
    } else if (is_unicode_whitespace(c)) {
      ++column_;
    } else {
      return;
    }
    pos_ += length;
  }
}

EngineError FormulaLexer::error() const { return EngineError::parse(failure_, line_, column_); }

bool FormulaLexer::refuse(std::string message) {
  failure_ = std::move(message);
  return false;
}

bool FormulaLexer::read_token(Token& token) {
  // `at` gives '\0' past the end, so one-character lookahead never reads out of range and never
  // matches.
  const auto at = [&](std::size_t i) -> char { return i < text_.size() ? text_[i] : '\0'; };
  const char c = text_[pos_];
  // A point followed by a digit starts a number, so `.5` is a number, while a lone `.` becomes the
  // unexpected-character error.
  if (is_ascii_digit(c) || (c == '.' && is_ascii_digit(at(pos_ + 1)))) return read_number(token);
  auto single = [&](TokenKind kind) {
    token.kind = kind;
    pos_ += 1;
  };
  auto pair = [&](char second, TokenKind both, TokenKind alone) {
    bool two = at(pos_ + 1) == second;
    token.kind = two ? both : alone;
    pos_ += two ? 2 : 1;
  };
  switch (c) {
    // `!` alone is Not; `&` and `&&` both give And, and `|` and `||` both give Or.
    case '!':
      pair('=', TokenKind::NotEqual, TokenKind::Not);
      return true;
    case '&':
      pair('&', TokenKind::And, TokenKind::And);
      return true;
    case '|':
      pair('|', TokenKind::Or, TokenKind::Or);
      return true;
    case '-':
      // `->` is always read as Implies, never as a minus followed by a greater-than.
      pair('>', TokenKind::Implies, TokenKind::Minus);
      return true;
    case '<':
      pair('=', TokenKind::LessEqual, TokenKind::Less);
      return true;
    case '>':
      pair('=', TokenKind::GreaterEqual, TokenKind::Greater);
      return true;
    case '=':
      if (at(pos_ + 1) == '=') {
        token.kind = TokenKind::Equal;
        pos_ += 2;
        return true;
      }
      return refuse("stray `=`; write `==` to compare for equality");
    case '(':
      single(TokenKind::LeftParen);
      return true;
    case ')':
      single(TokenKind::RightParen);
      return true;
    case '[':
      single(TokenKind::LeftBracket);
      return true;
    case ']':
      single(TokenKind::RightBracket);
      return true;
    case ',':
      single(TokenKind::Comma);
      return true;
    case '+':
      single(TokenKind::Plus);
      return true;
    case '*':
      single(TokenKind::Star);
      return true;
    case '/':
      single(TokenKind::Slash);
      return true;
    case '%':
      single(TokenKind::Percent);
      return true;
    case '^':
      single(TokenKind::Caret);
      return true;
    default:
      break;
  }
  // pos_ and column_ stay on the offending character, so error() points at it; an invalid byte is
  // shown as U+FFFD.
  std::size_t length;
  std::string message = "unexpected character `";
  append_utf8(message, code_point_at(text_, pos_, length));
  message += '`';
  return refuse(std::move(message));
}

void FormulaLexer::read_word(Token& token) {
  const std::size_t start = pos_;
  std::size_t length;
  code_point_at(text_, pos_, length);  // the character that starts the word
  do {
    pos_ += length;
    ++column_;
  } while (pos_ < text_.size() && continues_word(code_point_at(text_, pos_, length)));
  const std::string_view word = text_.substr(start, pos_ - start);
  token.kind = TokenKind::Identifier;
  // The whole word must match a spelling, so `always1` stays an identifier; only identifiers keep
  // their text, a view into the lexer's text.
  for (const Spelling& k : kKeywords)
    if (k.word == word) token.kind = k.kind;
  if (token.kind == TokenKind::Identifier) token.text = word;
}

bool FormulaLexer::read_number(Token& token) {
  const std::size_t start = pos_;
  const auto at = [&](std::size_t i) -> char { return i < text_.size() ? text_[i] : '\0'; };
  const auto take_digits = [&] {
    while (is_ascii_digit(at(pos_))) ++pos_;
  };
  // Digits, then an optional point with optional digits, then an optional exponent: `5.` is
  // accepted, and a sign never belongs to the number because `-` is its own token.
  take_digits();
  if (at(pos_) == '.') {
    ++pos_;
    take_digits();
  }
  if (at(pos_) == 'e' || at(pos_) == 'E') {
    ++pos_;
    if (at(pos_) == '+' || at(pos_) == '-') ++pos_;
    if (!is_ascii_digit(at(pos_)))
      return refuse(fmt::format("number `{}` needs a digit after the exponent",
                                text_.substr(start, pos_ - start)));
    take_digits();
  }
  const std::string_view digits = text_.substr(start, pos_ - start);
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // Only the magnitude decides: a value too large is an error, and one too small, such as
    // `1e-400`, is read as zero.
    if (number_overflows(digits))
      return refuse(
          fmt::format("number `{}` is out of range; use `inf` for an unbounded interval", digits));
    value = 0;  // below the smallest subnormal
  }
  token.kind = TokenKind::Number;
  token.value = value;
  return true;
}

Result<std::vector<Token>> lex_formula(std::string_view text) {
  FormulaLexer lexer(text);
  std::vector<Token> tokens;
  do {
    // The slot is added before next() fills it, so the loop stops right after the End token is
    // pushed, leaving exactly one.
    tokens.emplace_back();
    if (!lexer.next(tokens.back())) return fail(lexer.error());
  } while (tokens.back().kind != TokenKind::End);
  return tokens;
}

std::string token_description(const Token& token) {
  // Indexed by TokenKind value: the 31 entries cover Number through Inf, with Number's slot empty
  // because numbers are described separately. End and Identifier lie past the table and have their
  // own cases. Example: Caret, 29, gives "`^`".
  static constexpr std::array<std::string_view, 31> kNames = {
      "",     "always", "eventually", "until", "next",    "since", "historically",
      "once", "and",    "or",         "not",   "implies", "P",     "<",
      "<=",   ">",      ">=",         "==",    "!=",      "(",     ")",
      "[",    "]",      ",",          "-",     "+",       "*",     "/",
      "%",    "^",      "inf"};
  switch (token.kind) {
    case TokenKind::Number:
      return fmt::format("number {}", number_text(token.value));
    case TokenKind::End:
      return "end of input";
    case TokenKind::Identifier:
      return fmt::format("variable `{}`", token.text);
    default:
      return fmt::format("`{}`", kNames[static_cast<std::size_t>(token.kind)]);
  }
}

}  // namespace tolvar
