#pragma once
// The fields of every template record in declared order, with the texts that the readers'
// messages name. Declared order decides which missing field is reported first and which field
// each element of a record's array form is.
#include <cstdint>
#include <limits>
#include <string_view>
#include <tuple>

#include "spec_builder/spec_template.hpp"

namespace tolvar::template_schema {

// The names of the numeric kinds in "expected ..." texts.
inline constexpr std::string_view kFloatKind = "f64";
inline constexpr std::string_view kTextKind = "a string";
inline constexpr std::string_view kTextListKind = "a sequence";
inline constexpr std::string_view kBoundsKind = "an array of length 2";
inline constexpr std::string_view kNameMapKind = "a map";
// What a key of a record must be, where a format lets a key be something other than a text.
inline constexpr std::string_view kFieldIdentifier = "field identifier";

// An unsigned count: its largest value and the name of its kind.
struct CountKind {
  std::uint64_t max;
  std::string_view name;
};
inline constexpr CountKind kCount64{std::numeric_limits<std::uint64_t>::max(), "u64"};
inline constexpr CountKind kPointerCount{std::numeric_limits<std::size_t>::max(), "usize"};
inline constexpr CountKind kCount32{std::numeric_limits<std::uint32_t>::max(), "u32"};

// One field: its key, the member it fills (a std::optional member is an optional field) and,
// for counts, the kind of count.
template <auto Member>
struct Field {
  std::string_view name;
  CountKind count{};
};

// Per record: the expectation text of its wrong-kind error, the expectation text of its
// array form's invalid-length error (empty where no field is required), and its fields.
template <class R>
struct Schema;

template <>
struct Schema<SpecTemplate> {
  static constexpr std::string_view kExpectation = "struct SpecTemplate";
  static constexpr std::string_view kLength = "struct SpecTemplate with 8 elements";
  static constexpr auto kFields = std::tuple(
      Field<&SpecTemplate::metadata>{"metadata"}, Field<&SpecTemplate::variables>{"variables"},
      Field<&SpecTemplate::parameters>{"parameters"}, Field<&SpecTemplate::formulas>{"formulas"},
      Field<&SpecTemplate::noise>{"noise"}, Field<&SpecTemplate::noise_fit>{"noise_fit"},
      Field<&SpecTemplate::verification>{"verification"},
      Field<&SpecTemplate::variants>{"variants"});
};

template <>
struct Schema<Metadata> {
  static constexpr std::string_view kExpectation = "struct Metadata";
  static constexpr std::string_view kLength = "struct Metadata with 4 elements";
  static constexpr auto kFields = std::tuple(
      Field<&Metadata::name>{"name"}, Field<&Metadata::domain>{"domain"},
      Field<&Metadata::description>{"description"}, Field<&Metadata::references>{"references"});
};

template <>
struct Schema<VariableDef> {
  static constexpr std::string_view kExpectation = "struct VariableDef";
  static constexpr std::string_view kLength = "";
  static constexpr auto kFields = std::tuple(Field<&VariableDef::unit>{"unit"},
                                             Field<&VariableDef::description>{"description"});
};

template <>
struct Schema<ParameterDef> {
  static constexpr std::string_view kExpectation = "struct ParameterDef";
  static constexpr std::string_view kLength = "struct ParameterDef with 5 elements";
  static constexpr auto kFields =
      std::tuple(Field<&ParameterDef::type>{"type"}, Field<&ParameterDef::default_value>{"default"},
                 Field<&ParameterDef::unit>{"unit"}, Field<&ParameterDef::range>{"range"},
                 Field<&ParameterDef::description>{"description"});
};

template <>
struct Schema<Formulas> {
  static constexpr std::string_view kExpectation = "struct Formulas";
  static constexpr std::string_view kLength = "struct Formulas with 2 elements";
  static constexpr auto kFields = std::tuple(Field<&Formulas::deterministic>{"deterministic"},
                                             Field<&Formulas::probabilistic>{"probabilistic"});
};

// The noise entry has no array form and keeps its other keys; its reader is its own.
template <>
struct Schema<NoiseDef> {
  static constexpr std::string_view kExpectation = "struct NoiseDef";
};

template <>
struct Schema<NoiseFitDef> {
  static constexpr std::string_view kExpectation = "struct NoiseFitDef";
  static constexpr std::string_view kLength = "struct NoiseFitDef with 4 elements";
  static constexpr auto kFields =
      std::tuple(Field<&NoiseFitDef::algorithm>{"algorithm"}, Field<&NoiseFitDef::k>{"k", kCount32},
                 Field<&NoiseFitDef::max_iters>{"max_iters", kCount32},
                 Field<&NoiseFitDef::interaction>{"interaction"});
};

template <>
struct Schema<VerificationConfig> {
  static constexpr std::string_view kExpectation = "struct VerificationConfig";
  static constexpr std::string_view kLength = "";
  static constexpr auto kFields =
      std::tuple(Field<&VerificationConfig::smc>{"smc"}, Field<&VerificationConfig::sprt>{"sprt"},
                 Field<&VerificationConfig::ams>{"ams"});
};

template <>
struct Schema<SmcSettings> {
  static constexpr std::string_view kExpectation = "struct SmcSettings";
  static constexpr std::string_view kLength = "struct SmcSettings with 2 elements";
  static constexpr auto kFields =
      std::tuple(Field<&SmcSettings::confidence>{"confidence"},
                 Field<&SmcSettings::sample_budget>{"sample_budget", kCount64});
};

template <>
struct Schema<SprtSettings> {
  static constexpr std::string_view kExpectation = "struct SprtSettings";
  static constexpr std::string_view kLength = "struct SprtSettings with 5 elements";
  static constexpr auto kFields =
      std::tuple(Field<&SprtSettings::p0>{"p0"}, Field<&SprtSettings::p1>{"p1"},
                 Field<&SprtSettings::alpha>{"alpha"}, Field<&SprtSettings::beta>{"beta"},
                 Field<&SprtSettings::max_samples>{"max_samples", kPointerCount});
};

template <>
struct Schema<AmsSettings> {
  static constexpr std::string_view kExpectation = "struct AmsSettings";
  static constexpr std::string_view kLength = "struct AmsSettings with 2 elements";
  static constexpr auto kFields =
      std::tuple(Field<&AmsSettings::num_particles>{"num_particles", kPointerCount},
                 Field<&AmsSettings::max_steps>{"max_steps", kPointerCount});
};

template <>
struct Schema<VariantDef> {
  static constexpr std::string_view kExpectation = "struct VariantDef";
  static constexpr std::string_view kLength = "";
  static constexpr auto kFields = std::tuple(
      Field<&VariantDef::description>{"description"}, Field<&VariantDef::formulas>{"formulas"},
      Field<&VariantDef::parameters>{"parameters"}, Field<&VariantDef::noise>{"noise"});
};

template <>
struct Schema<VariantFormulas> {
  static constexpr std::string_view kExpectation = "struct VariantFormulas";
  static constexpr std::string_view kLength = "";
  static constexpr auto kFields =
      std::tuple(Field<&VariantFormulas::deterministic>{"deterministic"},
                 Field<&VariantFormulas::probabilistic>{"probabilistic"});
};

template <>
struct Schema<VariantParamOverride> {
  static constexpr std::string_view kExpectation = "struct VariantParamOverride";
  static constexpr std::string_view kLength = "struct VariantParamOverride with 1 element";
  static constexpr auto kFields =
      std::tuple(Field<&VariantParamOverride::default_value>{"default"});
};

}  // namespace tolvar::template_schema
