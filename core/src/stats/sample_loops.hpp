#pragma once
// The per-sample work of every sampling-based check, and the loops that spread it over the
// worker pool. Sample i lifts the trace with the generator of seed + i (wrapping on 64 bits) and
// evaluates the discrete robustness of phi, the formula inside P, on that realisation; it
// succeeds when the robustness is at least 0 (NaN is no success). Results depend on nothing but
// the arguments: not on the number of threads, nor on the order tasks run in; a failing run
// reports the error of its lowest failing sample (util/sample_loop.hpp).
#include <cstdint>

#include "formula/formula.hpp"
#include "noise/lifting.hpp"
#include "signal/trace.hpp"
#include "util/result.hpp"
#include "util/sample_values.hpp"

namespace tolvar {

inline bool is_success(double robustness) { return robustness >= 0.0; }

// The formula inside P, or EngineError::NotProbabilistic.
Result<const FormulaNode*> probabilistic_body(const FormulaNode& formula);

// One sample: `scratch` is a copy of `trace`, reused from sample to sample.
Result<double> lifted_robustness(const FormulaNode& phi, const Trace& trace,
                                 const LiftingRegistry& registry, std::uint64_t sample_seed,
                                 Trace& scratch);

// k of samples 0 .. n - 1, or the error of the lowest failing sample.
Result<std::uint64_t> count_successes(const FormulaNode& phi, const Trace& trace,
                                      const LiftingRegistry& registry, std::uint64_t seed,
                                      std::uint64_t n);

// The robustness of samples 0 .. n - 1 in sample order, or the error of the lowest failing
// sample. Too many samples for memory throw MemoryRefused before any sample is drawn.
Result<SampleValues<double>> sample_robustness_values(const FormulaNode& phi, const Trace& trace,
                                                      const LiftingRegistry& registry,
                                                      std::uint64_t seed, std::uint64_t n);

}  // namespace tolvar
