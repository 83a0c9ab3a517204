#pragma once
// toml++ 3.3.0 decides whether a code point is white space with a generated table that has
// holes: for U+00A1..U+0499, U+2C5E..U+3057 (U+3000 aside) and U+FB26..U+FEFE its test runs into
// __builtin_unreachable. Such code points are harmless inside strings and comments, where toml++
// does not test them; elsewhere toml++ either stops at an error of its own before it tests one,
// or tests it. This scan follows toml++'s parser through the text, test by test, to find the
// first code point it would test, so that the reader can refuse the text there instead of
// handing it to toml++.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "spec_builder/template_error.hpp"

namespace tolvar {

// What the scan needs of toml++ itself, which only the TOML reader's own file compiles.
struct TomlParserProbe {
  bool (*bare_key_char)(char32_t);
  // The column at which toml++ stops on the one-line document "v=" followed by `value` (a
  // number, date or time as written), or nothing when it reads it.
  std::optional<std::uint64_t> (*value_error_column)(std::string_view value);
  std::size_t max_nested_values;  // deeper arrays and inline tables are an error
  std::size_t lookahead;          // code points read ahead to tell a number's kind, plus one
};

struct TomlSpaceHazard {
  TextPosition at;  // of the code point toml++ would test
  char32_t code;
  std::size_t statement_begin;  // byte offset of the top-level statement that holds it
};

// The first code point that toml++ would test for white space and cannot; nothing when toml++
// reads the text, or stops at an error, without testing one. In a number, date or time longer
// than toml++ reads ahead, the first such code point counts as tested whatever toml++ would do.
std::optional<TomlSpaceHazard> toml_space_hazard(std::string_view text,
                                                 const TomlParserProbe& probe);

}  // namespace tolvar
