// YAML templates, decoded from libyaml's events as keys are met. Scalars keep their style and
// tag, which decide how a value reads: any scalar is a text, floats and counts are told apart by
// how their text is written, and only plain null forms stand for an absent field.
#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

#include "spec_builder/template_decoder.hpp"
#include "spec_builder/template_readers.hpp"
#include "spec_builder/untyped_builder.hpp"
#include "spec_builder/yaml_events.hpp"
#include "spec_builder/yaml_scalars.hpp"
#include "util/json_reader.hpp"

namespace tolvar {

namespace {

using Kind = YamlEvent::Kind;
namespace scalars = yaml_scalars;

TemplateError yaml_error(std::string message, std::string key_path, TextPosition at) {
  std::string text = key_path.empty() ? message : fmt::format("{}: {}", key_path, message);
  text += fmt::format(" at line {} column {}", at.line, at.column);
  return TemplateError{std::move(message), std::move(key_path), at, std::move(text)};
}

class YamlSource {
 public:
  template <class T>
  using Result = TemplateResult<T>;
  using Error = TemplateError;

  explicit YamlSource(const YamlDocument& document) : doc_(document), cursor_(document) {}

  // No record has an array form in YAML.
  template <class FromArray, class FromMap>
  Result<void> record(std::string_view expectation, std::string_view, FromArray&&,
                      FromMap&& from_map) {
    return map_only_record(expectation, from_map);
  }
  // A mapping, or the empty value as a mapping without entries.
  template <class FromMap>
  Result<void> map_only_record(std::string_view expectation, FromMap&& from_map) {
    const YamlEvent& event = *TRY(peek());
    if (event.kind == Kind::MappingStart) return inside(event, from_map);
    if (!is_empty_value(event)) return wrong_kind(event, expectation);
    cursor_.advance();
    frames_.push_back({event.at, {}, false, true});
    Result<void> status = from_map();
    frames_.pop_back();
    return status;
  }
  template <class Entries>
  Result<void> name_map(Entries&& entries) {
    return map_only_record(template_schema::kNameMapKind, entries);
  }
  template <class Elements>
  Result<void> sequence(std::string_view expectation, Elements&& elements) {
    const YamlEvent& event = *TRY(peek());
    if (event.kind != Kind::SequenceStart) return wrong_kind(event, expectation);
    return inside(event, elements);
  }

  Result<std::optional<std::string>> next_key(std::string_view key_expectation) {
    Frame& frame = frames_.back();
    if (frame.empty) return std::optional<std::string>();
    const YamlEvent& event = *TRY(peek());
    if (event.kind == Kind::End) return std::optional<std::string>();
    if (event.kind != Kind::Scalar) return wrong_kind(event, key_expectation);
    cursor_.advance();
    frame.step = {doc_.text_of(event)};
    frame.stepped = true;
    return std::optional<std::string>(doc_.text_of(event));
  }
  Result<bool> next_element() {
    const YamlEvent& event = *TRY(peek());
    if (event.kind == Kind::End) return false;
    Frame& frame = frames_.back();
    frame.step = {{}, frame.elements++, true};
    frame.stepped = true;
    return true;
  }
  // A longer sequence is refused with the number of its items.
  Result<void> end_of_elements(std::size_t count, std::string_view expectation) {
    std::size_t items = count;
    for (;;) {
      const YamlEvent& event = *TRY(peek());
      if (event.kind == Kind::End) break;
      cursor_.skip();
      ++items;
    }
    if (items == count) return {};
    return invalid_length(items, expectation);
  }

  // Nothing, an empty plain scalar without a tag, or a plain null form without a tag or with
  // the null tag; the null tag on any other plain text is an invalid value.
  Result<bool> absent() {
    const YamlEvent& event = *TRY(peek());
    if (event.kind == Kind::Nothing) {
      cursor_.advance();
      return true;
    }
    if (event.kind != Kind::Scalar || event.style != YamlStyle::Plain) return false;
    const std::string_view text = doc_.text_of(event), tag = doc_.tag_of(event);
    const bool null_tag = tag == scalars::kNullTag;
    if (tag.empty() && (text.empty() || scalars::is_null_word(text))) {
      cursor_.advance();
      return true;
    }
    if (!null_tag) return false;
    if (!scalars::is_null_word(text))
      return fail(event, json_invalid_value(found_string(text), "null").text());
    cursor_.advance();
    return true;
  }
  Result<std::string> text() {
    const YamlEvent& event = *TRY(peek());
    if (event.kind != Kind::Scalar) return wrong_kind(event, template_schema::kTextKind);
    cursor_.advance();
    return std::string(doc_.text_of(event));
  }
  Result<double> float64() {
    const YamlEvent& event = *TRY(peek());
    if (is_number_scalar(event, scalars::kFloatTag))
      if (auto value = scalars::read_float(doc_.text_of(event))) {
        cursor_.advance();
        return *value;
      }
    return wrong_kind(event, template_schema::kFloatKind);
  }
  Result<std::uint64_t> count(template_schema::CountKind kind) {
    const YamlEvent& event = *TRY(peek());
    if (is_number_scalar(event, scalars::kIntTag))
      if (auto value = scalars::read_count(doc_.text_of(event))) {
        if (*value > kind.max)
          return fail(event, json_invalid_value(found_unsigned(*value), kind.name).text());
        cursor_.advance();
        return *value;
      }
    return wrong_kind(event, kind.name);
  }
  Result<UntypedValue> untyped();
  Result<void> skip_value() {
    TRY(peek());  // a limit may stand at this place even when the value is not read
    cursor_.skip();
    return {};
  }

  // At the start of the record's mapping or the sequence.
  TemplateError missing_field(std::string_view name) {
    return container_error(json_missing_field(name).text());
  }
  TemplateError duplicate_field(std::string_view name) {
    return container_error(json_duplicate_field(name).text());
  }
  TemplateError invalid_length(std::uint64_t length, std::string_view expectation) {
    return container_error(json_invalid_length(length, expectation).text());
  }

 private:
  struct Frame {
    TextPosition at;
    PathStep step{};
    bool stepped = false;  // a key or element was read
    bool empty = false;    // the empty value read as a mapping
    std::size_t elements = 0;
  };

  Result<const YamlEvent*> peek() {
    auto event = cursor_.peek();
    if (!event) return yaml_error(event.error().message, path(true), event.error().at);
    return *event;
  }

  template <class Content>
  Result<void> inside(const YamlEvent& start, Content& content) {
    cursor_.advance();
    frames_.push_back({start.at});
    Result<void> status = content();
    frames_.pop_back();
    if (!status) return status;
    // The content has read every entry or element: the end comes next.
    cursor_.advance();
    return {};
  }

  static bool is_empty_value(const YamlEvent& event) {
    return event.kind == Kind::Nothing ||
           (event.kind == Kind::Scalar && event.style == YamlStyle::Plain && event.text_size == 0);
  }
  // A plain scalar whatever its tag, or a literal block scalar carrying `tag`.
  bool is_number_scalar(const YamlEvent& event, std::string_view tag) const {
    if (event.kind != Kind::Scalar) return false;
    return event.style == YamlStyle::Plain ||
           (event.style == YamlStyle::Literal && doc_.tag_of(event) == tag);
  }

  // A plain scalar is described by what it resolves to; quoted and block scalars are strings.
  std::string describe(const YamlEvent& event) const {
    switch (event.kind) {
      case Kind::SequenceStart:
        return "sequence";
      case Kind::MappingStart:
        return "map";
      case Kind::Scalar:
        break;
      // The cursor stands an alias's node in for the alias, and a value is never an end.
      case Kind::End:
      case Kind::Alias:
      case Kind::Nothing:
        return "null";
    }
    const std::string_view text = doc_.text_of(event);
    if (event.style != YamlStyle::Plain) return found_string(text);
    const UntypedValue value = scalars::resolve_plain(text);
    return std::visit(
        [&](const auto& v) -> std::string {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::monostate>)
            return "null";
          else if constexpr (std::is_same_v<V, bool>)
            return found_boolean(v);
          else if constexpr (std::is_same_v<V, std::int64_t>)
            return found_integer(v);
          else if constexpr (std::is_same_v<V, std::uint64_t>)
            return found_unsigned(v);
          else if constexpr (std::is_same_v<V, double>)
            return found_float(v);
          else
            return found_string(text);
        },
        value.value);
  }

  std::string path(bool with_current) const {
    std::vector<PathStep> steps;
    for (std::size_t i = 0; i < frames_.size(); ++i)
      if (frames_[i].stepped && (with_current || i + 1 < frames_.size()))
        steps.push_back(frames_[i].step);
    return render_key_path(steps);
  }

  TemplateError fail(const YamlEvent& event, std::string message) {
    return yaml_error(std::move(message), path(true), event.at);
  }
  TemplateError wrong_kind(const YamlEvent& event, std::string_view expectation) {
    return fail(event, json_invalid_type(describe(event), expectation).text());
  }
  TemplateError container_error(std::string message) {
    return yaml_error(std::move(message), path(false), frames_.back().at);
  }

  const YamlDocument& doc_;
  YamlCursor cursor_;
  std::vector<Frame> frames_;
};

// Tags decide first (the core schema's, whatever the style); a plain scalar without a tag is
// resolved by its text; every other scalar is a text.
TemplateResult<UntypedValue> YamlSource::untyped() {
  UntypedBuilder built;
  auto tag_problem = [&](const YamlEvent& event) {
    return fail(event, fmt::format("unsupported tag `{}`", doc_.tag_of(event)));
  };
  auto scalar = [&](const YamlEvent& event) -> Result<UntypedValue> {
    const std::string_view text = doc_.text_of(event), tag = doc_.tag_of(event);
    auto refused = [&](std::string_view expected) {
      return fail(event, json_invalid_value(found_string(text), expected).text());
    };
    if (tag.empty() || tag == "!") {
      if (event.style == YamlStyle::Plain && tag.empty()) return scalars::resolve_plain(text);
      return UntypedValue{std::string(text)};
    }
    if (tag == scalars::kStrTag) return UntypedValue{std::string(text)};
    if (tag == scalars::kNullTag) {
      if (!scalars::is_null_word(text)) return refused("null");
      return UntypedValue{};
    }
    if (tag == scalars::kBoolTag) {
      const UntypedValue value = scalars::resolve_plain(text);
      if (!std::holds_alternative<bool>(value.value)) return refused("a boolean");
      return value;
    }
    if (tag == scalars::kIntTag) {
      auto value = scalars::read_integer(text);
      if (!value) return refused("an integer");
      return *value;
    }
    if (tag == scalars::kFloatTag) {
      auto value = scalars::read_float(text);
      if (!value) return refused(template_schema::kFloatKind);
      return std::isfinite(*value) ? UntypedValue{*value} : UntypedValue{};
    }
    return tag_problem(event);
  };
  std::vector<bool> maps;  // per open container: whether it is a mapping
  bool key_next = false;
  for (;;) {
    const YamlEvent& event = *TRY(peek());
    if (event.kind == Kind::End) {
      cursor_.advance();
      built.end();
      maps.pop_back();
    } else if (key_next) {
      // A nested key must read as a text.
      if (event.kind != Kind::Scalar) return wrong_kind(event, template_schema::kTextKind);
      UntypedValue key = TRY(scalar(event));
      auto* text = std::get_if<std::string>(&key.value);
      if (!text) return wrong_kind(event, template_schema::kTextKind);
      cursor_.advance();
      built.key(std::move(*text));
      key_next = false;
      continue;
    } else if (event.kind == Kind::Scalar || event.kind == Kind::Nothing) {
      UntypedValue value = event.kind == Kind::Nothing ? UntypedValue{} : TRY(scalar(event));
      cursor_.advance();
      built.scalar(std::move(value));
    } else {
      const std::string_view tag = doc_.tag_of(event);
      const bool mapping = event.kind == Kind::MappingStart;
      if (!tag.empty() && tag != "!" && tag != (mapping ? scalars::kMapTag : scalars::kSeqTag))
        return tag_problem(event);
      cursor_.advance();
      if (mapping)
        built.begin_map();
      else
        built.begin_list();
      maps.push_back(mapping);
      key_next = mapping;
      continue;
    }
    // A value is complete: the read ends, or the container around it goes on.
    if (maps.empty()) return built.take();
    key_next = maps.back();
  }
}

}  // namespace

TemplateResult<SpecTemplate> parse_yaml_template(std::string_view text) {
  YamlDocument document(text);
  if (auto first = document.read_first(); !first)
    return yaml_error(std::move(first.error().message), {}, first.error().at);
  YamlSource source(document);
  auto read = TemplateDecoder<YamlSource>(source).document();
  if (!read) return read;
  if (auto rest = document.check_no_second(); !rest)
    return yaml_error(std::move(rest.error().message), {}, rest.error().at);
  return read;
}

}  // namespace tolvar
