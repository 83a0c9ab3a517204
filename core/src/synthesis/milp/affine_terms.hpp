#pragma once
// The mixed-integer backend's predicate terms as affine forms: over signal names, to test a
// formula for the backend and to bound its predicates for the big-M constant, and over the
// program's variables, to encode a predicate at one sample.
#include <cstdint>
#include <optional>

#include "expr/expr.hpp"
#include "synthesis/affine/sparse_affine.hpp"
#include "synthesis/milp/milp_problem.hpp"
#include "util/result.hpp"

namespace tolvar {

// The term as a form over signal names, or none for a call, a remainder, a power, a product of
// two non-constant forms or a division by a non-constant form or by 0. Each distinct subterm is
// converted once.
std::optional<NamedAffine> named_affine_of_term(const ExprNode& term);

// The term at sample `step` as a form over the program's variables: a signal is the variable
// of the state of that name (the last state of that name, as in a rollout). Refuses
// (Unsupported) a signal that is not a state and every term that is not affine; a quotient is
// the dividend scaled by the reciprocal of a nonzero constant divisor.
Result<IndexAffine> index_affine_of_term(const MilpProblem& problem, const ExprNode& term,
                                         std::uint64_t step);

}  // namespace tolvar
