#pragma once
// The sample check that the parametric fits share.
#include <fmt/format.h>

#include <cmath>
#include <span>

#include "util/number_text.hpp"
#include "util/result.hpp"

namespace tolvar::noise {

// Refuses the first sample, in order, that is NaN or infinite, naming its index and value.
inline Status all_samples_finite(std::span<const double> samples, const char* model) {
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (!std::isfinite(samples[i]))
      return fail(EngineError::fit(
          fmt::format("sample {} is not finite: {}", i, number_text(samples[i])), model));
  return {};
}

}  // namespace tolvar::noise
