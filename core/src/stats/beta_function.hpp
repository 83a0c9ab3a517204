#pragma once
// The regularised incomplete beta function I_x(a, b), the kernels it is made of, and its
// inverse in x. Fixed methods with fixed step counts, so every caller gets the same digits
// for the same arguments; none of them allocates or reports errors.

namespace tolvar {

// ln Gamma(z) by the Lanczos approximation (g = 7, nine coefficients), for z >= 0.5; there is
// no reflection for smaller z.
double ln_gamma(double z);

// The continued fraction of I_x(a, b) by the modified Lentz method: at most 199 passes, ending
// early once a pass changes the value by less than 1e-14 in relative terms.
double beta_continued_fraction(double a, double b, double x);

// I_x(a, b): 0 for x <= 0, 1 for x >= 1; the continued fraction on the side of the mean where
// it converges fast.
double regularized_incomplete_beta(double a, double b, double x);

// x in [0, 1] with I_x(a, b) = q, by exactly 100 halvings of [0, 1]: 0 for q <= 0, 1 for q >= 1.
double beta_quantile(double q, double a, double b);

}  // namespace tolvar
