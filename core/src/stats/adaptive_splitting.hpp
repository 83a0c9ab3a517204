#pragma once
// Rare-event estimation by adaptive multilevel splitting on the processor. A fixed population
// of simulated trajectories (particles) each carries a violation score; level by level the
// particles with the lowest score are replaced by copies of others, cut where they first passed
// that level and simulated onwards, and the estimate is the product of the surviving fractions.
//
// Results depend on the arguments alone: a master generator seeded from the settings' seed
// gives every particle the seed of its own generator, in a fixed order. Everything runs on the
// calling thread. Each particle keeps one state per step (memory grows with particles times
// horizon); a population that cannot be held fails with MemoryRefused before any simulating.
#include <cstdint>

#include "formula/formula.hpp"
#include "probability/settings.hpp"
#include "stochastic/stochastic_system.hpp"
#include "util/result.hpp"

namespace tolvar {

struct SplittingEstimate {
  double probability;            // 1 - violation_probability
  double violation_probability;  // the splitting estimate
  std::uint64_t simulations;     // step-function calls; initial-state draws are not counted
  bool holds;                    // probability against the bound of P
};

// The formula must be P over a safety-shaped formula whose variables the system has (checked
// after the shape and the particle count). An unbounded `always` from 0 over an atemporal body
// is scored state by state (the largest body score so far); anything else is scored over the
// prefix of the trajectory.
Result<SplittingEstimate> run_adaptive_splitting(const FormulaNode& formula,
                                                 const StochasticSystem& system,
                                                 const RareEventConfig& config);

}  // namespace tolvar
