#pragma once
// Smooth robustness: the discrete robustness of a formula with every minimum and maximum (the
// connectives, the windows, until and since) replaced by the soft ones of a SoftKind, so that
// searches can follow its gradient. Every node yields one value per sample of the trace.
#include <functional>
#include <span>
#include <vector>

#include "formula/formula.hpp"
#include "signal/trace.hpp"
#include "synthesis/settings.hpp"
#include "util/result.hpp"

namespace tolvar {

// One value per time, or the first error in evaluation order (operands depth-first, left before
// right; within a predicate sample by sample, lhs before rhs); `P` anywhere it is reached is
// refused. The temperature is not checked here: callers check it first (check_temperature).
Result<std::vector<double>> smooth_robustness_signal(const FormulaNode& formula,
                                                     std::span<const double> times,
                                                     const SignalMap& signals, SoftKind kind,
                                                     double temperature);

// The same, handing every node's signal to `visit` as soon as it is computed (an operand's
// before its parent's), for a caller that keeps some of them.
using SmoothSignalVisitor = std::function<void(const FormulaNode&, std::span<const double>)>;
Result<std::vector<double>> smooth_robustness_signal(const FormulaNode& formula,
                                                     std::span<const double> times,
                                                     const SignalMap& signals, SoftKind kind,
                                                     double temperature,
                                                     const SmoothSignalVisitor& visit);

// The value at the first sample; an empty trace is refused.
Result<double> smooth_robustness_value(const FormulaNode& formula, const Trace& trace,
                                       SoftKind kind, double temperature);

}  // namespace tolvar
