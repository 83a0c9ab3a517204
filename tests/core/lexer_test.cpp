/*
 * Tests the formula lexer: which tokens a text yields, where each one starts, how numbers are
 * valued and how each bad character is reported. lex_formula turns the whole text into a token
 * list that ends with an end-of-input token, or into a single error. lexed() renders either result
 * as one string, so each case is one comparison. Positions are 1-based lines and columns that
 * count characters rather than bytes. The end token sits one column past the last character.
 */
#include "formula/lexer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tolvar {
namespace {

// The tokens of a text as "description@line:column", separated by blanks, or the error text.
std::string lexed(std::string_view text) {
  auto tokens = lex_formula(text);
  if (!tokens) return tokens.error().message();
  std::string out;
  for (const Token& t : *tokens) {
    if (!out.empty()) out += ' ';
    // token_description gives the kind and, for names and numbers, their text or value, as in
    // variable `x` or number 1.
    out += token_description(t) + "@" + std::to_string(t.line) + ":" + std::to_string(t.column);
  }
  return out;
}

TEST(Lexer, TokensAndPositions) {
  // A tab is one column, as is each of é, the carriage return and the separators. A comment runs
  // from # to the newline. Keywords match case-sensitively, so Globally and AND stay variables. A
  // second dot starts a new number, so 1.2.3 lexes as 1.2 and then 0.3.
  const struct {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"", "end of input@1:1"},
      {" \t\n ", "end of input@2:2"},
      {"# only a comment", "end of input@1:17"},
      {"x > 1", "variable `x`@1:1 `>`@1:3 number 1@1:5 end of input@1:6"},
      {"a\n  > 2", "variable `a`@1:1 `>`@2:3 number 2@2:5 end of input@2:6"},
      {"é > 1", "variable `é`@1:1 `>`@1:3 number 1@1:5 end of input@1:6"},
      {"x>=1", "variable `x`@1:1 `>=`@1:2 number 1@1:4 end of input@1:5"},
      {"x\t>=\t1", "variable `x`@1:1 `>=`@1:3 number 1@1:6 end of input@1:7"},
      {"- > -> != !", "`-`@1:1 `>`@1:3 `implies`@1:5 `!=`@1:8 `not`@1:11 end of input@1:12"},
      {"x > 1 # limit\ny",
       "variable `x`@1:1 `>`@1:3 number 1@1:5 variable `y`@2:1 "
       "end of input@2:2"},
      {"ab#c\n1#2", "variable `ab`@1:1 number 1@2:1 end of input@2:4"},
      // A carriage return and the Unicode line separators are blanks within the line.
      {"x\r>\u2028\u00a01", "variable `x`@1:1 `>`@1:3 number 1@1:6 end of input@1:7"},
      {"G globally always Globally g",
       "`always`@1:1 `always`@1:3 `always`@1:12 variable `Globally`@1:19 variable `g`@1:28 "
       "end of input@1:29"},
      {"nan NaN true e5 AND",
       "variable `nan`@1:1 variable `NaN`@1:5 variable `true`@1:9 "
       "variable `e5`@1:14 variable `AND`@1:17 end of input@1:20"},
      {"1.2.3 2x",
       "number 1.2@1:1 number 0.3@1:4 number 2@1:7 variable `x`@1:8 "
       "end of input@1:9"},
      {"x²_1 ⅷ Ωmega",
       "variable `x²_1`@1:1 variable `ⅷ`@1:6 variable `Ωmega`@1:8 "
       "end of input@1:13"},
      {"f(a, b)[1]",
       "variable `f`@1:1 `(`@1:2 variable `a`@1:3 `,`@1:4 variable `b`@1:6 "
       "`)`@1:7 `[`@1:8 number 1@1:9 `]`@1:10 end of input@1:11"},
  };
  for (const auto& c : cases) EXPECT_EQ(lexed(c.text), c.tokens) << c.text;
}

TEST(Lexer, CommentsCountACharacterAColumnAndTheEndRepeats) {
  // An accented letter is one column, and so is a byte that is not UTF-8.
  FormulaLexer lexer("x # \xc3\xa9\xff");
  // x is column 1, the comment starts at 3, é is 5 and the stray byte 6, so the end token is at
  // column 7.
  Token token;
  ASSERT_TRUE(lexer.next(token));
  EXPECT_EQ(token.kind, TokenKind::Identifier);
  // Calling next after the end still returns true and yields the same end token again.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(lexer.next(token));
    EXPECT_EQ(token.kind, TokenKind::End);
    EXPECT_EQ(token.column, 7u);
  }
}

TEST(Lexer, EverySpellingIsDescribedByItsKind) {
  const struct {
    const char* spelling;
    const char* description;
  } cases[] = {
      {"always", "`always`"},
      {"globally", "`always`"},
      {"G", "`always`"},
      {"eventually", "`eventually`"},
      {"finally", "`eventually`"},
      {"F", "`eventually`"},
      {"until", "`until`"},
      {"U", "`until`"},
      {"next", "`next`"},
      {"X", "`next`"},
      {"since", "`since`"},
      {"S", "`since`"},
      {"historically", "`historically`"},
      {"H", "`historically`"},
      {"once", "`once`"},
      {"O", "`once`"},
      {"and", "`and`"},
      {"&", "`and`"},
      {"&&", "`and`"},
      {"or", "`or`"},
      {"|", "`or`"},
      {"||", "`or`"},
      {"not", "`not`"},
      {"!", "`not`"},
      {"implies", "`implies`"},
      {"->", "`implies`"},
      {"P", "`P`"},
      {"<", "`<`"},
      {"<=", "`<=`"},
      {">", "`>`"},
      {">=", "`>=`"},
      {"==", "`==`"},
      {"!=", "`!=`"},
      {"(", "`(`"},
      {")", "`)`"},
      {"[", "`[`"},
      {"]", "`]`"},
      {",", "`,`"},
      {"-", "`-`"},
      {"+", "`+`"},
      {"*", "`*`"},
      {"/", "`/`"},
      {"%", "`%`"},
      {"^", "`^`"},
      {"inf", "`inf`"},
      {"_", "variable `_`"},
      {"Always", "variable `Always`"},
  };
  for (const auto& c : cases) {
    // The end column is one past the spelling; every spelling here is ASCII, so its byte size is
    // its width in columns.
    std::string expected = std::string(c.description) + "@1:1 end of input@1:" +
                           std::to_string(std::string_view(c.spelling).size() + 1);
    EXPECT_EQ(lexed(c.spelling), expected) << c.spelling;
  }
}

TEST(Lexer, NumberValues) {
  // Unlike JSON, a trailing dot, a leading dot and leading zeros are accepted. Values below the
  // smallest subnormal become 0, 1e-320 survives as a subnormal, and a zero mantissa with a huge
  // exponent is still 0.
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1", 1},
      {"1.", 1},
      {".5", 0.5},
      {"1.5e-3", 1.5e-3},
      {"2E+10", 2e10},
      {"007", 7},
      {"1e-400", 0},
      {"2.4e-324", 0},
      {"1e-320", 1e-320},
      {"0.1", 0.1},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"0e99999999999999999999", 0},
      {"0.0000000000000000000000001e-310", 0},
  };
  for (const auto& c : cases) {
    auto tokens = lex_formula(c.text);
    ASSERT_TRUE(tokens.has_value()) << c.text << ": " << tokens.error().message();
    ASSERT_EQ(tokens->size(), 2u) << c.text;
    EXPECT_EQ((*tokens)[0].kind, TokenKind::Number);
    EXPECT_EQ((*tokens)[0].value, c.value) << c.text;
    // A minus sign is lexed as its own token, so every value here is non-negative, and underflow
    // must not produce -0.
    EXPECT_FALSE(std::signbit((*tokens)[0].value)) << c.text;
  }
}

TEST(Lexer, Errors) {
  // Errors point at the start of the offending token, either a number's first digit or the bad
  // character. An exponent needs a digit right after e and its sign, so 2em stops at 2e. A value
  // beyond the double range suggests inf, and a lone = suggests ==. A dot not followed by a digit
  // is an unexpected character, and ² may continue a name but cannot begin one.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"1e", "parse error at line 1, column 1: number `1e` needs a digit after the exponent"},
      {"1e+", "parse error at line 1, column 1: number `1e+` needs a digit after the exponent"},
      {"x < 2.5E-",
       "parse error at line 1, column 5: number `2.5E-` needs a digit after the "
       "exponent"},
      {"x > 2em",
       "parse error at line 1, column 5: number `2e` needs a digit after the "
       "exponent"},
      {"1e400",
       "parse error at line 1, column 1: number `1e400` is out of range; use `inf` "
       "for an unbounded interval"},
      {"\nx > 1.8e308",
       "parse error at line 2, column 5: number `1.8e308` is out of range; "
       "use `inf` for an unbounded interval"},
      {"x > 1e99999999999999999999",
       "parse error at line 1, column 5: number "
       "`1e99999999999999999999` is out of range; use `inf` for "
       "an unbounded interval"},
      {"x > = 1",
       "parse error at line 1, column 5: stray `=`; write `==` to compare for "
       "equality"},
      {"x =", "parse error at line 1, column 3: stray `=`; write `==` to compare for equality"},
      {"x ? 1", "parse error at line 1, column 3: unexpected character `?`"},
      {"x > .", "parse error at line 1, column 5: unexpected character `.`"},
      {"x > .e1", "parse error at line 1, column 5: unexpected character `.`"},
      {"é$", "parse error at line 1, column 2: unexpected character `$`"},
      {"~", "parse error at line 1, column 1: unexpected character `~`"},
      {"{", "parse error at line 1, column 1: unexpected character `{`"},
      {"'x'", "parse error at line 1, column 1: unexpected character `'`"},
      {"\"x\"", "parse error at line 1, column 1: unexpected character `\"`"},
      {"x > 3°", "parse error at line 1, column 6: unexpected character `°`"},
      {"²x", "parse error at line 1, column 1: unexpected character `²`"},
      {"x > 1e+3 ; y", "parse error at line 1, column 10: unexpected character `;`"},
      // A byte that is not UTF-8 stands for itself as the replacement character.
      {"x \xff", "parse error at line 1, column 3: unexpected character `\xef\xbf\xbd`"},
      {"x \xc3(", "parse error at line 1, column 3: unexpected character `\xef\xbf\xbd`"},
  };
  for (const auto& c : cases) EXPECT_EQ(lexed(c.text), c.message) << c.text;
}

}  // namespace
}  // namespace tolvar
