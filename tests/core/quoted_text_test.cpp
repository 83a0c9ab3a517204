/*
 * Checks that append_quoted_text escapes control characters, malformed UTF-8 and refused code
 * points. It also probes the generated printable and grapheme-extend tables at the edges of their
 * ranges.
 */
#include "util/quoted_text.hpp"

#include <gtest/gtest.h>

#include "util/unicode_props.hpp"

namespace tolvar {
namespace {

// Refuses every code point above ASCII, so valid UTF-8 letters must be escaped as well.
bool only_ascii(char32_t) { return false; }

TEST(AppendQuotedText, EscapesControlsMalformedBytesAndRefusedCodePoints) {
  const struct {
    std::string_view text;
    bool (*shown_above_ascii)(char32_t);
    std::string_view expected;
  } cases[] = {
      {std::string_view("a\"b\\\t\r\n\0", 8), nullptr, R"("a\"b\\\t\r\n\0")"},
      {"\x01\x7F\xC3\xA9", nullptr, "\"\\u{1}\\u{7f}\xC3\xA9\""},
      {"\xC3\xA9", only_ascii, R"("\u{e9}")"},
      {"x\xFF\xE2\x82", nullptr, R"("x\u{ff}\u{e2}\u{82}")"},  // malformed bytes one by one
  };
  for (const auto& c : cases) {
    std::string out;
    append_quoted_text(out, c.text, c.shown_above_ascii);
    EXPECT_EQ(out, c.expected);
  }
}

// The generated tables, probed at the edges of their ranges and of the code space.
TEST(UnicodeTables, PrintableAndGraphemeExtend) {
  const struct {
    char32_t c;
    bool printable, extends;
  } cases[] = {
      {U'a', true, false},     {0x7F, false, false},    {0x85, false, false},
      {0xA0, false, false},    {0xA1, true, false},     {0xE9, true, false},
      {0x300, true, true},     {0x36F, true, true},     {0x370, true, false},
      {0x9BE, true, true},     {0x200B, false, false},  {0x200C, false, true},
      {0x2028, false, false},  {0xFF9E, true, true},    {0xE000, false, false},
      {0x1F600, true, false},  {0xE0020, false, true},  {0x10FFFF, false, false},
  };
  for (const auto& c : cases) {
    // Failures print the code point in hex.
    EXPECT_EQ(is_unicode_printable(c.c), c.printable) << std::hex << std::uint32_t(c.c);
    EXPECT_EQ(is_grapheme_extend(c.c), c.extends) << std::hex << std::uint32_t(c.c);
  }
}

}  // namespace
}  // namespace tolvar
