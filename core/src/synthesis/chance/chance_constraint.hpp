#pragma once
// Chance constraints: a formula that must hold with at least a target probability over the
// realisations of a stochastic system. Validation samples the system and compares the lower end
// of the Wilson score interval, not the estimate, with the target (plus a tightening margin), so
// a constraint that holds is a statistically conservative statement.
#include <cstdint>
#include <string>

#include "formula/formula.hpp"
#include "stochastic/stochastic_system.hpp"
#include "util/result.hpp"

namespace tolvar {

struct ChanceConstraint {
  Formula spec;
  double probability = 0;    // in [0, 1]
  double confidence = 0.95;  // checked by validation, not at construction
  double tightening = 0;     // any value
};

// Refuses (context "chance constraint") a probability outside [0, 1] or NaN. A confidence of 0
// or less, or NaN, stands for 0.95; any positive value is kept as given.
Result<ChanceConstraint> make_chance_constraint(Formula spec, double probability, double confidence,
                                                double tightening);

struct ChanceReport {
  double estimate = 0;     // successes / samples
  double lower_bound = 0;  // the Wilson lower bound, at least 0
  std::uint64_t samples = 0;
  bool holds = false;  // lower_bound >= probability + tightening
};

// Checks that samples > 0 and 0 < confidence < 1 (context "chance constraint"), then samples
// trajectories seed, seed + 1, ... on the worker pool. Any sample's error is the result.
Result<ChanceReport> validate_chance_constraint(const ChanceConstraint& constraint,
                                                const StochasticSystem& system,
                                                std::uint64_t samples, std::uint64_t seed);

// "ChanceReport(estimate=1, lower_bound=0.99617..., holds=true)", numbers in the message
// number text; the sample count is not shown.
std::string chance_report_text(const ChanceReport& report);

}  // namespace tolvar
