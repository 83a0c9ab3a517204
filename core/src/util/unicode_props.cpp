/*
 * Answers Unicode property questions for one code point. ASCII is settled by direct comparison,
 * anything else by binary search of ranges sorted by start; white space is a fixed list.
 */
#include "util/unicode_props.hpp"

#include <algorithm>

namespace tolvar {

namespace {

bool in_ranges(std::span<const detail::CodePointRange> ranges, char32_t c) {
  // The first range starting after c is found, so only the one before it can contain c; a c below
  // every start gives begin() and false.
  auto it =
      std::upper_bound(ranges.begin(), ranges.end(), c,
                       [](char32_t v, const detail::CodePointRange& r) { return v < r.first; });
  return it != ranges.begin() && c <= std::prev(it)->last;
}

}  // namespace

bool is_unicode_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return in_ranges(detail::kAlphabetic, c);
}

bool is_unicode_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return in_ranges(detail::kNumeric, c);
}

bool is_unicode_printable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  return in_ranges(detail::kPrintable, c);
}

// Nothing below 0x80 counts as a grapheme extender here, so the table is not searched for ASCII.
bool is_grapheme_extend(char32_t c) { return c >= 0x80 && in_ranges(detail::kGraphemeExtend, c); }

bool is_unicode_whitespace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace tolvar
