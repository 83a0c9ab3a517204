#pragma once
// The formula text as tokens, each with the line and column where it starts, read one at a time
// straight from the UTF-8 text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tolvar {

enum class TokenKind : std::uint8_t {
  Number = 0,
  Always = 1,
  Eventually = 2,
  Until = 3,
  Next = 4,
  Since = 5,
  Historically = 6,
  Once = 7,
  And = 8,
  Or = 9,
  Not = 10,
  Implies = 11,
  Probability = 12,
  Less = 13,
  LessEqual = 14,
  Greater = 15,
  GreaterEqual = 16,
  Equal = 17,
  NotEqual = 18,
  LeftParen = 19,
  RightParen = 20,
  LeftBracket = 21,
  RightBracket = 22,
  Comma = 23,
  Minus = 24,
  Plus = 25,
  Star = 26,
  Slash = 27,
  Percent = 28,
  Caret = 29,
  Inf = 30,
  End = 31,
  Identifier = 32,
};

struct Token {
  TokenKind kind = TokenKind::End;
  double value = 0;       // Number
  std::string_view text;  // Identifier: the word exactly as written, within the lexer's text
  std::uint64_t line = 1;
  std::uint64_t column = 1;  // counted in code points, from 1
};

// Reads a text's tokens in order without copying the text: the parser takes them as it goes,
// so that no list of them is ever held.
class FormulaLexer {
 public:
  explicit FormulaLexer(std::string_view text) : text_(text) {}

  // Reads the next token into `token`; at the end of the text the End token, again at every
  // further call. False at a lexical error, which error() then gives. (No Result per token: its
  // error's room is cleared on every return, which costs more than reading most tokens.)
  bool next(Token& token);
  // The lexical error that stopped next(): EngineError::Parse at the offending token.
  EngineError error() const;

 private:
  void skip_blanks_and_comments();
  bool read_token(Token& token);
  void read_word(Token& token);
  bool read_number(Token& token);
  bool refuse(std::string message);

  std::string_view text_;
  std::size_t pos_ = 0;  // in bytes
  std::uint64_t line_ = 1;
  std::uint64_t column_ = 1;
  std::string failure_;  // the message of the lexical error, at line_ and column_
};

// The whole text as tokens, ending with exactly one End token, or the first lexical error as
// EngineError::Parse at the position of the offending token. The identifiers' texts point into
// `text`.
Result<std::vector<Token>> lex_formula(std::string_view text);

// How messages name a token: "`always`", "number 2", "variable `x`", "end of input".
std::string token_description(const Token& token);

}  // namespace tolvar
