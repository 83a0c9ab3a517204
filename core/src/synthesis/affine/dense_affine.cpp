/*
 * Arithmetic on dense affine forms. Sums and differences combine coefficient by coefficient
 * through one shared helper. Products, scaling and quotients all rescale one form's coefficients
 * through a second helper, which also sets the new constant. A product or quotient is affine only
 * when a factor or the divisor passes is_constant_form; otherwise the result is none.
 */
#include "synthesis/affine/dense_affine.hpp"

#include <algorithm>
#include <cstddef>

namespace tolvar {

namespace {

template <class Combine>
DenseAffine combine_dense(const DenseAffine& a, const DenseAffine& b, Combine combine) {
  DenseAffine result;
  // Only the common prefix survives: a form with 3 coefficients combined with one of 5 gives 3
  // coefficients.
  const std::size_t n = std::min(a.coefficients.size(), b.coefficients.size());
  result.coefficients.resize(n);
  for (std::size_t j = 0; j < n; ++j)
    result.coefficients[j] = combine(a.coefficients[j], b.coefficients[j]);
  result.constant = combine(a.constant, b.constant);
  return result;
}

DenseAffine scaled_coefficients(const DenseAffine& form, double factor, double constant) {
  DenseAffine result{form.coefficients, constant};
  for (double& w : result.coefficients) w *= factor;
  return result;
}

}  // namespace

bool is_constant_form(const DenseAffine& form) {
  return std::all_of(form.coefficients.begin(), form.coefficients.end(),
                     [](double w) { return w == 0; });
}

DenseAffine add_dense_affine(const DenseAffine& a, const DenseAffine& b) {
  return combine_dense(a, b, [](double x, double y) { return x + y; });
}

DenseAffine subtract_dense_affine(const DenseAffine& a, const DenseAffine& b) {
  return combine_dense(a, b, [](double x, double y) { return x - y; });
}

std::optional<DenseAffine> mul_dense_affine(const DenseAffine& left, const DenseAffine& right) {
  const double constant = left.constant * right.constant;
  // Example: (2 + 3u) * (4 + 0u) keeps the left's coefficients scaled by 4, with constant 2 * 4,
  // giving 8 + 12u.
  if (!is_constant_form(left)) {
    if (!is_constant_form(right)) return std::nullopt;
    return scaled_coefficients(left, right.constant, constant);
  }
  return scaled_coefficients(right, left.constant, constant);
}

DenseAffine scale_dense_affine(const DenseAffine& form, double factor) {
  return scaled_coefficients(form, factor, factor * form.constant);
}

std::optional<DenseAffine> div_dense_affine(const DenseAffine& a, const DenseAffine& divisor) {
  if (!is_constant_form(divisor) || divisor.constant == 0) return std::nullopt;
  return scale_dense_affine(a, 1.0 / divisor.constant);
}

}  // namespace tolvar
