/*
 * Renders the pieces of reader error messages: key paths, and descriptions of found values that
 * quote any text that is not a plain word.
 */
#include "spec_builder/template_error.hpp"

#include <fmt/format.h>

#include "util/number_text.hpp"
#include "util/quoted_text.hpp"

namespace tolvar {

namespace {

bool is_plain_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    // Only ASCII letters, digits, '_' and '-' count, so every byte of a multibyte UTF-8 character
    // forces quoting.
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
    if (!word) return false;
  }
  return true;
}

}  // namespace

std::string render_key_path(const std::vector<PathStep>& steps) {
  std::string out;
  for (const PathStep& step : steps) {
    if (step.is_index) {
      out += fmt::format("[{}]", step.index);
      continue;
    }
    // Indices attach without a dot, so the keys "parameters" and "low" followed by index 1 render
    // as parameters.low[1]. A key after an index gets a dot, as in range[1].x.
    if (!out.empty()) out += '.';
    if (is_plain_key(step.key))
      out += step.key;
    else
      append_quoted_text(out, step.key);
  }
  return out;
}

std::string found_string(std::string_view text) {
  std::string out = "string ";
  append_quoted_text(out, text);
  return out;
}

std::string found_integer(std::int64_t value) { return fmt::format("integer `{}`", value); }
// Signed and unsigned values share one wording, so a found integer reads the same whichever way it
// was stored.
std::string found_unsigned(std::uint64_t value) { return fmt::format("integer `{}`", value); }

std::string found_float(double value) {
  std::string out = "floating point `";
  append_described_float(out, value);
  out += '`';
  return out;
}

std::string found_boolean(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

}  // namespace tolvar
