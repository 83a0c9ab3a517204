/*
 * Checked constructors for each noise kind. Each builds a list of pass-or-fail checks, all
 * evaluated before any is looked at, and hands them with the parameters to `checked`. That
 * function returns the first failure in list order, so the order of a list alone decides which
 * message is reported when several parameters are bad. Mixtures are checked by hand instead, stop
 * at the first problem, and carry their weight total and a depth one above their deepest
 * component.
 */
#include "noise/noise_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>

#include "util/limits.hpp"
#include "util/number_text.hpp"

namespace tolvar {

namespace {

// A check's message when it fails, nothing when it passes.
using Check = std::optional<std::string>;

Check finite(const char* what, double value) {
  if (std::isfinite(value)) return std::nullopt;
  return fmt::format("{} must be finite, got {}", what, number_text(value));
}

Check positive(const char* what, double value) {
  // Written as !(value <= 0), so a NaN passes here; every caller lists a finite check of the same
  // parameter earlier, and that check reports it.
  if (!(value <= 0)) return std::nullopt;
  return fmt::format("{} must be positive, got {}", what, number_text(value));
}

Check non_negative(const char* what, double value) {
  // Zero passes, so a Gaussian or log-normal with zero spread is accepted, while the truncated
  // normal demands a positive one.
  if (!(value < 0)) return std::nullopt;
  return fmt::format("{} must be non-negative, got {}", what, number_text(value));
}

EngineError invalid(NoiseKind kind, std::string message) {
  return EngineError::invalid_noise(std::move(message), noise_kind_name(kind));
}

// The model when every check passed, else the first failure in the order listed.
Result<NoiseModel> checked(std::initializer_list<Check> checks, NoiseModel::Kind value) {
  // The model is built even when a check failed, because its kind names the kind in the error.
  NoiseModel model(std::move(value));
  for (const Check& check : checks)
    if (check) return fail(invalid(model.noise_kind(), *check));
  return model;
}

}  // namespace

Result<NoiseModel> make_dirac(double value) {
  return checked({finite("value", value)}, noise::Dirac{value});
}

Result<NoiseModel> make_gaussian(double mean, double std_dev) {
  return checked({finite("mean", mean), finite("standard deviation", std_dev),
                  non_negative("standard deviation", std_dev)},
                 noise::Gaussian{mean, std_dev});
}

Result<NoiseModel> make_uniform(double low, double high) {
  Check ordered;
  // Equal bounds pass. A NaN bound makes this comparison false, and the finite check listed first
  // reports it: make_uniform(NaN, 1) reports "lower bound must be finite".
  if (low > high)
    ordered = fmt::format("lower bound {} exceeds upper bound {}", number_text(low),
                          number_text(high));
  return checked({finite("lower bound", low), finite("upper bound", high), ordered},
                 noise::Uniform{low, high});
}

Result<NoiseModel> make_log_normal(double mu, double sigma) {
  return checked({finite("log-mean", mu), finite("log-standard-deviation", sigma),
                  non_negative("log-standard-deviation", sigma)},
                 noise::LogNormal{mu, sigma});
}

Result<NoiseModel> make_exponential(double lambda) {
  return checked({finite("rate", lambda), positive("rate", lambda)}, noise::Exponential{lambda});
}

// Gamma and Beta test both parameters for finiteness before either sign.
Result<NoiseModel> make_gamma(double shape, double scale) {
  // Example: make_gamma(-1, inf) reports the scale as not finite, while make_weibull(-1, inf)
  // reports the shape as not positive.
  return checked({finite("shape", shape), finite("scale", scale), positive("shape", shape),
                  positive("scale", scale)},
                 noise::Gamma{shape, scale});
}

Result<NoiseModel> make_beta(double alpha, double beta) {
  return checked({finite("alpha", alpha), finite("beta", beta), positive("alpha", alpha),
                  positive("beta", beta)},
                 noise::Beta{alpha, beta});
}

// Weibull and StudentT test each parameter completely before the next.
Result<NoiseModel> make_weibull(double shape, double scale) {
  return checked({finite("shape", shape), positive("shape", shape), finite("scale", scale),
                  positive("scale", scale)},
                 noise::Weibull{shape, scale});
}

Result<NoiseModel> make_rayleigh(double scale) {
  return checked({finite("scale", scale), positive("scale", scale)}, noise::Rayleigh{scale});
}

Result<NoiseModel> make_gumbel(double location, double scale) {
  return checked(
      {finite("location", location), finite("scale", scale), positive("scale", scale)},
      noise::Gumbel{location, scale});
}

Result<NoiseModel> make_cauchy(double location, double scale) {
  return checked(
      {finite("location", location), finite("scale", scale), positive("scale", scale)},
      noise::Cauchy{location, scale});
}

Result<NoiseModel> make_student_t(double df, double location, double scale) {
  return checked({finite("degrees of freedom", df), positive("degrees of freedom", df),
                  finite("location", location), finite("scale", scale), positive("scale", scale)},
                 noise::StudentT{df, location, scale});
}

Result<NoiseModel> make_truncated_normal(double mean, double std_dev, double lower,
                                         double upper) {
  Check ordered;
  // Strict, unlike the uniform: equal bounds are refused here.
  if (lower >= upper)
    ordered = fmt::format("lower bound {} must be strictly below upper bound {}",
                          number_text(lower), number_text(upper));
  return checked({finite("mean", mean), finite("standard deviation", std_dev),
                  positive("standard deviation", std_dev), finite("lower bound", lower),
                  finite("upper bound", upper), ordered},
                 noise::TruncatedNormal{mean, std_dev, lower, upper});
}

Result<NoiseModel> make_poisson(double lambda) {
  return checked({finite("rate", lambda), positive("rate", lambda)}, noise::Poisson{lambda});
}

Result<NoiseModel> make_binomial(std::uint64_t n, double p) {
  Check trials, in_range;
  // Listed first, so make_binomial(0, NaN) reports the trial count. A NaN probability fails
  // neither comparison below and is reported by the finite check instead.
  if (n == 0) trials = "number of trials must be positive";
  if (p < 0 || p > 1)
    in_range = fmt::format("success probability must be in [0, 1], got {}", number_text(p));
  return checked({trials, finite("success probability", p), in_range}, noise::Binomial{n, p});
}

Result<NoiseModel> make_bootstrap(std::vector<double> residuals) {
  Check present, all_finite;
  if (residuals.empty()) present = "residuals must be non-empty";
  // Only the first non-finite residual appears in the message. An empty vector finds none, so only
  // `present` can fail.
  auto bad = std::find_if(residuals.begin(), residuals.end(),
                          [](double r) { return !std::isfinite(r); });
  if (bad != residuals.end())
    all_finite = fmt::format("every residual must be finite, found {}", number_text(*bad));
  return checked({present, all_finite}, noise::Bootstrap{std::move(residuals)});
}

Result<NoiseModel> make_mixture(std::vector<double> weights, std::vector<NoiseModel> components) {
  auto refuse = [](std::string message) { return fail(invalid(NoiseKind::Mixture, message)); };
  if (components.empty()) return refuse("a mixture needs at least one component");
  if (weights.size() != components.size())
    return refuse(fmt::format("weights length ({}) must equal components length ({})",
                              weights.size(), components.size()));
  double total = 0.0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    // A NaN weight fails isfinite; the first bad index is reported.
    if (!std::isfinite(weights[i]) || weights[i] < 0)
      return refuse(fmt::format("weight at index {} must be finite and non-negative, got {}", i,
                                number_text(weights[i])));
    total += weights[i];
  }
  // All-zero weights give a total of 0 and are refused.
  if (total <= 0) return refuse("weights must sum to a positive value");
  // Finite weights can still overflow: 1e308 and 1e308 sum to infinity.
  if (std::isinf(total)) return refuse("weights must sum to a finite positive value");
  std::uint32_t deepest = 0;
  // The components are non-empty here, so `deepest` is a real component depth. Components of
  // depths 1 and 2 give a mixture of depth 3.
  for (const NoiseModel& component : components) deepest = std::max(deepest, component.depth());
  if (deepest + 1 > limits::kMaxNoiseDepth)
    return refuse(fmt::format("mixtures nest deeper than the limit of {} levels",
                              limits::kMaxNoiseDepth));
  // The weights are stored as given, not normalised, alongside their total.
  return NoiseModel(
      noise::Mixture{std::move(weights), total, std::move(components), deepest + 1});
}

}  // namespace tolvar
