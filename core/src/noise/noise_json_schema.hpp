#pragma once
// What the JSON form of each noise kind holds: its members by name and type, in the order of
// the kind's fields, and the parameters as the writer takes them from a model and the reader
// hands them to the kind's checked constructor.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "noise/noise_model.hpp"
#include "util/result.hpp"

namespace tolvar::noise_json {

enum class FieldType : std::uint8_t {
  Float,   // a number
  Count,   // an integer without sign, point or exponent (Binomial's n)
  Floats,  // an array of numbers (residuals, weights)
  Models,  // an array of model objects (a mixture's components)
};

struct Field {
  std::string_view name;
  FieldType type = FieldType::Float;
};

struct KindSchema {
  std::string_view name;
  std::size_t field_count;
  std::array<Field, 4> fields;
};

using enum FieldType;
inline constexpr std::array<KindSchema, kNoiseKindCount> kKinds = {{
    {"Dirac", 1, {{{"value"}}}},
    {"Gaussian", 2, {{{"mean"}, {"std_dev"}}}},
    {"Uniform", 2, {{{"low"}, {"high"}}}},
    {"LogNormal", 2, {{{"mu"}, {"sigma"}}}},
    {"Exponential", 1, {{{"lambda"}}}},
    {"Gamma", 2, {{{"shape"}, {"scale"}}}},
    {"Beta", 2, {{{"alpha"}, {"beta"}}}},
    {"Weibull", 2, {{{"shape"}, {"scale"}}}},
    {"Rayleigh", 1, {{{"scale"}}}},
    {"Gumbel", 2, {{{"location"}, {"scale"}}}},
    {"Cauchy", 2, {{{"location"}, {"scale"}}}},
    {"StudentT", 3, {{{"df"}, {"location"}, {"scale"}}}},
    {"TruncatedNormal", 4, {{{"mean"}, {"std_dev"}, {"lower"}, {"upper"}}}},
    {"Poisson", 1, {{{"lambda"}}}},
    {"Binomial", 2, {{{"n", Count}, {"p"}}}},
    {"Bootstrap", 1, {{{"residuals", Floats}}}},
    {"Mixture", 3, {{{"weights", Floats}, {"total"}, {"components", Models}}}},
}};

inline constexpr auto kKindNames = [] {
  std::array<std::string_view, kNoiseKindCount> names{};
  for (std::size_t i = 0; i < kKinds.size(); ++i) names[i] = kKinds[i].name;
  return names;
}();

// A kind's parameters, each in the slot of its type: floats[i] for the Float field at
// position i, `count` for the Count field, `numbers` and `models` for the arrays.
template <class Numbers, class Models>
struct Parameters {
  std::array<double, 4> floats{};
  std::uint64_t count = 0;
  Numbers numbers{};
  Models models{};
};
using ParametersView = Parameters<std::span<const double>, std::span<const NoiseModel>>;
using ReadParameters = Parameters<std::vector<double>, std::vector<NoiseModel>>;

// The model's parameters, borrowing its vectors.
ParametersView parameters_of(const NoiseModel& model);

// The model that the kind's checked constructor builds from the parameters read; a mixture's
// total is the sum of its weights, whatever was read for it.
Result<NoiseModel> build_from(NoiseKind kind, ReadParameters parameters);

}  // namespace tolvar::noise_json
