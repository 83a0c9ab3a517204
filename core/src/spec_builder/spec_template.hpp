#pragma once
// A specification template as its document describes it, the same for TOML, JSON and YAML.
// Records list their fields in declared order: required fields are plain members, optional ones
// std::optional (absent when the document leaves them out). Reading checks shape and kind only;
// ranges, names and formula texts are checked where the template is used.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "spec_builder/keyed_hash.hpp"

namespace tolvar {

// A map from a name to a record; the order in which the document lists the names is not kept.
template <class R>
using NameMap = std::unordered_map<std::string, R, KeyedStringHash, std::equal_to<>>;

// The value of a further key of a noise entry, kept as the document wrote it. Integers are
// signed when they fit a signed 64-bit integer and unsigned above that; floats are finite (a
// document's infinities and NaNs become null). Nesting is bounded by the readers, so the
// recursive destruction of a value stays shallow.
struct UntypedValue;
using UntypedList = std::vector<UntypedValue>;
using UntypedMap = std::map<std::string, UntypedValue, std::less<>>;
struct UntypedValue {
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, UntypedList,
               UntypedMap>
      value;
  friend bool operator==(const UntypedValue&, const UntypedValue&) = default;
};

// The inclusive bounds of a parameter: lower, then upper.
struct ParameterRange {
  double lower = 0, upper = 0;
  friend bool operator==(const ParameterRange&, const ParameterRange&) = default;
};

struct Metadata {
  std::string name;
  std::string domain;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> references;
  friend bool operator==(const Metadata&, const Metadata&) = default;
};

struct VariableDef {
  std::optional<std::string> unit;
  std::optional<std::string> description;
  friend bool operator==(const VariableDef&, const VariableDef&) = default;
};

struct ParameterDef {
  std::string type;
  double default_value = 0;  // the field `default`
  std::optional<std::string> unit;
  std::optional<ParameterRange> range;
  std::optional<std::string> description;
  friend bool operator==(const ParameterDef&, const ParameterDef&) = default;
};

struct Formulas {
  std::string deterministic;
  std::optional<std::string> probabilistic;
  friend bool operator==(const Formulas&, const Formulas&) = default;
};

struct NoiseDef {
  std::string model;
  std::string interaction;
  NameMap<UntypedValue> further;  // every other key of the entry: the model's parameters
  friend bool operator==(const NoiseDef&, const NoiseDef&) = default;
};

struct NoiseFitDef {
  std::string algorithm;
  std::optional<std::uint32_t> k;
  std::optional<std::uint32_t> max_iters;
  std::string interaction;
  friend bool operator==(const NoiseFitDef&, const NoiseFitDef&) = default;
};

struct SmcSettings {
  double confidence = 0;
  std::uint64_t sample_budget = 0;
  friend bool operator==(const SmcSettings&, const SmcSettings&) = default;
};

struct SprtSettings {
  double p0 = 0, p1 = 0, alpha = 0, beta = 0;
  std::size_t max_samples = 0;
  friend bool operator==(const SprtSettings&, const SprtSettings&) = default;
};

struct AmsSettings {
  std::size_t num_particles = 0;
  std::size_t max_steps = 0;
  friend bool operator==(const AmsSettings&, const AmsSettings&) = default;
};

struct VerificationConfig {
  std::optional<SmcSettings> smc;
  std::optional<SprtSettings> sprt;
  std::optional<AmsSettings> ams;
  friend bool operator==(const VerificationConfig&, const VerificationConfig&) = default;
};

struct VariantFormulas {
  std::optional<std::string> deterministic;
  std::optional<std::string> probabilistic;
  friend bool operator==(const VariantFormulas&, const VariantFormulas&) = default;
};

struct VariantParamOverride {
  double default_value = 0;  // the field `default`
  friend bool operator==(const VariantParamOverride&, const VariantParamOverride&) = default;
};

struct VariantDef {
  std::optional<std::string> description;
  std::optional<VariantFormulas> formulas;
  std::optional<NameMap<VariantParamOverride>> parameters;
  std::optional<NameMap<NoiseDef>> noise;
  friend bool operator==(const VariantDef&, const VariantDef&) = default;
};

struct SpecTemplate {
  Metadata metadata;
  std::optional<NameMap<VariableDef>> variables;
  NameMap<ParameterDef> parameters;
  Formulas formulas;
  std::optional<NameMap<NoiseDef>> noise;
  std::optional<NameMap<NoiseFitDef>> noise_fit;
  std::optional<VerificationConfig> verification;
  std::optional<NameMap<VariantDef>> variants;
  friend bool operator==(const SpecTemplate&, const SpecTemplate&) = default;
};

}  // namespace tolvar
