#pragma once
// Dense affine forms over the controller's decision vector (its flat input sequence): a state
// at a sample as an affine function of the inputs, and predicate terms built from such states.
// A form counts as constant when every coefficient equals 0 (a NaN coefficient does not), so
// x - x is constant here, unlike in the sparse forms.
#include <optional>
#include <vector>

namespace tolvar {

struct DenseAffine {
  std::vector<double> coefficients;  // one per coordinate k*m + l of the decision vector
  double constant = 0;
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

}  // namespace tolvar
