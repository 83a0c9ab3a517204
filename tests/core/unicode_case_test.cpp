#include "util/unicode_case.hpp"

#include <gtest/gtest.h>

namespace tolvar {
namespace {

// The generated table read back: runs of both steps, the code points with a longer lower-case
// form, planes above the first, and bytes that are no UTF-8.
TEST(UnicodeLowercase, MapsEachCodePoint) {
  const struct {
    std::string_view text, lower;
  } cases[] = {
      {"ASCII Only_1", "ascii only_1"},
      {"\u00DCBER", "\u00FCber"},                    // a run of step 1
      {"\u0100\u0102\u0104", "\u0101\u0103\u0105"},  // a run of step 2
      {"\u01C5", "\u01C6"},                          // a title-case digraph
      {"\u0391\u0392\u0393", "\u03B1\u03B2\u03B3"},  // Greek
      {"\u212A", "k"},                               // KELVIN SIGN
      {"\u216B", "\u217B"},                          // a number with a case
      {"\u0130", "i\u0307"},                         // keeps its dot
      {"\U00010400", "\U00010428"},                  // beyond the first plane
      {"\u00DF\u00E9", "\u00DF\u00E9"},              // already lower case
      {"\xFFZ\xC3", "\xFFz\xC3"},                    // ill-formed bytes kept
  };
  for (const auto& c : cases)
    EXPECT_EQ(unicode_lowercase(c.text), c.lower) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace tolvar
