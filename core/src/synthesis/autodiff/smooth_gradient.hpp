#pragma once
// The exact gradient of the LogSumExp smooth robustness with respect to every value of every
// signal, by one reverse (adjoint) pass over the formula. Times and the temperature are
// constants; until and since are not differentiated here (the finite-difference gradient of
// synthesis/objective.hpp covers them), nor is the mean kind.
#include <span>
#include <vector>

#include "formula/formula.hpp"
#include "signal/trace.hpp"
#include "synthesis/settings.hpp"
#include "util/limits.hpp"
#include "util/result.hpp"

namespace tolvar {

// One derivative per sample for each signal name.
using SignalGradients = SignalMap;

// Adds into `gradients` the derivative of sum_i adjoint_i * rho_i, rho being the LogSumExp smooth
// robustness signal of `formula` over the times and signals, with respect to each value of each
// signal that `gradients` holds (one vector per signal, as long as the times; it gains or loses
// no entry). Returns rho. `Until` or `Since` anywhere in the formula is refused before anything
// is added ("unsupported"); otherwise errors are those of the smooth robustness, and additions
// made before one stay. Samples whose adjoint is zero cost nothing past their own node.
//
// The forward signals that the connectives and windows read are kept for the backward pass when
// they fit in `retained_bytes`, and computed again otherwise; the results are the same.
//
// The temperature must pass check_temperature and the times must not be empty.
Result<std::vector<double>> smooth_reverse_pass(
    const FormulaNode& formula, std::span<const double> times, const SignalMap& signals,
    double temperature, std::span<const double> adjoint, SignalGradients& gradients,
    std::size_t retained_bytes = limits::kMaxRetainedSmoothBytes);

struct SmoothValueAndGradient {
  double value = 0;
  SignalGradients gradients;  // every signal of the trace, read by the formula or not
};

// The smooth robustness at the first sample and its derivative with respect to every signal
// value. Refused in this order: an invalid temperature, an empty trace, the mean kind.
Result<SmoothValueAndGradient> smooth_value_and_gradient(const FormulaNode& formula,
                                                         const Trace& trace,
                                                         SmoothSettings settings);

}  // namespace tolvar
