/*
 * Translates between a model's variant alternative and the positional parameter slots that the
 * JSON writer and reader share. parameters_of visits the alternative and puts each value at the
 * index of its field in kKinds, so floats[i] lines up with field i. build_from goes the other way:
 * it switches on the kind, hands the same positions to the matching make_ function and returns
 * that Result unchanged. The two functions and the kKinds table must agree on positions, or writer
 * and reader disagree.
 */
#include "noise/noise_json_schema.hpp"

#include <type_traits>

#include "noise/noise_checks.hpp"

namespace tolvar::noise_json {

ParametersView parameters_of(const NoiseModel& model) {
  // The view's spans borrow from the model, so they stay valid only while the model does.
  ParametersView p;
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, noise::Dirac>) {
          p.floats = {k.value};
        } else if constexpr (std::is_same_v<K, noise::Gaussian>) {
          p.floats = {k.mean, k.std_dev};
        } else if constexpr (std::is_same_v<K, noise::Uniform>) {
          p.floats = {k.low, k.high};
        } else if constexpr (std::is_same_v<K, noise::LogNormal>) {
          p.floats = {k.mu, k.sigma};
        } else if constexpr (std::is_same_v<K, noise::Exponential> ||
                             std::is_same_v<K, noise::Poisson>) {
          p.floats = {k.lambda};
        } else if constexpr (std::is_same_v<K, noise::Gamma> || std::is_same_v<K, noise::Weibull>) {
          p.floats = {k.shape, k.scale};
        } else if constexpr (std::is_same_v<K, noise::Beta>) {
          p.floats = {k.alpha, k.beta};
        } else if constexpr (std::is_same_v<K, noise::Rayleigh>) {
          p.floats = {k.scale};
        } else if constexpr (std::is_same_v<K, noise::Gumbel> || std::is_same_v<K, noise::Cauchy>) {
          p.floats = {k.location, k.scale};
        } else if constexpr (std::is_same_v<K, noise::StudentT>) {
          p.floats = {k.df, k.location, k.scale};
        } else if constexpr (std::is_same_v<K, noise::TruncatedNormal>) {
          p.floats = {k.mean, k.std_dev, k.lower, k.upper};
        } else if constexpr (std::is_same_v<K, noise::Binomial>) {
          p.count = k.n;
          // Binomial's n is field 0, a Count, so floats[0] only fills the gap and p goes to
          // floats[1], its field position, where build_from reads it.
          p.floats = {0.0, k.p};
        } else if constexpr (std::is_same_v<K, noise::Bootstrap>) {
          p.numbers = k.residuals;
        } else {
          // Mixture is the last alternative, so a new alternative without its own branch fails to
          // compile here instead of being read as a mixture.
          static_assert(std::is_same_v<K, noise::Mixture>);
          p.numbers = k.weights;
          // total is field 1 of Mixture, so it takes floats[1] behind a filler 0.0; the weights
          // and components fill the array slots.
          p.floats = {0.0, k.total};
          p.models = k.components.items();
        }
      },
      model.kind);
  return p;
}

// f is read by field position, so the caller must have put each Float field at its schema index;
// slots left unfilled stay 0 from the value-initialised array.
Result<NoiseModel> build_from(NoiseKind kind, ReadParameters p) {
  const auto& f = p.floats;
  switch (kind) {
    case NoiseKind::Dirac:
      return make_dirac(f[0]);
    case NoiseKind::Gaussian:
      return make_gaussian(f[0], f[1]);
    case NoiseKind::Uniform:
      return make_uniform(f[0], f[1]);
    case NoiseKind::LogNormal:
      return make_log_normal(f[0], f[1]);
    case NoiseKind::Exponential:
      return make_exponential(f[0]);
    case NoiseKind::Gamma:
      return make_gamma(f[0], f[1]);
    case NoiseKind::Beta:
      return make_beta(f[0], f[1]);
    case NoiseKind::Weibull:
      return make_weibull(f[0], f[1]);
    case NoiseKind::Rayleigh:
      return make_rayleigh(f[0]);
    case NoiseKind::Gumbel:
      return make_gumbel(f[0], f[1]);
    case NoiseKind::Cauchy:
      return make_cauchy(f[0], f[1]);
    case NoiseKind::StudentT:
      return make_student_t(f[0], f[1], f[2]);
    case NoiseKind::TruncatedNormal:
      return make_truncated_normal(f[0], f[1], f[2], f[3]);
    case NoiseKind::Poisson:
      return make_poisson(f[0]);
    case NoiseKind::Binomial:
      return make_binomial(p.count, f[1]);
    case NoiseKind::Bootstrap:
      return make_bootstrap(std::move(p.numbers));
    case NoiseKind::Mixture:
      // The floats[1] read for total is not passed on; only the weights and components reach
      // make_mixture.
      return make_mixture(std::move(p.numbers), std::move(p.models));
  }
  return make_dirac(f[0]);  // not reached: every kind is handled above
}

}  // namespace tolvar::noise_json
