// JSON templates, decoded straight from the JSON reader's tokens as members are met: no tree
// of the document is built, skipped members are only scanned, and only a noise entry's other
// members are held as values until the entry closes.
#include <string>

#include "spec_builder/template_decoder.hpp"
#include "spec_builder/template_readers.hpp"
#include "spec_builder/untyped_builder.hpp"

namespace tolvar {

namespace {

// Turns the JSON reader's pieces into an untyped value: integers that fit 64 bits stay exact,
// every other number is a double.
class UntypedSink : public JsonValueSink {
 public:
  UntypedBuilder built;

 private:
  void null() override { built.scalar({}); }
  void boolean(bool value) override { built.scalar({value}); }
  void number(const JsonNumber& value) override {
    using Kind = JsonNumber::Kind;
    constexpr std::uint64_t kSignedMax = std::numeric_limits<std::int64_t>::max();
    if (value.kind == Kind::Unsigned && value.magnitude > kSignedMax)
      built.scalar({value.magnitude});
    else if (value.kind == Kind::Unsigned)
      built.scalar({static_cast<std::int64_t>(value.magnitude)});
    else if (value.kind == Kind::Negative)
      built.scalar({static_cast<std::int64_t>(0 - value.magnitude)});
    else
      built.scalar({value.value});
  }
  void string(std::string text) override { built.scalar({std::move(text)}); }
  void begin_array() override { built.begin_list(); }
  void begin_object() override { built.begin_map(); }
  void key(std::string name) override { built.key(std::move(name)); }
  void end() override { built.end(); }
};

// A member's name is read before its value and the colon between them only when the value
// is, so that "duplicate field" stands just after the repeated name.
class JsonSource {
 public:
  template <class T>
  using Result = JsonResult<T>;
  using Error = JsonError;

  explicit JsonSource(JsonReader& reader) : r_(reader) {}

  template <class FromArray, class FromMap>
  auto record(std::string_view expectation, std::string_view, FromArray&& from_array,
              FromMap&& from_map) {
    using R = std::invoke_result_t<FromMap&>;
    if (auto colon = before_value(); !colon) return R(colon.error());
    return r_.read_record(expectation, from_array, from_map);
  }
  template <class FromMap>
  auto map_only_record(std::string_view expectation, FromMap&& from_map) {
    return object(expectation, from_map);
  }
  template <class Entries>
  auto name_map(Entries&& entries) {
    return object(template_schema::kNameMapKind, entries);
  }
  template <class Elements>
  auto sequence(std::string_view expectation, Elements&& elements) {
    using R = std::invoke_result_t<Elements&>;
    if (auto colon = before_value(); !colon) return R(colon.error());
    return r_.read_array(expectation, elements);
  }

  JsonResult<std::optional<std::string>> next_key(std::string_view) {
    auto key = r_.next_key();
    if (key && *key) colon_pending_ = true;
    return key;
  }
  JsonResult<bool> next_element() { return r_.next_element(); }
  // Surplus elements are left for the closing bracket, which refuses them.
  JsonStatus end_of_elements(std::size_t, std::string_view) { return {}; }

  JsonResult<bool> absent() {
    if (auto colon = before_value(); !colon) return colon.error();
    return r_.read_null_if_next();
  }
  JsonResult<std::string> text() {
    if (auto colon = before_value(); !colon) return colon.error();
    return r_.read_string();
  }
  JsonResult<double> float64() {
    if (auto colon = before_value(); !colon) return colon.error();
    return r_.read_f64();
  }
  JsonResult<std::uint64_t> count(template_schema::CountKind kind) {
    if (auto colon = before_value(); !colon) return colon.error();
    return r_.read_unsigned(kind.max, kind.name);
  }
  JsonResult<UntypedValue> untyped() {
    if (auto colon = before_value(); !colon) return colon.error();
    UntypedSink sink;
    if (auto read = r_.read_value(sink); !read) return read.error();
    return sink.built.take();
  }
  JsonStatus skip_value() {
    if (auto colon = before_value(); !colon) return colon;
    return r_.skip_value();
  }

  // Unpositioned: the reader gives them its position where the record's content ends.
  JsonError missing_field(std::string_view name) { return json_missing_field(name); }
  JsonError duplicate_field(std::string_view name) { return json_duplicate_field(name); }
  JsonError invalid_length(std::uint64_t length, std::string_view expectation) {
    return json_invalid_length(length, expectation);
  }

 private:
  template <class Content>
  auto object(std::string_view expectation, Content& content) {
    using R = std::invoke_result_t<Content&>;
    if (auto colon = before_value(); !colon) return R(colon.error());
    return r_.read_object(expectation, content);
  }
  JsonStatus before_value() {
    if (!colon_pending_) return {};
    colon_pending_ = false;
    return r_.expect_colon();
  }

  JsonReader& r_;
  bool colon_pending_ = false;
};

}  // namespace

JsonResult<SpecTemplate> parse_json_template(std::string_view text) {
  JsonReader reader(text);
  JsonSource source(reader);
  return reader.read_document([&] { return TemplateDecoder<JsonSource>(source).document(); });
}

}  // namespace tolvar
