#pragma once
// Wald's sequential probability ratio test over noisy realisations of a trace: sample after
// sample on the calling thread, one log-likelihood-ratio increment each, until the running sum
// crosses a boundary set by the error rates or the budget is spent.
#include <cstdint>

#include "formula/formula.hpp"
#include "noise/lifting.hpp"
#include "probability/settings.hpp"
#include "signal/trace.hpp"
#include "util/result.hpp"

namespace tolvar {

enum class SprtVerdict : std::uint8_t {
  AcceptH0 = 0,
  AcceptH1 = 1,
  Inconclusive = 2,
};

// The settings of a test that passed validate_sprt_config.
struct SprtTest {
  double p0, p1, alpha, beta;
  std::uint64_t max_samples;
  std::uint64_t seed;
};

struct SprtOutcome {
  SprtVerdict verdict;
  std::uint64_t samples;  // the deciding sample included; max_samples when inconclusive
  double log_likelihood;  // the running sum when inconclusive, else 0
};

// p0, p1, alpha and beta in (0, 1), p0 below p1, a budget of at least one sample. The settings
// carry seed 42; the caller puts its own in its place.
Result<SprtTest> validate_sprt_config(double p0, double p1, double alpha, double beta,
                                      std::uint64_t max_samples);

// Only the formula inside P is sampled; the comparison and threshold of P play no part.
Result<SprtOutcome> run_sprt(const FormulaNode& formula, const Trace& trace,
                             const LiftingRegistry& registry, const SprtTest& test);

// The whole request from its settings: validated first, then run with the settings' seed.
Result<SprtOutcome> sprt_check(const FormulaNode& formula, const Trace& trace,
                               const LiftingRegistry& registry, const SprtConfig& config);

}  // namespace tolvar
