#include "util/utf8_text.hpp"

#include <gtest/gtest.h>

namespace tolvar {
namespace {

// The lexer, the trace readers and the reprs all rest on this decoder: where a well-formed
// sequence ends, and how much of an ill-formed one a replacement covers.
TEST(DecodeUtf8At, CodePointsAndMaximalSubparts) {
  const struct {
    std::string_view bytes;
    char32_t code;
    std::size_t length;
  } cases[] = {
      {"A", U'A', 1},
      {"\xC2\x80", 0x80, 2},
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\xEF\xBF\xBD", 0xFFFD, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\x80", kInvalidCodePoint, 1},              // a lone continuation byte
      {"\xC0\x80", kInvalidCodePoint, 1},          // overlong lead
      {"\xE0\x9F\xBF", kInvalidCodePoint, 1},      // overlong three-byte form
      {"\xED\xA0\x80", kInvalidCodePoint, 1},      // surrogate
      {"\xF4\x90\x80\x80", kInvalidCodePoint, 1},  // above U+10FFFF
      {"\xF5\x80\x80\x80", kInvalidCodePoint, 1},
      {"\xE2\x82", kInvalidCodePoint, 2},       // cut short by the end
      {"\xF0\x9F\x98(", kInvalidCodePoint, 3},  // cut short by ASCII
  };
  for (const auto& c : cases) {
    std::size_t length = 0;
    EXPECT_EQ(decode_utf8_at(c.bytes, 0, length), c.code) << testing::PrintToString(c.bytes);
    EXPECT_EQ(length, c.length) << testing::PrintToString(c.bytes);
  }
}

TEST(AppendUtf8, EncodesWhatDecodeReads) {
  for (char32_t c :
       {U'\0', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFF', U'\x10000', U'\x10FFFF'}) {
    std::string text;
    append_utf8(text, c);
    std::size_t length = 0;
    EXPECT_EQ(decode_utf8_at(text, 0, length), c);
    EXPECT_EQ(length, text.size());
  }
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequence) {
  EXPECT_EQ(utf8_lossy("a\xF0\x9F\x98"
                       "b\xFF\xC3\xA9"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xC3\xA9");
  EXPECT_TRUE(is_valid_utf8("plain ascii, long enough for a word \xC3\xA9"));
  EXPECT_FALSE(is_valid_utf8("plain ascii, long enough for a word \xED\xA0\x80"));
}

}  // namespace
}  // namespace tolvar
