#pragma once
// The error value of the TOML and YAML template readers: the message, where it arose (the path
// of keys from the document's root and the line and column) and the text users see, which each
// reader lays out in its own way. The JSON reader has the JSON reader's error value.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/outcome.hpp"

namespace tolvar {

struct TextPosition {
  std::uint64_t line = 1;    // from 1
  std::uint64_t column = 1;  // from 1, in characters
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

struct TemplateError {
  std::string message;   // a schema message or the format reader's own
  std::string key_path;  // e.g. parameters.low.range[1]; empty at the root
  std::optional<TextPosition> position;
  std::string text;  // the whole report
};

template <class T>
using TemplateResult = Outcome<T, TemplateError>;

// One step of a key path: a key of a table or mapping, or the index of an element.
struct PathStep {
  std::string_view key;
  std::size_t index = 0;
  bool is_index = false;
};

// Keys joined by dots, indices in brackets; a key that is not a plain word of letters, digits,
// '_' and '-' is written quoted, so the path reads back unambiguously.
std::string render_key_path(const std::vector<PathStep>& steps);

// How the readers' messages describe a value they found, in the words every format shares.
std::string found_string(std::string_view text);
std::string found_integer(std::int64_t value);
std::string found_unsigned(std::uint64_t value);
std::string found_float(double value);
std::string found_boolean(bool value);

}  // namespace tolvar
