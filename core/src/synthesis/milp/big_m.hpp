#pragma once
// The big-M constant of the minimum and maximum encodings: it must exceed the distance between
// any two robustness values the encoded formula can take, so that an unselected operand never
// constrains the result.
#include <vector>

#include "formula/formula.hpp"
#include "synthesis/model/bounds.hpp"
#include "synthesis/model/linear_model.hpp"
#include "util/result.hpp"

namespace tolvar {

// For each state, a bound on its magnitude over samples 0 .. horizon, by interval propagation
// from |x0| through |A| and |B| with the larger magnitude of each input's bounds.
std::vector<double> reachable_state_spans(const LinearModel& model, const Bounds& box);

// 4 g + 1, at least 1, where g bounds |lhs - rhs| of every affine predicate of the formula (also
// those under past operators and P); 1 without one. An infinite constant fails (context "MILP
// synthesis").
Result<double> big_m_constant(const LinearModel& model, const FormulaNode& spec, const Bounds& box);

}  // namespace tolvar
