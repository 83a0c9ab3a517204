#pragma once
// The formula text as a list of tokens, each with the line and column where it starts.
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
  double value = 0;  // Number
  std::string text;  // Identifier: the word exactly as written
  std::uint64_t line = 1;
  std::uint64_t column = 1;  // counted in code points, from 1
};

// The whole text as tokens, ending with exactly one End token, or the first lexical error as
// EngineError::Parse at the position of the offending token.
Result<std::vector<Token>> lex_formula(std::string_view text);

// How messages name a token: "`always`", "number 2", "variable `x`", "end of input".
std::string token_description(const Token& token);

}  // namespace tolvar
