#pragma once
// The controller's first planner: when the model is affine and the formula a conjunction of affine
// inequalities over the predicted states, the best plan is the solution of one quadratic program
// that maximises a robustness margin t bounded above by every inequality, with a small quadratic
// cost on the inputs. It reads no clock and no warm start.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "formula/formula.hpp"
#include "synthesis/convex/convex_encoding.hpp"
#include "synthesis/model/bounds.hpp"
#include "synthesis/model/linear_model.hpp"

namespace tolvar {

// The predicted states for samples 0 .. horizon as forms over the flat input sequence: sample 0
// is `state` (missing components 0, extra ones ignored), sample k + 1 is A x_k + B u_k.
ConvexContext predict_affine_states(const LinearModel& model, std::span<const double> state);

// The weight of the margin: max(100, 2 S), S being the largest magnitude any row can reach over
// the box (|constant| + sum of max(|lower|, |upper|) |coefficient| over the first `dimension`
// coordinates; a row whose sum is NaN is skipped), or 100 when S is infinite. A weight at least
// twice every row's reach makes the margin, not the input cost, decide the optimum.
double margin_weight(std::span<const ConvexConstraint> rows, const Bounds& box,
                     std::size_t dimension);

// The clamped plan, or none when this planner does not apply: the model is not affine, the box is
// not horizon x m wide, the formula is outside the fragment, or the quadratic program fails. The
// plan is returned whether or not its margin is positive.
std::optional<std::vector<double>> plan_convex(const SynthesisModel& model, const FormulaNode& spec,
                                               const Bounds& box, std::span<const double> state);

}  // namespace tolvar
