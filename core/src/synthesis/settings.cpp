/*
 * Checks a smooth-robustness temperature: it must be positive and finite, since NaN and infinity
 * fail the comparisons; a bad value is refused as an invalid configuration naming it.
 */
#include "synthesis/settings.hpp"

#include <limits>

#include "util/number_text.hpp"

namespace tolvar {

bool valid_temperature(double temperature) {
  return temperature > 0 && temperature <= std::numeric_limits<double>::max();
}

Status check_temperature(double temperature) {
  if (valid_temperature(temperature)) return {};
  return fail(EngineError::invalid_config(
      "temperature must be finite and positive, got " + number_text(temperature),
      "smooth robustness"));
}

}  // namespace tolvar
