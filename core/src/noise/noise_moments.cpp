/*
 * Computes a model's mean and variance in closed form, each optional so that a moment the
 * distribution lacks stays absent. PlainMoments gives one formula per kind. A mixture instead
 * combines its components' moments, so moments_of folds over the model tree components first,
 * summarises each distinct shared model once and hands each mixture its components' results in
 * index order. A component without a mean leaves the whole mixture without either moment.
 */
#include "noise/noise_moments.hpp"

#include <cmath>
#include <span>
#include <vector>

#include "noise/truncated_normal.hpp"
#include "util/tree_walk.hpp"

namespace tolvar {

namespace {

struct Moments {
  std::optional<double> mean, variance;
};

struct PlainMoments {
  Moments operator()(const noise::Dirac& k) { return {k.value, 0.0}; }
  Moments operator()(const noise::Gaussian& k) { return {k.mean, k.std_dev * k.std_dev}; }
  Moments operator()(const noise::Uniform& k) {
    const double width = k.high - k.low;
    return {(k.low + k.high) * 0.5, width * width / 12};
  }
  Moments operator()(const noise::LogNormal& k) {
    const double s2 = k.sigma * k.sigma;
    return {std::exp(0.5 * k.sigma * k.sigma + k.mu), std::exp(s2 + 2 * k.mu) * (std::exp(s2) - 1)};
  }
  Moments operator()(const noise::Exponential& k) {
    return {1 / k.lambda, 1 / (k.lambda * k.lambda)};
  }
  Moments operator()(const noise::Gamma& k) {
    return {k.shape * k.scale, k.shape * k.scale * k.scale};
  }
  Moments operator()(const noise::Beta& k) {
    const double sum = k.alpha + k.beta;
    const double product = k.alpha * k.beta, denominator = sum * sum * (sum + 1);
    // Fast path when the sum is finite and neither the product nor the denominator overflowed,
    // underflowed or reached zero.
    if (std::isfinite(sum) && std::isnormal(product) && std::isnormal(denominator))
      return {k.alpha / sum, product / denominator};
    // Where the products overflow or underflow: the shares alpha / sum and beta / sum, from
    // halved shapes when the sum itself overflows.
    const double scale = std::isfinite(sum) ? 1 : 0.5;
    const double a = k.alpha * scale, b = k.beta * scale, scaled_sum = a + b;
    const double share_a = a / scaled_sum, share_b = b / scaled_sum;
    // Dividing by scaled_sum + scale and multiplying by scale equals dividing by alpha + beta + 1
    // for either scale. For alpha = beta = 1e200 the product overflows, scale is 1, both shares
    // are 0.5 and the variance is 0.25 / (2e200 + 1), about 1.25e-201.
    return {share_a, share_a * share_b / (scaled_sum + scale) * scale};
  }
  Moments operator()(const noise::Weibull& k) {
    const double g1 = std::tgamma(1 + 1 / k.shape), g2 = std::tgamma(1 + 2 / k.shape);
    return {g1 * k.scale, (g2 - g1 * g1) * (k.scale * k.scale)};
  }
  Moments operator()(const noise::Rayleigh& k) {
    return {1.2533141373155001 * k.scale, 0.42920367320510344 * k.scale * k.scale};
  }
  Moments operator()(const noise::Gumbel& k) {
    return {k.location + 0.5772156649015329 * k.scale, 1.6449340668482264 * k.scale * k.scale};
  }
  Moments operator()(const noise::Cauchy&) { return {}; }
  Moments operator()(const noise::StudentT& k) {
    Moments m;
    if (k.df > 1) m.mean = k.location;
    if (k.df > 2) m.variance = k.scale * k.scale * k.df / (k.df - 2);
    return m;
  }
  Moments operator()(const noise::TruncatedNormal& k) {
    const MeanAndVariance m = truncated_normal_moments(k);
    return {m.mean, m.variance};
  }
  Moments operator()(const noise::Poisson& k) { return {k.lambda, k.lambda}; }
  Moments operator()(const noise::Binomial& k) {
    const double n = static_cast<double>(k.n);
    return {n * k.p, n * k.p * (1 - k.p)};
  }
  // Population moments, dividing by the count: residuals {1, 3} give mean 2 and variance 1.
  Moments operator()(const noise::Bootstrap& k) {
    const double count = static_cast<double>(k.residuals.size());
    double sum = 0;
    for (double r : k.residuals) sum += r;
    const double mean = sum / count;
    double squares = 0;
    for (double r : k.residuals) squares += (r - mean) * (r - mean);
    return {mean, squares / count};
  }
  // moments_of never sends a mixture here, since it routes mixtures to mixture_moments; the
  // overload only lets std::visit cover every alternative.
  Moments operator()(const noise::Mixture&) { return {}; }  // from the components' moments
};

// The moments of the normalised mixture, from its components' moments in index order.
Moments mixture_moments(const noise::Mixture& mixture, const Moments* components) {
  // Only indices present in both vectors contribute.
  const std::size_t n = std::min(mixture.weights.size(), mixture.components.size());
  Moments result;
  double mean = 0, second = 0;
  bool all_means = true, all_variances = true;
  for (std::size_t j = 0; j < n; ++j) {
    const Moments& c = components[j];
    // Without a component mean neither moment is defined, so the loop stops. A missing variance
    // alone still lets the mean be summed.
    if (!c.mean) {
      all_means = false;
      break;
    }
    const double share = mixture.weights[j] / mixture.total;
    mean += share * *c.mean;
    if (c.variance) {
      second += share * (*c.mean * *c.mean + *c.variance);
    } else {
      all_variances = false;
    }
  }
  if (all_means) result.mean = mean;
  // The variance is E[X²] minus the squared mean. Weights 1 and 1 (total 2) over components with
  // means 0 and 2 and variance 1 each give mean 1, second 3 and variance 2.
  if (all_means && all_variances) result.variance = second - mean * mean;
  return result;
}

// Every model's moments, components before their mixture. Copies of a model share their
// components, so a mixture built from itself over and over has exponentially many paths but few
// distinct models: each distinct one is summarised once.
Moments moments_of(const NoiseModel& model) {
  // Reused across mixtures so that their component moments can be passed as one contiguous array.
  std::vector<Moments> operands;
  return fold_distinct_post_order<Moments>(
      model, noise_components,
      [&operands](const NoiseModel& m, std::span<OperandValue<Moments>> components) {
        const auto* mixture = std::get_if<noise::Mixture>(&m.kind);
        if (!mixture) return std::visit(PlainMoments{}, m.kind);
        operands.clear();
        for (const auto& c : components) operands.push_back(c.value);
        return mixture_moments(*mixture, operands.data());
      });
}

}  // namespace

// Each call runs the whole fold, so asking for both moments walks the model twice.
std::optional<double> noise_mean(const NoiseModel& model) { return moments_of(model).mean; }
std::optional<double> noise_variance(const NoiseModel& model) { return moments_of(model).variance; }

}  // namespace tolvar
