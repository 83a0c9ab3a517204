/*
 * Lower-cases UTF-8 text. ASCII bytes are handled directly. Every other well-formed code point
 * goes first through a table of multi-code-point lowercase forms, then through sorted runs that
 * shift each step-th code point by a delta. Ill-formed bytes pass through unchanged.
 */
#include "util/unicode_case.hpp"

#include <algorithm>

#include "util/utf8_text.hpp"

namespace tolvar {

namespace {

void append_lowercase(std::string& out, char32_t c) {
  for (const detail::LongerLowercase& longer : detail::kLongerLowercase)
    if (longer.code == c) {
      for (char32_t part : longer.form) append_utf8(out, part);
      return;
    }
  const auto runs = detail::kLowercaseRuns;
  auto it = std::upper_bound(runs.begin(), runs.end(), c,
                             [](char32_t v, const detail::LowercaseRun& r) { return v < r.first; });
  // upper_bound finds the first run starting after c, so only the run before it can hold c, and
  // only if c lies on one of its steps.
  if (it != runs.begin()) {
    const detail::LowercaseRun& run = *std::prev(it);
    if (c <= run.last && (c - run.first) % run.step == 0)
      c = static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
  }
  append_utf8(out, c);
}

}  // namespace

std::string unicode_lowercase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
      ++i;
      continue;
    }
    std::size_t length = 0;
    const char32_t c = decode_utf8_at(text, i, length);
    // The ill-formed subpart is copied byte for byte, so invalid input survives lower-casing.
    if (c == kInvalidCodePoint)
      out.append(text.substr(i, length));
    else
      append_lowercase(out, c);
    i += length;
  }
  return out;
}

}  // namespace tolvar
