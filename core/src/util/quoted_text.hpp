#pragma once
// Text in double quotes with backslash escapes, as messages and reprs show names and strings.
#include <string>
#include <string_view>

namespace tolvar {

// Appends `text` between double quotes. A double quote and a backslash get a backslash; tab,
// carriage return, line feed and NUL are written \t, \r, \n and \0; any other ASCII control,
// DEL, malformed byte, and any code point above ASCII that `shown_above_ascii` refuses, is
// written \u{hex}. Without `shown_above_ascii` every code point above ASCII is shown as is.
void append_quoted_text(std::string& out, std::string_view text,
                        bool (*shown_above_ascii)(char32_t) = nullptr);

}  // namespace tolvar
