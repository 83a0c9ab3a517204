#include "formula/lexer.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <string>

#include "util/number_text.hpp"
#include "util/unicode_props.hpp"
#include "util/utf8_text.hpp"

namespace tolvar {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes UTF-8 once, so the lexer can count one column per code point. A byte that starts
// no valid sequence stands for itself as U+FFFD, which starts no token.
std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length;
    const char32_t c = decode_utf8_at(text, i, length);
    const bool valid = c != kInvalidCodePoint;
    out.push_back(valid ? c : kReplacementCharacter);
    i += valid ? length : 1;
  }
  return out;
}

struct Spelling {
  std::string_view word;
  TokenKind kind;
};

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
  return c == '_' || is_ascii_letter(c) || (c >= 0x80 && is_unicode_alphabetic(c));
}

bool continues_word(char32_t c) {
  if (c < 0x80) return c == '_' || is_ascii_letter(c) || is_ascii_digit(c);
  return is_unicode_alphabetic(c) || is_unicode_numeric(c);
}

// Whether a number that from_chars found out of range lies beyond the largest double (rather
// than below the smallest): the decimal position of its first significant digit decides.
bool number_overflows(std::string_view digits) {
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

class Lexer {
 public:
  explicit Lexer(std::string_view text) : chars_(decode_utf8(text)) {}

  Result<std::vector<Token>> run() {
    std::vector<Token> tokens;
    while (true) {
      skip_blanks_and_comments();
      Token token;
      token.line = line_;
      token.column = column_;
      if (pos_ == chars_.size()) {
        tokens.push_back(std::move(token));
        return tokens;
      }
      std::size_t start = pos_;
      TRY_STATUS(read_token(token));
      column_ += pos_ - start;
      tokens.push_back(std::move(token));
    }
  }

 private:
  char32_t at(std::size_t i) const { return i < chars_.size() ? chars_[i] : 0; }
  bool has(std::size_t i) const { return i < chars_.size(); }

  void skip_blanks_and_comments() {
    while (pos_ < chars_.size()) {
      char32_t c = chars_[pos_];
      if (c == '\n') {
        ++line_;
        column_ = 1;
      } else if (c == '#') {
        while (pos_ + 1 < chars_.size() && chars_[pos_ + 1] != '\n') {
          ++pos_;
          ++column_;
        }
        ++column_;
      } else if (is_unicode_whitespace(c)) {
        ++column_;
      } else {
        return;
      }
      ++pos_;
    }
  }

  EngineError error(std::string message) const {
    return EngineError::parse(std::move(message), line_, column_);
  }

  Status read_token(Token& token) {
    char32_t c = chars_[pos_];
    if (starts_word(c)) {
      read_word(token);
      return {};
    }
    if (is_ascii_digit(c) || (c == '.' && has(pos_ + 1) && is_ascii_digit(at(pos_ + 1))))
      return read_number(token);
    auto single = [&](TokenKind kind) {
      token.kind = kind;
      pos_ += 1;
    };
    auto pair = [&](char32_t second, TokenKind both, TokenKind alone) {
      bool two = has(pos_ + 1) && at(pos_ + 1) == second;
      token.kind = two ? both : alone;
      pos_ += two ? 2 : 1;
    };
    switch (c) {
      case '!':
        pair('=', TokenKind::NotEqual, TokenKind::Not);
        return {};
      case '&':
        pair('&', TokenKind::And, TokenKind::And);
        return {};
      case '|':
        pair('|', TokenKind::Or, TokenKind::Or);
        return {};
      case '-':
        pair('>', TokenKind::Implies, TokenKind::Minus);
        return {};
      case '<':
        pair('=', TokenKind::LessEqual, TokenKind::Less);
        return {};
      case '>':
        pair('=', TokenKind::GreaterEqual, TokenKind::Greater);
        return {};
      case '=':
        if (has(pos_ + 1) && at(pos_ + 1) == '=') {
          token.kind = TokenKind::Equal;
          pos_ += 2;
          return {};
        }
        return fail(error("stray `=`; write `==` to compare for equality"));
      case '(':
        single(TokenKind::LeftParen);
        return {};
      case ')':
        single(TokenKind::RightParen);
        return {};
      case '[':
        single(TokenKind::LeftBracket);
        return {};
      case ']':
        single(TokenKind::RightBracket);
        return {};
      case ',':
        single(TokenKind::Comma);
        return {};
      case '+':
        single(TokenKind::Plus);
        return {};
      case '*':
        single(TokenKind::Star);
        return {};
      case '/':
        single(TokenKind::Slash);
        return {};
      case '%':
        single(TokenKind::Percent);
        return {};
      case '^':
        single(TokenKind::Caret);
        return {};
      default:
        break;
    }
    std::string message = "unexpected character `";
    append_utf8(message, c);
    message += '`';
    return fail(error(std::move(message)));
  }

  void read_word(Token& token) {
    std::string word;
    do append_utf8(word, chars_[pos_++]);
    while (pos_ < chars_.size() && continues_word(chars_[pos_]));
    token.kind = TokenKind::Identifier;
    for (const Spelling& k : kKeywords)
      if (k.word == word) token.kind = k.kind;
    if (token.kind == TokenKind::Identifier) token.text = std::move(word);
  }

  Status read_number(Token& token) {
    std::string digits;
    auto take_digits = [&] {
      while (has(pos_) && is_ascii_digit(at(pos_))) digits += static_cast<char>(chars_[pos_++]);
    };
    take_digits();
    if (has(pos_) && at(pos_) == '.') {
      digits += '.';
      ++pos_;
      take_digits();
    }
    if (has(pos_) && (at(pos_) == 'e' || at(pos_) == 'E')) {
      digits += static_cast<char>(chars_[pos_++]);
      if (has(pos_) && (at(pos_) == '+' || at(pos_) == '-'))
        digits += static_cast<char>(chars_[pos_++]);
      if (!has(pos_) || !is_ascii_digit(at(pos_)))
        return fail(error(fmt::format("number `{}` needs a digit after the exponent", digits)));
      take_digits();
    }
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
      if (number_overflows(digits))
        return fail(error(fmt::format(
            "number `{}` is out of range; use `inf` for an unbounded interval", digits)));
      value = 0;  // below the smallest subnormal
    }
    token.kind = TokenKind::Number;
    token.value = value;
    return {};
  }

  std::vector<char32_t> chars_;
  std::size_t pos_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t column_ = 1;
};

}  // namespace

Result<std::vector<Token>> lex_formula(std::string_view text) { return Lexer(text).run(); }

std::string token_description(const Token& token) {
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
