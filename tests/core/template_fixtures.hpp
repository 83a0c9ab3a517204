/*
 * Supplies one template written three ways, as TOML, JSON and YAML raw strings, and three helpers
 * that read a text and turn the result into "ok" or the reader's error message, so that tables of
 * cases can compare plain strings. The three texts use forms that differ by format but are
 * expected to read to equal records, as the format test checks: JSON writes some records as
 * positional arrays, and YAML uses `+4`, `0x3` and an empty `plain:` key. The TOML and YAML errors
 * expose `message` as a data member, while the JSON error exposes it through a method call.
 */
#pragma once
// One template written in each of the three formats, and the outcome of reading a text as a
// message (or "ok") for tables of cases.
#include <string>
#include <string_view>

#include "spec_builder/template_readers.hpp"

namespace tolvar::template_fixtures {

inline std::string toml_outcome(std::string_view text) {
  auto read = parse_toml_template(text);
  return read ? "ok" : read.error().message;
}
// JSON messages end with " at line L column C", so a caller that compares them with messages
// shared across formats cuts them to the expected length first.
inline std::string json_outcome(std::string_view text) {
  auto read = parse_json_template(text);
  return read ? "ok" : read.error().message();
}
inline std::string yaml_outcome(std::string_view text) {
  auto read = parse_yaml_template(text);
  return read ? "ok" : read.error().message;
}

// `noise.level` holds keys beyond model and interaction (mean, std_dev, tags, shape), which are
// kept as untyped values. `variants.narrow` sets nested fields with dotted keys, and the empty
// `[variants.plain]` table reads as a default variant.
inline constexpr std::string_view kLevelBandToml = R"toml(
[metadata]
name = 'Level Band'
domain = 'industrial'
description = 'The level stays inside its band over the horizon.'
references = ['Plant operating manual, section 4']

[variables]
level = { unit = 'm', description = 'Measured level' }

[parameters]
low  = { type = 'float', default = 1.0, unit = 'm', description = 'Lower bound' }
high = { type = 'float', default = 4.0, unit = 'm', range = [1.0, 10.0] }
T    = { type = 'float', default = 60, unit = 'seconds' }
p    = { type = 'float', default = 0.95, range = [0.0, 1.0] }

[formulas]
deterministic = 'always[0, {T}](level > {low} and level < {high})'
probabilistic = 'P >= {p}(always[0, {T}](level > {low} and level < {high}))'

[noise]
level = { model = 'Gaussian', mean = 0, std_dev = 0.02, interaction = 'additive', tags = ['a', true], shape = { k = -3 } }

[noise_fit]
level = { algorithm = 'fit_gaussian', k = 3, interaction = 'additive' }

[verification.smc]
confidence = 0.95
sample_budget = 1000

[verification.sprt]
p0 = 0.9
p1 = 0.95
alpha = 0.05
beta = 0.05
max_samples = 5000

[verification.ams]
num_particles = 1000
max_steps = 10000

[variants.narrow]
description = 'Narrow band.'
parameters.high.default = 2.5
formulas.deterministic = 'always[0, {T}](level < {high})'
noise.level = { model = 'Uniform', interaction = 'multiplicative', low = -1, high = 1 }

[variants.plain]
)toml";

// Positional arrays fill fields in declaration order. `"high"` gives type, default, unit and range
// and leaves description empty, and the integer 4 reads as the float default 4.0. The variant's
// `[2.5]` sets only the first field after type, which is its default, and the `null` in
// `noise_fit` leaves that field empty.
inline constexpr std::string_view kLevelBandJson = R"json({
  "metadata": {
    "name": "Level Band",
    "domain": "industrial",
    "description": "The level stays inside its band over the horizon.",
    "references": ["Plant operating manual, section 4"]
  },
  "variables": {"level": {"unit": "m", "description": "Measured level"}},
  "parameters": {
    "low": {"type": "float", "default": 1.0, "unit": "m", "description": "Lower bound"},
    "high": ["float", 4, "m", [1, 10.0]],
    "T": {"type": "float", "default": 60, "unit": "seconds"},
    "p": {"type": "float", "default": 0.95, "range": [0.0, 1.0]}
  },
  "formulas": {
    "deterministic": "always[0, {T}](level > {low} and level < {high})",
    "probabilistic": "P >= {p}(always[0, {T}](level > {low} and level < {high}))"
  },
  "noise": {"level": {"model": "Gaussian", "mean": 0, "std_dev": 0.02,
                      "interaction": "additive", "tags": ["a", true], "shape": {"k": -3}}},
  "noise_fit": {"level": ["fit_gaussian", 3, null, "additive"]},
  "verification": {
    "smc": [0.95, 1000],
    "sprt": {"p0": 0.9, "p1": 0.95, "alpha": 0.05, "beta": 0.05, "max_samples": 5000},
    "ams": {"num_particles": 1000, "max_steps": 10000}
  },
  "variants": {
    "narrow": {
      "description": "Narrow band.",
      "parameters": {"high": [2.5]},
      "formulas": {"deterministic": "always[0, {T}](level < {high})"},
      "noise": {"level": {"model": "Uniform", "interaction": "multiplicative",
                          "low": -1, "high": 1}}
    },
    "plain": {}
  }
}
)json";

// The `&float_m` anchor is only defined here and is never used as an alias. `+4` and `0x3` must
// read as 4.0 and 3, and `plain:` with no value must equal the empty TOML table.
inline constexpr std::string_view kLevelBandYaml = R"yaml(
metadata:
  name: Level Band
  domain: industrial
  description: The level stays inside its band over the horizon.
  references:
    - Plant operating manual, section 4
variables:
  level: {unit: m, description: Measured level}
parameters:
  low: &float_m {type: float, default: 1.0, unit: m, description: Lower bound}
  high:
    type: float
    default: +4
    unit: m
    range: [1, 10.0]
  T: {type: float, default: 60, unit: seconds}
  p: {type: float, default: 0.95, range: [0.0, 1.0]}
formulas:
  deterministic: 'always[0, {T}](level > {low} and level < {high})'
  probabilistic: "P >= {p}(always[0, {T}](level > {low} and level < {high}))"
noise:
  level:
    model: Gaussian
    mean: 0
    std_dev: 0.02
    interaction: additive
    tags: [a, true]
    shape: {k: -3}
noise_fit:
  level: {algorithm: fit_gaussian, k: 0x3, interaction: additive}
verification:
  smc: {confidence: 0.95, sample_budget: 1000}
  sprt: {p0: 0.9, p1: 0.95, alpha: 0.05, beta: 0.05, max_samples: 5000}
  ams:
    num_particles: 1000
    max_steps: 10000
variants:
  narrow:
    description: Narrow band.
    parameters:
      high: {default: 2.5}
    formulas: {deterministic: 'always[0, {T}](level < {high})'}
    noise:
      level: {model: Uniform, interaction: multiplicative, low: -1, high: 1}
  plain:
)yaml";

}  // namespace tolvar::template_fixtures
