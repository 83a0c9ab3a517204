#pragma once
// Formula texts and lists of names as the reprs show them: in double quotes, with escapes.
#include <span>
#include <string>
#include <string_view>

namespace tolvar::py {

// Appends the formula text `text` (UTF-8) between double quotes. A double quote and a backslash
// get a backslash; tab, carriage return, line feed and NUL are written \t, \r, \n and \0; any
// other control or non-printable character and any combining mark is written \u{hex}.
void append_quoted(std::string& out, std::string_view text);

// ["a", "b"]: each name quoted as above, except that combining marks are shown as they are,
// separated by ", ".
void append_quoted_list(std::string& out, std::span<const std::string> names);

}  // namespace tolvar::py
