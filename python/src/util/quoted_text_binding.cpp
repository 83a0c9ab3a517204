#include "util/quoted_text_binding.hpp"

#include "util/quoted_text.hpp"
#include "util/unicode_props.hpp"

namespace tolvar::py {
namespace {

// A combining mark would attach to the quote or escape before it, so the formula text escapes
// it too.
bool shown_in_formula_text(char32_t c) { return is_unicode_printable(c) && !is_grapheme_extend(c); }

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  append_quoted_text(out, text, shown_in_formula_text);
}

void append_quoted_list(std::string& out, std::span<const std::string> names) {
  out.push_back('[');
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    append_quoted_text(out, names[i], is_unicode_printable);
  }
  out.push_back(']');
}

}  // namespace tolvar::py
