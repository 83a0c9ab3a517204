#include "noise/sample_noise.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "noise/truncated_normal.hpp"
#include "random/beta.hpp"
#include "random/gamma.hpp"
#include "random/poisson.hpp"
#include "random/uniform.hpp"
#include "random/ziggurat.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

namespace {

constexpr double kSmallestNormal = 0x1p-1022;

// One overload per plain kind; "u" is next_f64, "z" draw_standard_normal, read in the order
// written.
template <class Rng>
struct Draw {
  Rng& rng;

  double operator()(const noise::Dirac& k) { return k.value; }
  double operator()(const noise::Gaussian& k) {
    return draw_standard_normal(rng) * k.std_dev + k.mean;
  }
  double operator()(const noise::Uniform& k) { return k.low + (k.high - k.low) * next_f64(rng); }
  double operator()(const noise::LogNormal& k) {
    return std::exp(draw_standard_normal(rng) * k.sigma + k.mu);
  }
  double operator()(const noise::Exponential& k) { return -std::log(1 - next_f64(rng)) / k.lambda; }
  double operator()(const noise::Gamma& k) { return draw_gamma(rng, k.shape, k.scale); }
  double operator()(const noise::Beta& k) { return draw_beta(rng, k.alpha, k.beta); }
  double operator()(const noise::Weibull& k) {
    return std::pow(-std::log(1 - next_f64(rng)), 1 / k.shape) * k.scale;
  }
  double operator()(const noise::Rayleigh& k) {
    return std::sqrt(-2 * std::log(1 - next_f64(rng))) * k.scale;
  }
  double operator()(const noise::Gumbel& k) {
    const double u = std::max(next_f64(rng), kSmallestNormal);
    return k.location - k.scale * std::log(-std::log(u));
  }
  double operator()(const noise::Cauchy& k) {
    return std::tan(M_PI * (next_f64(rng) - 0.5)) * k.scale + k.location;
  }
  double operator()(const noise::StudentT& k) {
    const double z = draw_standard_normal(rng);
    const double g = draw_gamma(rng, k.df / 2, 2);
    const double s = std::max(std::sqrt(g / k.df), kSmallestNormal);
    return (z * k.scale) / s + k.location;
  }
  double operator()(const noise::TruncatedNormal& k) {
    return truncated_normal_from_uniform(k, next_f64(rng));
  }
  double operator()(const noise::Poisson& k) { return draw_poisson(rng, k.lambda); }
  // One uniform per trial, so a draw of 2^62 trials would never end: it asks before each block
  // of trials whether the call is to stop, and then ends early; the caller asks too and drops
  // it. A draw of one block asks nothing; one of more asks before its first block too, so the
  // draws left after a stop each end at once.
  double operator()(const noise::Binomial& k) {
    const bool long_draw = k.n > kBinomialTrialsBetweenStopAsks;
    std::uint64_t successes = 0;
    for (std::uint64_t done = 0; done < k.n; done += kBinomialTrialsBetweenStopAsks) {
      if (long_draw && stop_requested()) break;
      const std::uint64_t block = std::min(kBinomialTrialsBetweenStopAsks, k.n - done);
      for (std::uint64_t i = 0; i < block; ++i) successes += next_f64(rng) < k.p ? 1 : 0;
    }
    return static_cast<double>(successes);
  }
  double operator()(const noise::Bootstrap& k) {
    return k.residuals[uniform_index(rng, k.residuals.size())];
  }
};

// The component one uniform picks: the first whose running sum of weights reaches u * total;
// the last one when rounding leaves the sum just short.
template <class Rng>
const NoiseModel& choose_component(const noise::Mixture& mixture, Rng& rng) {
  double t = next_f64(rng) * mixture.total;
  for (std::size_t j = 0; j < mixture.weights.size(); ++j) {
    t -= mixture.weights[j];
    if (t <= 0) return mixture.components[j];
  }
  return mixture.components.back();
}

// Dispatch by comparing the kind's index, so that the draw is inlined here: a Gaussian draw
// costs little more than its normal deviate.
template <class Rng, std::size_t... kinds>
double draw_plain(const NoiseModel::Kind& kind, Rng& rng, std::index_sequence<kinds...>) {
  Draw<Rng> draw{rng};
  double value = 0;
  (void)((kind.index() == kinds && (value = draw(*std::get_if<kinds>(&kind)), true)) || ...);
  return value;
}

template <class Rng>
[[gnu::noinline]] double draw_any(const NoiseModel& model, Rng& rng) {
  const NoiseModel* current = &model;
  while (const auto* mixture = std::get_if<noise::Mixture>(&current->kind))
    current = &choose_component(*mixture, rng);
  return draw_plain(current->kind, rng, std::make_index_sequence<kNoiseKindCount - 1>{});
}

// Gaussian noise, the kind drawn most, is tested for first: its draw (a normal deviate, a
// multiply and an add) then needs neither the dispatch nor the stack frame that the other
// kinds share, which saves about a quarter of its cost.
template <class Rng>
double draw(const NoiseModel& model, Rng& rng) {
  if (const auto* gaussian = std::get_if<noise::Gaussian>(&model.kind)) [[likely]]
    return Draw<Rng>{rng}(*gaussian);
  return draw_any(model, rng);
}

template <class Rng, std::size_t... kinds>
void draw_plain_column(const NoiseModel::Kind& kind, Rng& rng, std::span<double> out,
                       std::index_sequence<kinds...>) {
  Draw<Rng> draw{rng};
  auto fill = [&](const auto& k) {
    for (double& x : out) x = draw(k);
  };
  (void)((kind.index() == kinds && (fill(*std::get_if<kinds>(&kind)), true)) || ...);
}

}  // namespace

bool draw_may_end_early(const NoiseModel& model) {
  std::vector<const NoiseModel*> pending{&model};  // mixtures nest deeper than a stack may
  while (!pending.empty()) {
    const NoiseModel* current = pending.back();
    pending.pop_back();
    if (const auto* binomial = std::get_if<noise::Binomial>(&current->kind))
      if (binomial->n > kBinomialTrialsBetweenStopAsks) return true;
    if (const auto* mixture = std::get_if<noise::Mixture>(&current->kind))
      for (const NoiseModel& component : mixture->components) pending.push_back(&component);
  }
  return false;
}

double sample_noise(const NoiseModel& model, SampleRng& rng) { return draw(model, rng); }
double sample_noise(const NoiseModel& model, RandomSource& rng) { return draw(model, rng); }

void sample_noise_column(const NoiseModel& model, SampleRng& rng, std::span<double> out) {
  if (model.noise_kind() == NoiseKind::Mixture) {
    for (double& x : out) x = draw_any(model, rng);  // each draw picks its own component
    return;
  }
  draw_plain_column(model.kind, rng, out, std::make_index_sequence<kNoiseKindCount - 1>{});
}

}  // namespace tolvar
