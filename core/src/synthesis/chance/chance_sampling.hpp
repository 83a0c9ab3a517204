#pragma once
// The sampling loop of chance constraints: one trajectory of a stochastic system per sample,
// spread over the worker pool, and whether the formula held on each. Sample i draws from the
// generator of seed + i (wrapping on 64 bits), so every outcome, and so every count, depends on
// the arguments alone and not on the number of threads or the order the ranges ran in.
#include <cstdint>

#include "formula/formula.hpp"
#include "stochastic/stochastic_system.hpp"
#include "util/result.hpp"
#include "util/sample_values.hpp"

namespace tolvar {

// Outcome i is 1 when the discrete robustness of `spec` at the first sample of trajectory i is
// at least 0 (NaN is no success), else 0. When samples fail, the error of the lowest failing
// one is returned, whatever the threads. A sample count whose outcomes cannot be held, or a
// horizon whose trajectories, one per thread at once, cannot, throws MemoryRefused before any
// sample is drawn.
Result<SampleValues<std::uint64_t>> simulate_chance_samples(const FormulaNode& spec,
                                                            const StochasticSystem& system,
                                                            std::uint64_t seed,
                                                            std::uint64_t samples);

}  // namespace tolvar
