#include <fmt/format.h>

#include <string>

#include "noise/noise_json.hpp"
#include "noise/noise_json_schema.hpp"
#include "util/json_writer.hpp"
#include "util/limits.hpp"

namespace tolvar {

namespace {

using namespace noise_json;

// Each mixture level opens four containers (model, kind and parameter objects, components
// array), and a plain model at most four (with a residual array). Past this depth a model
// cannot fit the reader's nesting limit, so it is refused before the walk, which recurses.
constexpr std::size_t kWritableDepth = limits::kMaxJsonNesting / 4 + 1;

JsonError too_deep() {
  return JsonError(fmt::format(
      "the noise model nests deeper than the {} JSON arrays and objects a reader accepts",
      limits::kMaxJsonNesting));
}

class NoiseJsonWriter {
 public:
  explicit NoiseJsonWriter(std::string& out) : out_(out) {}

  // `open`: the containers open around the model.
  JsonStatus model(const NoiseModel& model, std::size_t open) {
    if (open + 3 > limits::kMaxJsonNesting) return too_deep();
    const KindSchema& schema = kKinds[static_cast<std::size_t>(model.noise_kind())];
    const ParametersView p = parameters_of(model);
    out_ += "{\"kind\":{";
    append_json_string(out_, schema.name);
    out_ += ":{";
    for (std::size_t i = 0; i < schema.field_count; ++i) {
      if (i > 0) out_ += ',';
      append_json_string(out_, schema.fields[i].name);
      out_ += ':';
      switch (schema.fields[i].type) {
        case FieldType::Float:
          append_json_number(out_, p.floats[i]);
          break;
        case FieldType::Count:
          out_ += std::to_string(p.count);
          break;
        case FieldType::Floats:
          if (open + 4 > limits::kMaxJsonNesting) return too_deep();  // the array itself
          out_ += '[';
          for (std::size_t j = 0; j < p.numbers.size(); ++j) {
            if (j > 0) out_ += ',';
            append_json_number(out_, p.numbers[j]);
          }
          out_ += ']';
          break;
        case FieldType::Models:
          if (open + 4 > limits::kMaxJsonNesting) return too_deep();
          out_ += '[';
          for (std::size_t j = 0; j < p.models.size(); ++j) {
            if (j > 0) out_ += ',';
            TRY_STATUS(this->model(p.models[j], open + 4));
          }
          out_ += ']';
          break;
      }
    }
    out_ += "}}}";
    return {};
  }

 private:
  std::string& out_;
};

}  // namespace

JsonStatus write_noise_json(const NoiseModel& model, std::string& out) {
  if (model.depth() > kWritableDepth) return too_deep();
  const std::size_t start = out.size();
  JsonStatus written = NoiseJsonWriter(out).model(model, 0);
  if (!written) out.resize(start);
  return written;
}

}  // namespace tolvar
