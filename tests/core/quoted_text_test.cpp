#include "util/quoted_text.hpp"

#include <gtest/gtest.h>

namespace tolvar {
namespace {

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

}  // namespace
}  // namespace tolvar
