/*
 * Checks the sampling settings before a statistical check runs, and reports the first broken rule
 * as an invalid-configuration error.
 */
#include "probability/settings.hpp"

#include "util/number_text.hpp"

namespace tolvar {

namespace {

constexpr const char* kSubject = "statistical model checking";

}  // namespace

Status check_smc_config(const SmcConfig& config) {
  if (config.samples == 0)
    return fail(EngineError::invalid_config(
        "samples must be at least 1; a verdict from zero draws has no evidence behind it",
        kSubject));
  // The negated conjunction also rejects NaN, which fails both comparisons; 0 and 1 themselves
  // fail as well.
  if (!(config.confidence > 0 && config.confidence < 1))
    return fail(EngineError::invalid_config(
        "confidence " + number_text(config.confidence) +
            " must lie between 0 and 1, exclusive; for a 95% interval use 0.95",
        kSubject));
  return {};
}

}  // namespace tolvar
