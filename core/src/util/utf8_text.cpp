/*
 * Encodes and decodes single UTF-8 code points and builds validation, lossy repair and white-space
 * trimming on decode_utf8_at. That decoder checks the lead byte, the range of each continuation
 * byte and truncation, rejecting overlong forms, surrogates and values above U+10FFFF.
 * decode_before lets trimming work back from the end.
 */
#include "util/utf8_text.hpp"

#include <cstdint>
#include <cstring>

#include "util/unicode_props.hpp"

namespace tolvar {

char32_t decode_utf8_at(std::string_view text, std::size_t i, std::size_t& length) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t need;
  char32_t cp;
  std::uint8_t lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  // C0 and C1 could only start overlong two-byte forms, so two-byte leads begin at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    // With E0 or F0, a lower second byte would encode a value that fits in fewer bytes; F4 above
    // 8F would pass U+10FFFF.
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return kInvalidCodePoint;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // On truncation `length` still counts only the valid bytes read so far, the maximal subpart.
    if (i + k >= text.size()) return kInvalidCodePoint;
    const std::uint8_t b = byte(i + k);
    const std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return kInvalidCodePoint;
    // For C3 A9: cp starts at 0x03, then (0x03 << 6) | 0x29 = 0xE9, with length 2.
    cp = (cp << 6) | (b & 0x3F);
    length = k + 1;
  }
  return cp;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

// The code point that ends at text[end - 1], or kInvalidCodePoint; `length` is its byte length.
char32_t decode_before(std::string_view text, std::size_t end, std::size_t& length) {
  std::size_t start = end - 1;
  // Steps back over at most three continuation bytes to a possible lead; a decode that does not
  // end exactly at `end` means the bytes before it are no whole code point.
  while (start > 0 && end - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
    --start;
  char32_t cp = decode_utf8_at(text, start, length);
  if (cp == kInvalidCodePoint || start + length != end) return kInvalidCodePoint;
  return cp;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    // Runs of ASCII go eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      // A byte with its top bit set fails the word, and the byte-wise decode takes over from i.
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    std::size_t length;
    if (decode_utf8_at(bytes, i, length) == kInvalidCodePoint) return false;
    i += length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t length;
    if (decode_utf8_at(bytes, i, length) == kInvalidCodePoint)
      out += "\xEF\xBF\xBD";
    else
      out.append(bytes.substr(i, length));
    // Advancing by the maximal subpart gives one U+FFFD per ill-formed subpart, not per byte.
    i += length;
  }
  return out;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    std::size_t length;
    const char32_t cp = decode_utf8_at(text, begin, length);
    if (cp == kInvalidCodePoint || !is_unicode_whitespace(cp)) break;
    begin += length;
  }
  while (end > begin) {
    std::size_t length;
    const char32_t cp = decode_before(text, end, length);
    if (cp == kInvalidCodePoint || !is_unicode_whitespace(cp)) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  // `lower` is compared as it stands, so an uppercase letter in it never matches.
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (ascii_lower(text[i]) != lower[i]) return false;
  return true;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace tolvar
