#pragma once
// The noise a customised template declares: the template's noise table with the selected
// variant's entries replacing or adding whole entries, each turned into a checked noise model
// and the way its draws combine with a reading. A lifting registry takes these entries as they
// are.
#include <string>
#include <vector>

#include "noise/lifting.hpp"
#include "noise/noise_model.hpp"
#include "spec_builder/builder_replay.hpp"
#include "util/result.hpp"

namespace tolvar {

struct TemplateNoiseEntry {
  std::string signal;
  NoiseModel model;
  bool multiplicative = false;  // the draw multiplies the reading instead of adding to it
};

// Entries in byte order of the signal names. Model and interaction names match once
// lower-cased by Unicode's mapping, and messages show them lower-cased; a family reads its
// parameters by name, each of which must be a number when present (an absent optional one takes
// its default). The first faulty entry ends the build.
// A template without a noise table declares no noise, whatever its variant says.
Result<std::vector<TemplateNoiseEntry>> template_noise(const ResolvedBuilder& resolved);

// Replay and noise in one: a registry holding every entry of the customised template.
Result<LiftingRegistry> build_template_registry(const SpecBuilderState& builder);

}  // namespace tolvar
