#pragma once
// UTF-8 text: decoding one code point, encoding one, validation, lossy conversion of paths,
// trimming of Unicode white space around names and cells, and ASCII case-insensitive matching.
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvar {

// What decode_utf8_at returns for an ill-formed sequence; above every code point.
inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;

// The code point of the well-formed sequence at text[i] (i < text.size()), with `length` set
// to its byte length. On an ill-formed sequence returns kInvalidCodePoint with `length` set
// to its maximal subpart (at least 1), so a lossy conversion replaces exactly that.
char32_t decode_utf8_at(std::string_view text, std::size_t i, std::size_t& length);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);

bool is_valid_utf8(std::string_view bytes);

// The bytes as text, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The text without the Unicode White_Space characters at both ends.
std::string_view trim_unicode_space(std::string_view text);

// Whether the text lower-cases, ASCII letters only, to `lower`.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower);

// The text with its ASCII letters lower-cased; every other byte stays as it is.
std::string ascii_lowercase(std::string_view text);

}  // namespace tolvar
