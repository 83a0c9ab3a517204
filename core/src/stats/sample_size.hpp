#pragma once
// Sample counts that make a sampled estimate as precise as asked. Both check their arguments
// in order and report EngineError::InvalidConfig; a count of 2^64 or more saturates.
#include <cstdint>

#include "util/result.hpp"

namespace tolvar {

// ceil(z^2 / (4 epsilon^2)) with z the critical value at `level`: the trials after which the
// Wilson interval's half-width is at most epsilon.
Result<std::uint64_t> wilson_samples(double epsilon, double level);

// ceil(ln(2 / delta) / (2 epsilon^2)): the trials after which the estimate is within epsilon
// with probability at least 1 - delta.
Result<std::uint64_t> chernoff_hoeffding_samples(double epsilon, double delta);

}  // namespace tolvar
