#pragma once
// UTF-8 helpers for the trace readers: validation, lossy conversion of paths, and trimming of
// Unicode white space around names and cells.
#include <string>
#include <string_view>

namespace tolvar {

bool is_valid_utf8(std::string_view bytes);

// The bytes as text, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The text without the Unicode White_Space characters at both ends.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace tolvar
