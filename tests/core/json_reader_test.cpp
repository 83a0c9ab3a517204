/*
 * Tests the JSON reader's error messages and positions, its number, integer and string decoding
 * and its nesting limit, then the writer's number and string forms. The reader works through
 * callbacks: read_array and read_object take a closure that pulls elements or keys with
 * next_element and next_key until they report no more, and read_document checks that nothing
 * follows the value. Every failure is compared by its full message, whose line and column mark how
 * far the reader got. The last test also checks that a string the writer escapes reads back
 * unchanged.
 */
#include "util/json_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "util/json_writer.hpp"

namespace tolvar {
namespace {

// The message of a failed read, or "ok".
template <class T>
std::string outcome(const JsonResult<T>& result) {
  // Collapsing success to "ok" lets every case be a single string comparison, failures and
  // successes alike.
  return result ? "ok" : result.error().message();
}

// Reads one value of any kind as a whole document.
std::string skip_document(std::string_view text) {
  JsonReader reader(text);
  auto skipped = reader.skip_value();
  // A failure inside the value is returned as is; only a fully skipped value goes on to the end
  // check, which reports any trailing text.
  if (!skipped) return outcome(skipped);
  return outcome(reader.expect_end());
}

struct TextCase {
  std::string_view input;
  std::string_view expected;
};

TEST(JsonReader, SyntaxErrorsCarryTheirPosition) {
  // The column is the 1-based position of the character where reading stopped: in "[1 2]" the
  // unexpected 2 is the fourth character. At end of input it is the line's length, so "" gives
  // column 0. Lines advance at each newline.
  const TextCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"[1,]", "expected value at line 1 column 4"},
      {"{\"a\":1,}", "key must be a string at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"a\\qb\"", "invalid escape at line 1 column 4"},
      {"\"\\u12x4\"", "invalid escape at line 1 column 6"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1,\n 2,\r\n x]", "expected value at line 3 column 2"},
      // A skipped number is only checked for form, whatever its size.
      {"[1e999, \"\\ud800\", {\"a\":[{}]}]\n", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(skip_document(c.input), c.expected) << c.input;
}

// Reads arrays nested in each other to the end of the text.
JsonStatus read_nested_arrays(JsonReader& reader) {
  // Each call opens one array and recurses for every element, so the text must hold arrays only;
  // next_element reports false at the closing bracket and an error for anything malformed.
  return reader.read_array("a sequence", [&]() -> JsonStatus {
    while (true) {
      auto more = reader.next_element();
      if (!more) return more.error();
      if (!*more) return {};
      if (auto inner = read_nested_arrays(reader); !inner) return inner;
    }
  });
}

TEST(JsonReader, NestingStopsAtTheLimit) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // 127 nested arrays read, and the limit is reported at the 128th opening bracket, which is the
  // 128th character.
  const std::string deepest = nested(127), too_deep = nested(128);
  JsonReader at_limit(deepest);
  EXPECT_EQ(outcome(read_nested_arrays(at_limit)), "ok");
  JsonReader past_limit(too_deep);
  EXPECT_EQ(outcome(read_nested_arrays(past_limit)),
            "recursion limit exceeded at line 1 column 128");
  // Skipping keeps its stack on the heap and has no limit.
  EXPECT_EQ(skip_document(nested(200000)), "ok");
}

TEST(JsonReader, ArraysRefuseSurplusAndTrailingCommas) {
  auto two_numbers = [](std::string_view text) {
    JsonReader reader(text);
    // The closure reads exactly two elements; read_element uses its index and the length text to
    // report a short array, and read_array reports any element left over.
    auto read = reader.read_array("a pair", [&]() -> JsonResult<double> {
      constexpr std::string_view kLength = "a pair with 2 elements";
      auto a = reader.read_element(0, kLength, [&] { return reader.read_f64(); });
      if (!a) return a;
      auto b = reader.read_element(1, kLength, [&] { return reader.read_f64(); });
      if (!b) return b;
      return *a + *b;
    });
    return outcome(read);
  };
  EXPECT_EQ(two_numbers("[1, 2]"), "ok");
  // The short array fails at its closing bracket, column 3, and the message names how many
  // elements were found.
  EXPECT_EQ(two_numbers("[1]"),
            "invalid length 1, expected a pair with 2 elements at line 1 column 3");
  // An extra element is refused where it begins, the 3 at column 6, while a comma just before the
  // bracket is a trailing comma reported at the bracket.
  EXPECT_EQ(two_numbers("[1,2,3]"), "trailing characters at line 1 column 6");
  EXPECT_EQ(two_numbers("[1,2,]"), "trailing comma at line 1 column 6");
  EXPECT_EQ(two_numbers("[1,]"), "trailing comma at line 1 column 4");
  // In these cases, a container found where another kind is wanted is reported at column 0 rather
  // than at the position reached.
  EXPECT_EQ(two_numbers("{}"), "invalid type: map, expected a pair at line 1 column 0");
  EXPECT_EQ(two_numbers("[1,2"), "EOF while parsing a list at line 1 column 4");
}

TEST(JsonReader, NumbersAsFloats) {
  struct Case {
    std::string_view input;
    double value;
  };
  // Values too small to represent round to a zero of the same sign, and a 30-digit integer rounds
  // to the nearest double instead of failing.
  const Case cases[] = {
      {"0", 0.0},
      {"-0", -0.0},
      {"2.5e-3", 0.0025},
      {"1E2", 100.0},
      {"-9223372036854775808", -9223372036854775808.0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"0.1", 0.1},
  };
  for (const auto& c : cases) {
    JsonReader reader(c.input);
    auto value = reader.read_f64();
    ASSERT_TRUE(value) << c.input << ": " << value.error().message();
    EXPECT_EQ(*value, c.value) << c.input;
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is checked separately; -0 and -1e-400
    // must stay negative.
    EXPECT_EQ(std::signbit(*value), std::signbit(c.value)) << c.input;
  }
}

TEST(JsonReader, ValuesOfTheWrongKindAreDescribed) {
  const TextCase cases[] = {
      {"null", "invalid type: null, expected f64 at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected f64 at line 1 column 4"},
      {" false", "invalid type: boolean `false`, expected f64 at line 1 column 6"},
      {"\"a\\\"b\\n\\u0001\"",
       "invalid type: string \"a\\\"b\\n\\u{1}\", expected f64 at line 1 column 14"},
      {"[1]", "invalid type: sequence, expected f64 at line 1 column 0"},
      {"{}", "invalid type: map, expected f64 at line 1 column 0"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"nan", "expected ident at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    JsonReader reader(c.input);
    EXPECT_EQ(outcome(reader.read_f64()), c.expected) << c.input;
  }
  JsonReader number("1.5");
  // A number met where a string is wanted is described by its own text.
  EXPECT_EQ(outcome(number.read_string()),
            "invalid type: floating point `1.5`, expected a string at line 1 column 3");
}

TEST(JsonReader, UnsignedIntegers) {
  struct Case {
    std::string_view input;
    std::uint64_t max;
    std::string_view expected;
  };
  constexpr std::uint64_t kU64 = UINT64_MAX, kU32 = UINT32_MAX;
  // An integer above the u64 maximum is shown as floating point, and so is any number written with
  // a fraction, an exponent or as -0; a negative integer, or one above a smaller max, is an
  // invalid value.
  const Case cases[] = {
      {"18446744073709551615", kU64, "ok"},
      {"18446744073709551616", kU64,
       "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 20"},
      {"10.0", kU64, "invalid type: floating point `10.0`, expected u64 at line 1 column 4"},
      {"1e3", kU64, "invalid type: floating point `1000.0`, expected u64 at line 1 column 3"},
      {"-0", kU64, "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
      {"-3", kU64, "invalid value: integer `-3`, expected u64 at line 1 column 2"},
      {"4294967295", kU32, "ok"},
      {"4294967296", kU32, "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
  };
  for (const auto& c : cases) {
    JsonReader reader(c.input);
    // The label in the message follows from the max passed, so the u32 cases say u32.
    EXPECT_EQ(outcome(reader.read_unsigned(c.max, c.max == kU32 ? "u32" : "u64")), c.expected)
        << c.input;
  }
}

TEST(JsonReader, StringsDecodeTheirEscapes) {
  JsonReader reader(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  auto text = reader.read_string();
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");

  const TextCase refused[] = {
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800x")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\ud800\n")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
  };
  for (const auto& c : refused) {
    JsonReader r(c.input);
    EXPECT_EQ(outcome(r.read_string()), c.expected) << c.input;
  }
}

TEST(JsonReader, ObjectMembersInDocumentOrder) {
  JsonReader reader(R"( { "b" : 1 , "a\u0062" : [true, {"x": null}] , "b": 2 } )");
  std::string seen;
  auto read = reader.read_object("a map", [&]() -> JsonStatus {
    while (true) {
      auto key = reader.next_key();
      if (!key) return key.error();
      if (!*key) return {};
      seen += **key + ";";
      // After each key its value must be consumed before next_key is called again; here it is
      // skipped.
      if (auto skipped = reader.skip_member_value(); !skipped) return skipped;
    }
  });
  EXPECT_EQ(outcome(read), "ok");
  EXPECT_EQ(seen, "b;ab;b;");
  // expect_end allows the whitespace after the closing brace.
  EXPECT_EQ(outcome(reader.expect_end()), "ok");
}

// A document of one number that must not be negative; the refusal is made without a position.
std::string read_non_negative(std::string_view text) {
  JsonReader reader(text);
  return outcome(reader.read_document([&]() -> JsonResult<double> {
    auto value = reader.read_f64();
    // JsonError is built from a message alone; read_document gives it its position.
    if (value && *value < 0) return JsonError("negative");
    return value;
  }));
}

TEST(JsonReader, ADocumentIsOneValueWithErrorsPositioned) {
  const TextCase cases[] = {
      {" 1 \n", "ok"},
      {"1 2", "trailing characters at line 1 column 3"},
      // The decoder's refusal is placed where the reader stopped, ahead of the trailing text.
      {"\n -1 x", "negative at line 2 column 3"},
      {"\"1\"", "invalid type: string \"1\", expected f64 at line 1 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_non_negative(c.input), c.expected) << c.input;
}

TEST(JsonWriter, NumberForm) {
  struct Case {
    double value;
    std::string_view text;
  };
  // Integral values keep a trailing .0. In these cases the plain form covers 1e-5 through 1e15 and
  // exponents begin at 1e16 and at 1e-6. The digits are the shortest that give back the value, as
  // 0.1 shows, and every non-finite value becomes null.
  const Case cases[] = {
      {0.5, "0.5"},       {1.0, "1.0"},
      {100.0, "100.0"},   {12.34, "12.34"},
      {0.1, "0.1"},       {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},    {1.5e16, "1.5e+16"},
      {1e-5, "0.00001"},  {1.5e-7, "1.5e-7"},
      {1e-6, "1e-6"},     {2.5e-300, "2.5e-300"},
      {-2.5, "-2.5"},     {0.0, "0.0"},
      {-0.0, "-0.0"},     {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"}, {NAN, "null"},
      {INFINITY, "null"}, {-INFINITY, "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_number(out, c.value);
    EXPECT_EQ(out, c.text);
  }
}

TEST(JsonWriter, StringEscapes) {
  std::string out;
  // The length 15 is passed because the string holds a NUL byte, which would otherwise end the
  // literal.
  append_json_string(out, std::string("q\"b\\\b\t\n\f\r\x01\x1f\0/\xC3\xA9", 15));
  EXPECT_EQ(out, R"("q\"b\\\b\t\n\f\r\u0001\u001f\u0000/)"
                 "\xC3\xA9\"");
  // What the writer escapes, the reader decodes back.
  JsonReader reader(out);
  EXPECT_EQ(*reader.read_string(), std::string("q\"b\\\b\t\n\f\r\x01\x1f\0/\xC3\xA9", 15));
}

}  // namespace
}  // namespace tolvar
