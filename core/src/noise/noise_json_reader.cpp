#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "noise/noise_json.hpp"
#include "noise/noise_json_schema.hpp"

namespace tolvar {

namespace {

using namespace noise_json;

constexpr std::array<VariantShape, kNoiseKindCount> kStructShapes = [] {
  std::array<VariantShape, kNoiseKindCount> shapes{};
  shapes.fill(VariantShape::Struct);
  return shapes;
}();

constexpr std::string_view kModelType = "struct RawNoiseModel";
constexpr std::string_view kModelLength = "struct RawNoiseModel with 1 element";

// How messages name a kind's parameter record: "struct variant Kind::Gaussian", and with its
// member count, "struct variant Kind::Gaussian with 2 elements".
struct RecordTexts {
  std::array<std::string, kNoiseKindCount> type, length;
};
const RecordTexts& record_texts() {
  static const RecordTexts texts = [] {
    RecordTexts t;
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
      t.type[i] = fmt::format("struct variant Kind::{}", kKinds[i].name);
      const std::size_t count = kKinds[i].field_count;
      t.length[i] = fmt::format("{} with {} element{}", t.type[i], count, count == 1 ? "" : "s");
    }
    return t;
  }();
  return texts;
}

// A model as read, before its checks.
struct RawModel {
  NoiseKind kind;
  ReadParameters parameters;
};

// Decodes the form straight from the reader's tokens. Recursion follows the nesting of
// mixtures, which the reader's limit bounds; unknown members are skipped without recursion.
class NoiseJsonReader {
 public:
  explicit NoiseJsonReader(JsonReader& reader) : r_(reader) {}

  // A model object, {"kind": ...} with any other members, or the array [kind].
  JsonResult<RawModel> model() {
    auto from_array = [&]() -> JsonResult<RawModel> {
      return r_.read_element(0, kModelLength, [&] { return kind(); });
    };
    auto from_object = [&]() -> JsonResult<RawModel> {
      std::optional<RawModel> read;
      for (;;) {
        auto key = TRY(r_.next_key());
        if (!key) break;
        if (*key != "kind") {
          TRY_STATUS(r_.skip_member_value());
          continue;
        }
        if (read) return json_duplicate_field("kind");
        TRY_STATUS(r_.expect_colon());
        read = TRY(kind());
      }
      if (!read) return json_missing_field("kind");
      return std::move(*read);
    };
    return r_.read_record(kModelType, from_array, from_object);
  }

 private:
  // The one-member object naming the kind around its parameters.
  JsonResult<RawModel> kind() {
    return r_.read_variant(kKindNames, kStructShapes,
                           [&](std::size_t index) -> JsonResult<RawModel> {
                             return RawModel{static_cast<NoiseKind>(index), TRY(parameters(index))};
                           });
  }

  JsonResult<ReadParameters> parameters(std::size_t index) {
    const KindSchema& schema = kKinds[index];
    const std::string_view length = record_texts().length[index];
    auto from_array = [&]() -> JsonResult<ReadParameters> {
      ReadParameters p;
      for (std::size_t i = 0; i < schema.field_count; ++i)
        TRY_STATUS(r_.read_element(i, length, [&] { return field(schema.fields[i], i, p); }));
      return p;
    };
    auto from_object = [&]() -> JsonResult<ReadParameters> {
      ReadParameters p;
      std::array<bool, 4> seen{};
      for (;;) {
        auto key = TRY(r_.next_key());
        if (!key) break;
        const auto* end = schema.fields.begin() + schema.field_count;
        const auto* found = std::find_if(schema.fields.begin(), end,
                                         [&](const Field& f) { return f.name == *key; });
        if (found == end) {
          TRY_STATUS(r_.skip_member_value());
          continue;
        }
        const auto i = static_cast<std::size_t>(found - schema.fields.begin());
        if (seen[i]) return json_duplicate_field(found->name);
        seen[i] = true;
        TRY_STATUS(r_.expect_colon());
        TRY_STATUS(field(*found, i, p));
      }
      for (std::size_t i = 0; i < schema.field_count; ++i)
        if (!seen[i]) return json_missing_field(schema.fields[i].name);
      return p;
    };
    return r_.read_record(record_texts().type[index], from_array, from_object);
  }

  // The value of the parameter at position i, into its slot.
  JsonStatus field(const Field& f, std::size_t i, ReadParameters& p) {
    switch (f.type) {
      case FieldType::Float:
        p.floats[i] = TRY(r_.read_f64());
        return {};
      case FieldType::Count:
        p.count = TRY(r_.read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64"));
        return {};
      case FieldType::Floats:
        p.numbers = TRY(r_.read_array("a sequence", [&]() -> JsonResult<std::vector<double>> {
          std::vector<double> numbers;
          while (TRY(r_.next_element())) numbers.push_back(TRY(r_.read_f64()));
          return numbers;
        }));
        return {};
      case FieldType::Models:
        p.models = TRY(components());
        return {};
    }
    return {};
  }

  // Each component is checked as soon as it is read, before the next one; a refusal carries
  // the position the component ended at.
  JsonResult<std::vector<NoiseModel>> components() {
    return r_.read_array("a sequence", [&]() -> JsonResult<std::vector<NoiseModel>> {
      std::vector<NoiseModel> models;
      while (TRY(r_.next_element())) {
        RawModel raw = TRY(model());
        auto built = build_from(raw.kind, std::move(raw.parameters));
        if (!built) return r_.error_here(built.error().message());
        models.push_back(std::move(*built));
      }
      return models;
    });
  }

  JsonReader& r_;
};

}  // namespace

// The outermost model is checked before the test for trailing text, and its refusal has no
// position: it concerns the document as a whole.
JsonResult<NoiseModel> read_noise_json(std::string_view text) {
  JsonReader reader(text);
  RawModel raw = TRY(NoiseJsonReader(reader).model());
  auto built = noise_json::build_from(raw.kind, std::move(raw.parameters));
  if (!built) return JsonError(built.error().message());
  TRY_STATUS(reader.expect_end());
  return std::move(*built);
}

}  // namespace tolvar
