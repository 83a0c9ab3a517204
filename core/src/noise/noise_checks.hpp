#pragma once
// The checked constructors: every way of building a noise model from outside values (the
// Python factories, fits, the JSON reader, template noise entries) goes through these, so a
// model that exists always has valid parameters. Each check runs in a fixed order and the first
// failure is reported as EngineError::InvalidNoise with the kind's display name.
#include <cstdint>
#include <vector>

#include "noise/noise_model.hpp"
#include "util/result.hpp"

namespace tolvar {

Result<NoiseModel> make_dirac(double value);
Result<NoiseModel> make_gaussian(double mean, double std_dev);
Result<NoiseModel> make_uniform(double low, double high);
Result<NoiseModel> make_log_normal(double mu, double sigma);
Result<NoiseModel> make_exponential(double lambda);
Result<NoiseModel> make_gamma(double shape, double scale);
Result<NoiseModel> make_beta(double alpha, double beta);
Result<NoiseModel> make_weibull(double shape, double scale);
Result<NoiseModel> make_rayleigh(double scale);
Result<NoiseModel> make_gumbel(double location, double scale);
Result<NoiseModel> make_cauchy(double location, double scale);
Result<NoiseModel> make_student_t(double df, double location, double scale);
Result<NoiseModel> make_truncated_normal(double mean, double std_dev, double lower, double upper);
Result<NoiseModel> make_poisson(double lambda);
Result<NoiseModel> make_binomial(std::uint64_t n, double p);
Result<NoiseModel> make_bootstrap(std::vector<double> residuals);
// `total` is the sum of the weights in index order. A sum that overflows to infinity is
// refused: such a mixture would always draw its last component and have no finite moments.
// Mixtures nested deeper than limits::kMaxNoiseDepth are refused too.
Result<NoiseModel> make_mixture(std::vector<double> weights, std::vector<NoiseModel> components);

}  // namespace tolvar
