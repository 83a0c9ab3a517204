#pragma once
// The controller's predicate terms as dense affine forms over its decision vector, read from
// the states of its linear model at one sample.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "expr/expr.hpp"
#include "synthesis/affine/dense_affine.hpp"

namespace tolvar {

// The states of a linear model as forms over its inputs: states[k][i] is state i at sample k,
// for samples 0 .. horizon, one form per state name in the model's order.
struct ConvexContext {
  std::vector<std::vector<DenseAffine>> states;
  std::vector<std::string> names;
  double dt = 0;
  std::uint64_t horizon = 0;
};

// The term at sample k (at most the context's horizon) as a form, or none when it is not
// affine in the inputs: a call, a remainder, a power, a product of two non-constant forms, a
// division by a non-constant form or by 0, or a signal that is not a state (a repeated name
// reads its later state, as a rollout does).
std::optional<DenseAffine> dense_affine_of_term(const ConvexContext& context, const ExprNode& term,
                                                std::size_t k);

}  // namespace tolvar
