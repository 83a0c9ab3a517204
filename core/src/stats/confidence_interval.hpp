#pragma once
// Interval estimates of a success probability from k successes in n trials.
#include <cstdint>
#include <string>

#include "probability/settings.hpp"  // IntervalMethod

namespace tolvar {

// `level` is kept exactly as requested, also when it was out of range.
struct ConfidenceInterval {
  double lower;
  double upper;
  double level;
};

// Never fails: a level outside (0, 1) (NaN included) or zero trials give [0, 1]. A success
// count above the trial count counts as the trial count, except that the Clopper-Pearson and
// Jeffreys end rules look at the count as passed.
ConfidenceInterval binomial_interval(IntervalMethod method, std::uint64_t successes,
                                     std::uint64_t trials, double level);
ConfidenceInterval clopper_pearson_bounds(std::uint64_t successes, std::uint64_t trials,
                                          double level);
ConfidenceInterval jeffreys_bounds(std::uint64_t successes, std::uint64_t trials, double level);

// "ConfidenceInterval(lower=0, upper=1, level=0.95)", numbers in the message number text.
std::string confidence_interval_text(const ConfidenceInterval& interval);

}  // namespace tolvar
