/*
 * Decides, before a counting run, whether the device's 32-bit work can stand for the processor's,
 * and afterwards whether its count does. Noise models are checked family by family against
 * parameter ranges, and literals against the bounded-value limit. Each bounded temporal node is
 * checked by replaying, for every sample, which samples the processor and the device would select
 * under every rounding of the interval's ends and of the time slack. count_stands then judges the
 * totals a run returned. The helpers share no state, and a Schedules lives only for one call of
 * windows_select_as_processor.
 */
#include "gpu/count_agreement.hpp"

#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <vector>

#include "gpu/bounded_values.hpp"
#include "gpu/truncated_normal_slot.hpp"
#include "semantics/discrete/window.hpp"
#include "util/limits.hpp"
#include "util/tree_walk.hpp"

namespace tolvar::gpu {
namespace {

// Unresolved samples count as failures; at most this share of the count's binomial standard
// deviation of them leaves the count the processor's within sampling error.
constexpr double kUnresolvedShare = 0.1;

// Each parameter must be zero, or a normal 32-bit magnitude up to kBoundedValueLimit. A nonzero
// subnormal such as 1e-40 rejects the model, and so does NaN, since every comparison with it is
// false. An empty list passes.
bool parameters_fit(std::initializer_list<double> parameters) {
  for (double p : parameters)
    if (p != 0 && !(std::fabs(p) >= FLT_MIN && value_fits(p))) return false;
  return true;
}

// Drawn uniformly where the density is flat; else by inversion, whose masses beyond the nearer
// end must stay normal 32-bit floats and whose interval must be wide enough to resolve.
bool truncated_normal_agrees(const noise::TruncatedNormal& m) {
  if (density_is_flat(m)) return true;
  const double nearer = standard_interval(m, std::numeric_limits<double>::infinity()).high;
  return nearer >= -limits::kMaxGpuTruncatedNormalTail &&
         inversion_error(m) <= limits::kMaxGpuTruncatedNormalError;
}

// The 32-bit values a bound's text may become on the device: its float, or the two around it.
std::vector<float> float_roundings(double x) {
  // Example: 0.1 rounds up to the float 0.100000001490116, so the pair is the float just below it
  // and that one; 0.5 converts exactly and yields only itself.
  const auto nearest = static_cast<float>(x);
  if (static_cast<double>(nearest) == x) return {nearest};
  const float below = static_cast<double>(nearest) < x
                          ? nearest
                          : std::nextafter(nearest, -std::numeric_limits<float>::infinity());
  return {below, std::nextafter(below, std::numeric_limits<float>::infinity())};
}

// What a node with an interval reads around sample i.
enum class Reach : std::uint8_t { Until, Since, Ahead, Back };

// Binary temporal kinds become Until or Since, and unary ones Ahead or Back, according to whether
// the kind looks to the future.
Reach reach_of(FormulaKind kind) {
  if (is_binary_kind(kind)) return is_future_temporal(kind) ? Reach::Until : Reach::Since;
  return is_future_temporal(kind) ? Reach::Ahead : Reach::Back;
}

// For each sample i of a trace, the samples j a node with an interval reads, as the processor
// selects them and as the node texts of formula_lowering.cpp do in 32-bit arithmetic.
struct Schedules {
  // t holds the trace times as given, and t32 their nearest floats at the same indices;
  // windows_select_as_processor fills t32 before agree runs.
  std::span<const double> t;
  std::vector<float> t32;

  // For each sample i, the processor's selection is compared with the device's under every
  // combination of slack, lower and upper rounding (up to eight), and the first difference fails.
  // The cost grows with the square of the trace length. An interval without an upper end gets a
  // single placeholder upper end, which device_reads ignores.
  bool agree(const FormulaNode& node) const {
    const std::size_t m = t.size();
    const Reach reach = reach_of(node.kind);
    std::vector<bool> processor(m), device(m);
    const std::vector<float> lows = float_roundings(node.interval.lower);
    const std::vector<float> highs =
        node.interval.upper ? float_roundings(*node.interval.upper) : std::vector<float>{0.0f};
    const std::vector<float> slacks = float_roundings(limits::kTimeSlack);
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < m; ++j) processor[j] = processor_reads(node, reach, i, j);
      for (float slack : slacks)
        for (float a : lows)
          for (float b : highs) {
            for (std::size_t j = 0; j < m; ++j)
              device[j] = device_reads(reach, node.interval.upper.has_value(), i, j, a, b, slack);
            if (processor != device) return false;
          }
    }
    return true;
  }

  // With a lower end at most zero and no upper end, an until or since reads its whole side of
  // sample i. A window whose start falls past the trace's last time, or whose end falls before its
  // first time, by more than the slack reads nothing. At sample i itself an until reads whatever
  // its upper end is.
  bool processor_reads(const FormulaNode& node, Reach reach, std::size_t i, std::size_t j) const {
    constexpr double slack = limits::kTimeSlack;
    const Interval& bound = node.interval;
    const double a = bound.lower;
    switch (reach) {
      case Reach::Until:
        if (j < i) return false;
        if (a <= 0 && !bound.upper) return true;
        if (t.back() + slack < a + t[i]) return false;
        return t[j] >= (a + t[i]) - slack &&
               (j == i || !bound.upper || t[j] <= (*bound.upper + t[i]) + slack);
      case Reach::Since:
        if (j > i) return false;
        if (a <= 0 && !bound.upper) return true;
        if (!(t.front() <= (t[i] - a) + slack)) return false;
        return t[j] <= (t[i] - a) + slack &&
               (!bound.upper || t[j] >= (t[i] - *bound.upper) - slack);
      case Reach::Ahead:
      case Reach::Back:
        break;
    }
    // Unary windows take their offsets from window_offsets and widen them by the slack on both
    // sides. Example: offsets 1 and 2 at t[i] = 5 select times in [6 - slack, 7 + slack].
    const WindowOffsets window = window_offsets(node.kind, bound);
    return (t[i] + window.lo) - slack <= t[j] && t[j] <= (t[i] + window.hi) + slack;
  }

  // Mirrors processor_reads with float sums in the same grouping. Until and since test their start
  // against the trace's end without slack and widen only the comparisons with tj. The unary
  // windows use no slack, so the slack argument matters only to Until and Since. A NaN start fails
  // the negated comparison.
  bool device_reads(Reach reach, bool bounded, std::size_t i, std::size_t j, float a, float b,
                    float slack) const {
    const float ti = t32[i], tj = t32[j];
    switch (reach) {
      case Reach::Until: {
        const float start = ti + a;
        if (j < i || !(start <= t32.back())) return false;
        const float end = (ti + b) + slack;
        return !(bounded && tj > end) && tj >= start - slack;
      }
      case Reach::Since: {
        const float stop = ti - a;
        if (j > i || !(stop >= t32.front())) return false;
        const float start = (ti - b) - slack;
        return !(bounded && tj < start) && tj <= stop + slack;
      }
      case Reach::Ahead:
        return tj >= ti + a && (!bounded || tj <= ti + b);
      case Reach::Back:
        return (!bounded || tj >= ti - b) && tj <= ti - a;
    }
    // Reached only for a value outside the four enumerators.
    return false;
  }
};

}  // namespace

// NaN fails this comparison and so never fits, and both infinities exceed the limit.
bool value_fits(double x) { return std::fabs(x) <= kBoundedValueLimit; }

bool noise_agrees(const NoiseModel& model) {
  return std::visit(
      [](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        // Poisson is checked only against its rate cap. Binomial is checked against its trial cap
        // and needs both p and 1 - p to fit, so a nonzero p below FLT_MIN declines.
        if constexpr (std::is_same_v<M, noise::Dirac>)
          return parameters_fit({m.value});
        else if constexpr (std::is_same_v<M, noise::Gaussian>)
          return parameters_fit({m.mean, m.std_dev});
        else if constexpr (std::is_same_v<M, noise::Uniform>)
          return parameters_fit({m.low, m.high});
        else if constexpr (std::is_same_v<M, noise::LogNormal>)
          return parameters_fit({m.mu, m.sigma});
        else if constexpr (std::is_same_v<M, noise::Exponential>)
          return parameters_fit({m.lambda});
        else if constexpr (std::is_same_v<M, noise::Gamma> || std::is_same_v<M, noise::Weibull>)
          return parameters_fit({m.shape, m.scale});
        else if constexpr (std::is_same_v<M, noise::Beta>)
          return parameters_fit({m.alpha, m.beta}) &&
                 m.alpha + m.beta >= limits::kMinGpuBetaShapeSum;
        else if constexpr (std::is_same_v<M, noise::Rayleigh>)
          return parameters_fit({m.scale});
        else if constexpr (std::is_same_v<M, noise::Gumbel> || std::is_same_v<M, noise::Cauchy>)
          return parameters_fit({m.location, m.scale});
        else if constexpr (std::is_same_v<M, noise::StudentT>)
          return parameters_fit({m.df, m.location, m.scale});
        else if constexpr (std::is_same_v<M, noise::TruncatedNormal>)
          return parameters_fit({m.mean, m.std_dev, m.lower, m.upper}) &&
                 truncated_normal_agrees(m);
        else if constexpr (std::is_same_v<M, noise::Poisson>)
          return m.lambda <= limits::kMaxGpuPoissonRate;
        else if constexpr (std::is_same_v<M, noise::Binomial>)
          return m.n <= limits::kMaxGpuBinomialTrials && parameters_fit({m.p, 1 - m.p});
        else  // bootstrap and mixture have no device sampler at all
          return false;
      },
      model.kind);
}

bool literals_fit(const FormulaNode& phi) {
  bool fit = true;
  // Visits every predicate and every term of both of its sides. fit only turns false, so one
  // literal beyond the limit, or NaN, rejects the formula, while a formula without literals
  // passes.
  walk_post_order(phi, formula_operands, [&](const FormulaNode& node) {
    if (node.kind != FormulaKind::Predicate) return;
    for (const Expr& side : {node.predicate.lhs, node.predicate.rhs})
      walk_post_order(*side, evaluated_operands, [&](const ExprNode& term) {
        if (term.kind == ExprKind::Literal) fit = fit && value_fits(term.value);
      });
  });
  return fit;
}

bool windows_select_as_processor(const FormulaNode& phi, std::span<const double> times) {
  Schedules schedules{times, {}};
  // Each time is rounded once to its nearest float.
  for (double t : times) schedules.t32.push_back(static_cast<float>(t));
  // Only bounded kinds are replayed; nodes of every other kind pass unchecked.
  return walk_post_order(phi, formula_operands, [&](const FormulaNode& node) {
    return !is_bounded_kind(node.kind) || schedules.agree(node);
  });
}

bool count_stands(const CountTotals& totals, std::uint64_t n) {
  // A single division by zero declines the count, since the processor would have raised.
  if (totals.raised > 0) return false;
  if (totals.unresolved == 0) return true;
  const double samples = static_cast<double>(n);
  const double unresolved = static_cast<double>(totals.unresolved);
  // Unresolved samples enter p as halves, the midpoint between all of them failing and all
  // succeeding. Example: n = 10000 with 5000 successes and 10 unresolved gives p = 0.5005, a
  // deviation near 50 and a limit near 5, so the count declines; with 4 unresolved it stands.
  const double p = (static_cast<double>(totals.successes) + unresolved / 2) / samples;
  return unresolved <= kUnresolvedShare * std::sqrt(samples * p * (1 - p));
}

}  // namespace tolvar::gpu
