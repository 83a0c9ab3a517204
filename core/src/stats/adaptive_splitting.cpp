#include "stats/adaptive_splitting.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "fmt/format.h"
#include "probability/probability_comparison.hpp"
#include "random/sample_rng.hpp"
#include "random/uniform.hpp"
#include "stats/safety_shape.hpp"
#include "stats/sample_loops.hpp"
#include "stats/splitting_score.hpp"
#include "stochastic/simulate.hpp"
#include "util/memory_budget.hpp"
#include "util/saturating.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Resampled particles allowed per particle: with one particle replaced per level, enough
// levels for probabilities down to about e^-28.
constexpr std::uint64_t kResamplesPerParticle = 28;

EngineError unsafe_shape(std::string_view op) {
  return EngineError::invalid_config(
      fmt::format("the inner formula must be safety shaped, so its robustness can only fall as a "
                  "trajectory grows and a violated prefix settles the run, but `{}` does not "
                  "qualify; write a shape like `always[0, 10](x < 8)`, or score trajectories "
                  "from `StochasticSystem::simulate` directly to estimate a liveness formula",
                  op),
      "rare-event splitting");
}

EngineError not_finite(std::size_t particle, std::size_t level) {
  return EngineError::splitting("score is not finite", particle, level);
}

// The larger of two scores, NaN when either is.
double max_score(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  return std::max(a, b);
}

constexpr char kPopulation[] = "a splitting population of {} particles of {} steps each";

// The particles' trajectories, one block for all: each particle has room for every step of the
// horizon, a state of `width` values and a score per step. Pages of steps never reached are
// never touched, so a particle that stops early costs only what it used.
class Population {
 public:
  Population(std::size_t particles, std::size_t steps, std::size_t width)
      : steps_(steps),
        width_(width),
        states_(std::make_unique_for_overwrite<double[]>(buffer_elements(
            {particles, steps, width}, sizeof(double), kPopulation, particles, steps))),
        scores_(std::make_unique_for_overwrite<double[]>(
            buffer_elements({particles, steps}, sizeof(double), kPopulation, particles, steps))),
        length_(particles, 0),
        score_(particles, 0.0) {}

  // Everything a run holds: the trajectories, a few words per particle (its length, score and
  // place in the ranking) and the prefix scorer's trace.
  static std::uint64_t run_bytes(std::uint64_t particles, std::uint64_t steps,
                                 std::uint64_t width) {
    const std::uint64_t per_step = saturating_mul(saturating_add(width, 1), sizeof(double));
    const std::uint64_t trajectories = saturating_mul(saturating_mul(particles, steps), per_step);
    return saturating_add(saturating_add(trajectories, saturating_mul(particles, 96)),
                          saturating_mul(steps, saturating_add(per_step, sizeof(double))));
  }

  std::span<double> state(std::size_t p, std::size_t k) {
    return {states_.get() + (p * steps_ + k) * width_, width_};
  }
  // The states of steps 0 .. count - 1, one after another.
  std::span<const double> states(std::size_t p, std::size_t count) const {
    return {states_.get() + p * steps_ * width_, count * width_};
  }
  double& step_score(std::size_t p, std::size_t k) { return scores_[p * steps_ + k]; }
  std::size_t& length(std::size_t p) { return length_[p]; }
  double& score(std::size_t p) { return score_[p]; }

  // Makes particle `to` the first `count` steps of particle `from`.
  void copy_prefix(std::size_t from, std::size_t to, std::size_t count) {
    std::copy_n(states_.get() + from * steps_ * width_, count * width_,
                states_.get() + to * steps_ * width_);
    std::copy_n(scores_.get() + from * steps_, count, scores_.get() + to * steps_);
    length_[to] = count;
  }

 private:
  std::size_t steps_, width_;
  std::unique_ptr<double[]> states_, scores_;
  std::vector<std::size_t> length_;
  std::vector<double> score_;
};

class SplittingRun {
 public:
  SplittingRun(const FormulaNode& inner, const FormulaNode* body, const StochasticSystem& system,
               const RareEventConfig& config)
      : system_(system),
        n_(static_cast<std::size_t>(config.particles)),
        margin_(config.margin),
        steps_(buffer_elements({saturating_add(system.horizon, 1)}, sizeof(double), kPopulation,
                               config.particles, saturating_add(system.horizon, 1))),
        width_(system.variables.size()),
        population_(n_, steps_, width_),
        master_(rng_from_seed(config.seed)) {
    if (body)
      state_scorer_.emplace(*body, system.variables);
    else
      prefix_scorer_.emplace(inner, system.variables, steps_);
    times_.reserve(std::min<std::size_t>(steps_, 1024));
    times_.push_back(0.0);
  }

  Result<SplittingEstimate> run() {
    for (std::size_t p = 0; p < n_; ++p) TRY_STATUS(start_particle(p));
    TRY_STATUS(run_levels());
    const double violation = p_;
    return SplittingEstimate{1 - violation, violation, simulations_, false};
  }

 private:
  // Step 0 drawn with the particle's own generator, then grown to the end.
  Status start_particle(std::size_t p) {
    SampleRng rng = rng_from_seed(master_.next_u64());
    SampleRngSource source(rng);
    system_.initial_state(source, drawn_);
    std::span<double> state = population_.state(p, 0);
    store(drawn_, state);
    double score;
    if (state_scorer_) {
      score = state_scorer_->score(state);
    } else {
      prefix_scorer_->load({}, width_, times_, 0, kNaN);
      score = prefix_scorer_->push(state, 0.0);
    }
    score = clamp_score(score);
    if (std::isnan(score)) return fail(not_finite(p, 0));
    population_.step_score(p, 0) = score;
    population_.length(p) = 1;
    population_.score(p) = score;
    return extend(p, source);
  }

  // A state as the particle keeps it: the first `width` values, a missing one NaN.
  void store(const std::vector<double>& values, std::span<double> state) const {
    const std::size_t kept = std::min(values.size(), width_);
    std::copy_n(values.begin(), kept, state.begin());
    std::fill(state.begin() + kept, state.end(), kNaN);
  }

  // The time of step k: repeated addition of dt, the same sums for every particle.
  double time_of(std::size_t k) {
    while (times_.size() <= k) times_.push_back(times_.back() + system_.dt);
    return times_[k];
  }

  // Grows particle p until it holds every step of the horizon or reaches the margin.
  Status extend(std::size_t p, RandomSource& rng) {
    std::size_t k = population_.length(p) - 1;
    if (prefix_scorer_ && k + 1 < steps_ && !(population_.step_score(p, k) >= margin_)) {
      time_of(k);
      prefix_scorer_->load(population_.states(p, k + 1), width_, times_, k + 1,
                           population_.step_score(p, k));
    }
    for (; k + 1 < steps_; ++k) {
      if (k % kSimulationStepsBetweenStopAsks == 0) TRY_STATUS(poll_stop());
      const double last = population_.step_score(p, k);
      if (last >= margin_) break;
      simulations_ = saturating_add(simulations_, 1);
      const double t = time_of(k);
      system_.step(population_.state(p, k), t, rng, drawn_);
      std::span<double> next = population_.state(p, k + 1);
      store(drawn_, next);
      const double t_next = time_of(k + 1);
      const double score = state_scorer_ ? clamp_score(max_score(last, state_scorer_->score(next)))
                                         : prefix_scorer_->push(next, t_next);
      if (std::isnan(score)) return fail(not_finite(p, k + 1));
      population_.step_score(p, k + 1) = score;
      population_.length(p) = k + 2;
      population_.score(p) = std::max(population_.score(p), score);
    }
    return {};
  }

  Status run_levels() {
    std::set<std::pair<double, std::size_t>> ranking;  // by score, then by index
    for (std::size_t p = 0; p < n_; ++p) ranking.emplace(population_.score(p), p);
    const std::uint64_t budget = saturating_mul(kResamplesPerParticle, n_);
    std::uint64_t resampled = 0;
    std::vector<std::size_t> killed;
    while (resampled < budget) {
      TRY_STATUS(poll_stop());
      const double level = ranking.begin()->first;
      if (level >= margin_) return {};
      // The lowest scores are all equal to the level: ties with it are killed too.
      killed.clear();
      for (auto it = ranking.begin(); it != ranking.end() && it->first <= level; ++it)
        killed.push_back(it->second);
      const std::size_t survivors = n_ - killed.size();
      if (survivors == 0) {
        p_ = 0;
        return {};
      }
      p_ *= static_cast<double>(survivors) / static_cast<double>(n_);
      for (std::size_t victim : killed) {
        const std::size_t chosen = survivor_at(killed, uniform_index(master_, survivors));
        SampleRng rng = rng_from_seed(master_.next_u64());
        SampleRngSource source(rng);
        ranking.erase({population_.score(victim), victim});
        branch(chosen, victim, level);
        TRY_STATUS(extend(victim, source));
        ranking.emplace(population_.score(victim), victim);
        if (++resampled == budget) break;
      }
    }
    return {};
  }

  // The j-th particle, in index order, that is not among `killed` (ascending).
  static std::size_t survivor_at(const std::vector<std::size_t>& killed, std::size_t j) {
    std::size_t index = j;
    for (std::size_t k : killed)
      if (k <= index) ++index;
    return index;
  }

  // Makes `victim` a copy of `from` up to and including the first step scored above the level
  // (step 0 alone when none is), scored by its best copied step.
  void branch(std::size_t from, std::size_t victim, double level) {
    const std::size_t length = population_.length(from);
    std::size_t cut = 0;
    while (cut < length && !(population_.step_score(from, cut) > level)) ++cut;
    const std::size_t count = cut < length ? cut + 1 : 1;
    population_.copy_prefix(from, victim, count);
    double best = population_.step_score(victim, 0);
    for (std::size_t k = 1; k < count; ++k)
      best = std::max(best, population_.step_score(victim, k));
    population_.score(victim) = best;
  }

  const StochasticSystem& system_;
  const std::size_t n_;
  const double margin_;
  const std::size_t steps_, width_;
  Population population_;
  SampleRng master_;
  std::optional<StateScorer> state_scorer_;
  std::optional<PrefixScorer> prefix_scorer_;
  std::vector<double> times_;
  std::vector<double> drawn_;
  double p_ = 1.0;
  std::uint64_t simulations_ = 0;
};

}  // namespace

Result<SplittingEstimate> run_adaptive_splitting(const FormulaNode& formula,
                                                 const StochasticSystem& system,
                                                 const RareEventConfig& config) {
  const FormulaNode& inner = *TRY(probabilistic_body(formula));
  if (auto op = find_unsafe_operator(inner)) return fail(unsafe_shape(*op));
  if (config.particles < 2)
    return fail(EngineError::invalid_config(
        "particle count must be at least two, since a level branches a survivor",
        "adaptive splitting"));
  // A variable the system lacks would make every score NaN; name it instead.
  for (const std::string& name : formula_variables(inner))
    if (std::find(system.variables.begin(), system.variables.end(), name) == system.variables.end())
      return fail(EngineError::unknown_variable(name));
  const std::uint64_t steps = saturating_add(system.horizon, 1);
  require_memory(Population::run_bytes(config.particles, steps, system.variables.size()),
                 kPopulation, config.particles, steps);
  SplittingRun run(inner, per_state_body(inner), system, config);
  SplittingEstimate estimate = TRY(run.run());
  estimate.holds =
      compare_probability(formula.probability_op, estimate.probability, formula.threshold);
  return estimate;
}

}  // namespace tolvar
