#include "util/quoted_text.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <iterator>

#include "util/utf8_text.hpp"

namespace tolvar {

void append_quoted_text(std::string& out, std::string_view text,
                        bool (*shown_above_ascii)(char32_t)) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length;
    char32_t c = decode_utf8_at(text, i, length);
    const bool valid = c != kInvalidCodePoint;
    if (!valid) {
      // A malformed byte reads as itself, so it is escaped rather than copied broken.
      c = static_cast<unsigned char>(text[i]);
      length = 1;
    }
    const std::size_t start = i;
    i += length;
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    const bool shown =
        c < 0x80 ? c >= 0x20 && c < 0x7F : valid && (!shown_above_ascii || shown_above_ascii(c));
    if (shown)
      out.append(text.substr(start, length));
    else
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  }
  out.push_back('"');
}

}  // namespace tolvar
