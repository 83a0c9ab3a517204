#pragma once
// Affine forms over the controller's decision vector: a state at a sample as an affine function
// of the flat input sequence, and predicate terms built from such states. A form counts as
// constant when every coefficient equals 0 (a NaN coefficient does not), so x - x is constant
// here, unlike in the sparse forms of the mixed-integer backend.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "expr/expr.hpp"

namespace tolvar {

struct DenseAffine {
  std::vector<double> coefficients;  // one per coordinate k*m + l of the decision vector
  double constant = 0;
};

// The states of a linear model as forms over its inputs: states[k][i] is state i at sample k,
// for samples 0 .. horizon, one form per state name in the model's order.
struct ConvexContext {
  std::vector<std::vector<DenseAffine>> states;
  std::vector<std::string> names;
  double dt = 0;
  std::uint64_t horizon = 0;
};

bool is_constant_form(const DenseAffine& form);

// Coefficients over the shorter of the two lengths.
DenseAffine add_dense_affine(const DenseAffine& a, const DenseAffine& b);
DenseAffine subtract_dense_affine(const DenseAffine& a, const DenseAffine& b);
// None when both have a nonzero coefficient; the left one is tested first, so of two constant
// forms the left supplies the factor.
std::optional<DenseAffine> mul_dense_affine(const DenseAffine& left, const DenseAffine& right);
DenseAffine scale_dense_affine(const DenseAffine& form, double factor);
// None for a non-constant divisor or one whose constant is 0; otherwise scaled by 1 / constant.
std::optional<DenseAffine> div_dense_affine(const DenseAffine& a, const DenseAffine& divisor);

// The term at sample k (at most the context's horizon) as a form, or none when it is not
// affine in the inputs: a call, a remainder, a power, a product of two non-constant forms, a
// division by a non-constant form or by 0, or a signal that is not a state (a repeated name
// reads its later state, as a rollout does).
std::optional<DenseAffine> dense_affine_of_term(const ConvexContext& context, const ExprNode& term,
                                                std::size_t k);

}  // namespace tolvar
