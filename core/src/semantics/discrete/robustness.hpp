#pragma once
// Discrete-time robustness: a formula's robustness at every sample of a trace, windows selecting
// samples by their times.
#include <cstddef>
#include <span>
#include <vector>

#include "formula/formula.hpp"
#include "signal/trace.hpp"
#include "util/result.hpp"

namespace tolvar {

// The robustness at the first sample; only the prefix that the formula's horizon needs is read.
Result<double> discrete_robustness(const FormulaNode& formula, const Trace& trace);

// The robustness at each of the given times (a prefix of a trace's times, any length) as if the
// trace ended at the last of them, or the first error in evaluation order; over a long trace,
// EngineError::stopped() once the call is asked to stop (util/stop_request.hpp).
Result<std::vector<double>> evaluate_discrete(const FormulaNode& formula,
                                              std::span<const double> times,
                                              const SignalMap& signals);

// The largest sample index whose data the robustness at sample i reads (at most n - 1).
std::size_t required_horizon(const FormulaNode& formula, std::size_t i,
                             std::span<const double> times);

}  // namespace tolvar
