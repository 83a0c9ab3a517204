// TOML templates: toml++ reads the text into a tree, then the records are decoded from it,
// moving texts out of the tree. A table's keys are visited in ascending byte order (toml++
// keeps them sorted), so of several faults in one table the first in that order is reported.
#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "spec_builder/template_decoder.hpp"
#include "spec_builder/template_readers.hpp"
#include "spec_builder/toml_library.hpp"
#include "spec_builder/toml_nesting.hpp"
#include "spec_builder/toml_space_hazard.hpp"
#include "spec_builder/untyped_builder.hpp"
#include "util/json_reader.hpp"
#include "util/limits.hpp"

namespace tolvar {

namespace {

// A date-time reaches the records as a map with one entry under this key, which no template
// field has, holding the date-time as written.
constexpr std::string_view kDateTimeKey = "$__tolvar_private_datetime";

bool is_date_time(const toml::node& node) {
  return node.is_date() || node.is_time() || node.is_date_time();
}

std::optional<TextPosition> position_of(const toml::source_position& at) {
  if (at.line == 0) return std::nullopt;
  return TextPosition{at.line, at.column};
}

// The document line `line` (from 1), without its line break.
std::string_view line_text(std::string_view text, std::uint64_t line) {
  std::size_t begin = 0;
  for (std::uint64_t l = 1; l < line; ++l) {
    const std::size_t next = text.find('\n', begin);
    if (next == std::string_view::npos) return {};
    begin = next + 1;
  }
  std::size_t end = text.find('\n', begin);
  if (end == std::string_view::npos) end = text.size();
  if (end > begin && text[end - 1] == '\r') --end;
  return text.substr(begin, end - begin);
}

// The report: where, the line with a marker under the span, then the message; without a
// position the message, and the key path when there is one.
TemplateError toml_error(std::string_view text, std::string message, std::string key_path,
                         std::optional<toml::source_region> span) {
  TemplateError error{std::move(message), std::move(key_path), std::nullopt, {}};
  if (span) error.position = position_of(span->begin);
  if (!error.position) {
    error.text = error.message;
    if (!error.key_path.empty()) error.text += fmt::format("\nin `{}`", error.key_path);
    return error;
  }
  const TextPosition at = *error.position;
  const std::string number = std::to_string(at.line);
  const std::string gutter(number.size() + 1, ' ');
  std::size_t marks = 1;
  if (span->end.line == span->begin.line && span->end.column > span->begin.column)
    marks = span->end.column - span->begin.column;
  error.text = fmt::format("TOML parse error at line {}, column {}\n{}|\n{} | {}\n{}| {}{}\n{}",
                           at.line, at.column, gutter, number, line_text(text, at.line), gutter,
                           std::string(at.column - 1, ' '), std::string(marks, '^'), error.message);
  return error;
}

// toml++'s words for a number it cannot hold, said plainly. It holds integers as signed 64-bit
// values only, so a count above 2^63 - 1 is refused here although a count field could take it.
std::string syntax_message(std::string_view description) {
  const bool number_range = description.find("is not representable in 64 bits") != description.npos;
  const bool integer = description.starts_with("Error while parsing") &&
                       description.find("integer:") != description.npos;
  if (integer && number_range) {
    const std::size_t open = description.find('\'');
    const std::size_t close = description.find('\'', open + 1);
    return fmt::format(
        "integer `{}` is out of range: this reader holds integers from -9223372036854775808 to "
        "9223372036854775807",
        description.substr(open + 1, close - open - 1));
  }
  if (description.starts_with("Error while parsing floating-point:") &&
      (number_range || description.ends_with("could not be interpreted as a value")))
    return "floating-point number overflowed";
  return std::string(description);
}

class TomlSource {
 public:
  template <class T>
  using Result = TemplateResult<T>;
  using Error = TemplateError;

  TomlSource(toml::table& root, std::string_view text) : text_(text), current_{&root, false} {}

  template <class FromArray, class FromMap>
  Result<void> record(std::string_view expectation, std::string_view, FromArray&& from_array,
                      FromMap&& from_map) {
    if (!current_.date_time_text && current_.node->is_array())
      return inside(Frame::Kind::Array, from_array);
    return map_only_record(expectation, from_map);
  }
  template <class FromMap>
  Result<void> map_only_record(std::string_view expectation, FromMap&& from_map) {
    if (current_.date_time_text) return wrong_kind(expectation);
    if (current_.node->is_table()) return inside(Frame::Kind::Table, from_map);
    if (is_date_time(*current_.node)) return inside(Frame::Kind::DateTime, from_map);
    return wrong_kind(expectation);
  }
  template <class Entries>
  Result<void> name_map(Entries&& entries) {
    return map_only_record(template_schema::kNameMapKind, entries);
  }
  template <class Elements>
  Result<void> sequence(std::string_view expectation, Elements&& elements) {
    if (current_.date_time_text || !current_.node->is_array()) return wrong_kind(expectation);
    return inside(Frame::Kind::Array, elements);
  }

  Result<std::optional<std::string>> next_key(std::string_view) {
    Frame& frame = frames_.back();
    if (frame.kind == Frame::Kind::DateTime) {
      if (frame.index++ > 0) return std::optional<std::string>();
      current_ = {frame.container, true};
      frame.step = {kDateTimeKey};
      return std::optional<std::string>(kDateTimeKey);
    }
    if (frame.entry == frame.container->as_table()->end()) return std::optional<std::string>();
    const std::string_view key = frame.entry->first.str();
    current_ = {&frame.entry->second, false};
    frame.step = {key};
    ++frame.entry;
    return std::optional<std::string>(key);
  }
  Result<bool> next_element() {
    Frame& frame = frames_.back();
    toml::array& array = *frame.container->as_array();
    if (frame.index >= array.size()) return false;
    current_ = {&array[frame.index], false};
    frame.step = {{}, frame.index++, true};
    return true;
  }
  // Elements past the last field or bound are ignored.
  Result<void> end_of_elements(std::size_t, std::string_view) { return {}; }

  Result<bool> absent() { return false; }  // TOML has no null
  Result<std::string> text() {
    if (current_.date_time_text) return std::string(date_time_text(*current_.node));
    if (auto* text = current_.node->as_string()) return std::move(text->get());
    return wrong_kind(template_schema::kTextKind);
  }
  Result<double> float64() {
    if (!current_.date_time_text) {
      if (auto* number = current_.node->as_floating_point()) return number->get();
      if (auto* number = current_.node->as_integer()) return static_cast<double>(number->get());
    }
    return wrong_kind(template_schema::kFloatKind);
  }
  Result<std::uint64_t> count(template_schema::CountKind kind) {
    if (!current_.date_time_text) {
      if (auto* number = current_.node->as_integer()) {
        const std::int64_t value = number->get();
        if (value >= 0 && static_cast<std::uint64_t>(value) <= kind.max)
          return static_cast<std::uint64_t>(value);
        return fail(json_invalid_value(found_integer(value), kind.name).text());
      }
    }
    return wrong_kind(kind.name);
  }
  Result<UntypedValue> untyped();
  Result<void> skip_value() { return {}; }

  // A missing field and a short array are reported at the record's table or array.
  TemplateError missing_field(std::string_view name) {
    return record_error(json_missing_field(name).text());
  }
  TemplateError duplicate_field(std::string_view name) {
    return record_error(json_duplicate_field(name).text());
  }
  TemplateError invalid_length(std::uint64_t length, std::string_view expectation) {
    return record_error(json_invalid_length(length, expectation).text());
  }

 private:
  struct Value {
    toml::node* node;
    bool date_time_text;  // the one entry of a date-time's map: its text
  };
  struct Frame {
    enum class Kind : std::uint8_t { Table, Array, DateTime };
    Kind kind;
    toml::node* container;
    toml::table::iterator entry{};  // Table: the next key
    std::size_t index = 0;          // Array: the next element; DateTime: entries given
    PathStep step{};                // of the entry read last
  };

  template <class Content>
  Result<void> inside(typename Frame::Kind kind, Content& content) {
    Frame frame{kind, current_.node};
    if (kind == Frame::Kind::Table) frame.entry = current_.node->as_table()->begin();
    frames_.push_back(frame);
    Result<void> status = content();
    frames_.pop_back();
    return status;
  }

  // The date-time as the document wrote it.
  std::string_view date_time_text(const toml::node& node) {
    if (line_starts_.empty()) {
      line_starts_.push_back(0);
      for (std::size_t i = 0; i < text_.size(); ++i)
        if (text_[i] == '\n') line_starts_.push_back(i + 1);
    }
    auto offset = [&](const toml::source_position& at) {
      std::size_t i = at.line - 1 < line_starts_.size() ? line_starts_[at.line - 1] : text_.size();
      for (std::uint32_t column = 1; column < at.column && i < text_.size(); ++column) {
        ++i;
        while (i < text_.size() && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) ++i;
      }
      return i;
    };
    const std::size_t begin = offset(node.source().begin), end = offset(node.source().end);
    return text_.substr(begin, end > begin ? end - begin : 0);
  }

  std::string describe(const Value& value) {
    const toml::node& node = *value.node;
    if (value.date_time_text) return found_string(date_time_text(node));
    if (auto* text = node.as_string()) return found_string(text->get());
    if (auto* number = node.as_integer()) return found_integer(number->get());
    if (auto* number = node.as_floating_point()) return found_float(number->get());
    if (auto* flag = node.as_boolean()) return found_boolean(flag->get());
    return node.is_array() ? "sequence" : "map";  // tables and date-times
  }

  std::vector<PathStep> steps(bool with_current) const {
    std::vector<PathStep> out;
    for (std::size_t i = 0; i < frames_.size(); ++i)
      if (with_current || i + 1 < frames_.size()) out.push_back(frames_[i].step);
    return out;
  }

  TemplateError fail(std::string message) {
    return toml_error(text_, std::move(message), render_key_path(steps(true)),
                      current_.node->source());
  }
  TemplateError wrong_kind(std::string_view expectation) {
    return fail(json_invalid_type(describe(current_), expectation).text());
  }
  TemplateError record_error(std::string message) {
    const toml::node* record = frames_.back().container;
    std::optional<toml::source_region> span;
    if (frames_.size() > 1) span = record->source();  // the root table has no position
    return toml_error(text_, std::move(message), render_key_path(steps(false)), span);
  }

  std::string_view text_;
  Value current_;
  std::vector<Frame> frames_;
  std::vector<std::size_t> line_starts_;  // filled for the first date-time
};

// Walks the value with its open tables and arrays on a heap stack.
TemplateResult<UntypedValue> TomlSource::untyped() {
  struct Open {
    toml::node* node;
    toml::table::iterator entry;
    std::size_t index;
  };
  UntypedBuilder built;
  std::vector<Open> open;
  toml::node* next = current_.node;
  if (current_.date_time_text) {
    built.scalar({std::string(date_time_text(*next))});
    return built.take();
  }
  for (;;) {
    if (next) {
      if (auto* table = next->as_table()) {
        built.begin_map();
        open.push_back({next, table->begin(), 0});
      } else if (next->is_array()) {
        built.begin_list();
        open.push_back({next, {}, 0});
      } else if (is_date_time(*next)) {
        built.begin_map();
        built.key(std::string(kDateTimeKey));
        built.scalar({std::string(date_time_text(*next))});
        built.end();
      } else if (auto* text = next->as_string()) {
        built.scalar({std::move(text->get())});
      } else if (auto* number = next->as_integer()) {
        built.scalar({number->get()});
      } else if (auto* number = next->as_floating_point()) {
        const double value = number->get();
        built.scalar(std::isfinite(value) ? UntypedValue{value} : UntypedValue{});
      } else if (auto* flag = next->as_boolean()) {
        built.scalar({flag->get()});
      }
    }
    if (open.empty()) return built.take();
    Open& top = open.back();
    if (auto* table = top.node->as_table()) {
      if (top.entry != table->end()) {
        built.key(std::string(top.entry->first.str()));
        next = &top.entry->second;
        ++top.entry;
        continue;
      }
    } else if (top.index < top.node->as_array()->size()) {
      next = &(*top.node->as_array())[top.index++];
      continue;
    }
    built.end();
    open.pop_back();
    next = nullptr;
  }
}

// The space hazard scan follows toml++ 3.3.0's parser step by step; another version needs the
// scan checked again (the holes of its white-space table may be gone, or its steps differ).
static_assert(TOML_LIB_MAJOR == 3 && TOML_LIB_MINOR == 3 && TOML_LIB_PATCH == 0,
              "check toml_space_hazard against this toml++");

const TomlParserProbe kProbe{
    [](char32_t c) { return toml::impl::is_bare_key_character(c); },
    [](std::string_view value) -> std::optional<std::uint64_t> {
      const toml::parse_result parsed = toml::parse("v=" + std::string(value));
      if (parsed) return std::nullopt;
      return parsed.error().source().begin.column;
    },
    TOML_MAX_NESTED_VALUES,
    toml::impl::utf8_buffered_reader::max_history_length,
};

TemplateError syntax_error(std::string_view text, const toml::parse_error& error) {
  return toml_error(text, syntax_message(error.description()), {}, error.source());
}

}  // namespace

TemplateResult<SpecTemplate> parse_toml_template(std::string_view text) {
  if (auto deep = toml_nesting_past(text, limits::kMaxTemplateNesting)) {
    const toml::source_position at{static_cast<toml::source_index>(deep->line),
                                   static_cast<toml::source_index>(deep->column)};
    return toml_error(
        text,
        fmt::format("keys and brackets nest more than {} levels deep", limits::kMaxTemplateNesting),
        {}, toml::source_region{at, at, {}});
  }
  if (auto hazard = toml_space_hazard(text, kProbe)) {
    // toml++ reads the statements before the hazard's alike whatever follows them, so an error
    // among them is the one to report.
    const toml::parse_result before = toml::parse(text.substr(0, hazard->statement_begin));
    if (!before) return syntax_error(text, before.error());
    const toml::source_position at{static_cast<toml::source_index>(hazard->at.line),
                                   static_cast<toml::source_index>(hazard->at.column)};
    return toml_error(text,
                      fmt::format("character U+{:04X} is not accepted here",
                                  static_cast<std::uint32_t>(hazard->code)),
                      {}, toml::source_region{at, at, {}});
  }
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) return syntax_error(text, parsed.error());
  toml::table root = std::move(parsed).table();
  TomlSource source(root, text);
  return TemplateDecoder<TomlSource>(source).document();
}

}  // namespace tolvar
