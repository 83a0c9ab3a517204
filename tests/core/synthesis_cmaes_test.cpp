/*
 * Checks a CMA-ES search piece by piece and then whole. The pieces are recombination weights, the
 * product of an eigenbasis with per-axis scales, the covariance update, score ranking, a seeded
 * normal generator and the population sizes chosen from the dimension. cma_es_batched scores the
 * clamped start point as one batch, then one batch per generation, keeps candidates inside the box
 * and repeats its result for the same seed. falsify runs that search on exact robustness over a
 * linear model's rollout, restarting under successive seeds until robustness goes negative or
 * restarts run out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "semantics/discrete/robustness.hpp"
#include "synthesis/cmaes/cma_search.hpp"
#include "synthesis/cmaes/falsify.hpp"
#include "synthesis/cmaes/normal_stream.hpp"
#include "synthesis_fixtures.hpp"

namespace tolvar {
namespace {

using namespace testing;
using Values = std::vector<double>;
using K = FormulaKind;

TEST(CmaPieces, Weights) {
  const CmaWeights one = cma_weights(1);
  EXPECT_EQ(one.weights, Values{1.0});
  EXPECT_EQ(one.mu_eff, 1.0);
  // The values fit ln(2.5) - ln(i) normalised: 0.9163 and 0.2231 over 1.1394; mu_eff is 1 /
  // (0.8042^2 + 0.1958^2) = 1 / 0.6851 ≈ 1.4598.
  const CmaWeights two = cma_weights(2);
  EXPECT_NEAR(two.weights[0], 0.8042, 1e-4);
  EXPECT_NEAR(two.weights[1], 0.1958, 1e-4);
  EXPECT_NEAR(two.mu_eff, 1.4598, 1e-4);
  const CmaWeights five = cma_weights(5);
  double sum = 0;
  // Weights must fall strictly with rank and sum to 1.
  for (std::size_t i = 0; i < 5; ++i) {
    sum += five.weights[i];
    if (i > 0) {
      EXPECT_LT(five.weights[i], five.weights[i - 1]);
    }
  }
  EXPECT_NEAR(sum, 1, 1e-15);
}

TEST(CmaPieces, EigenScaledProductAndCovarianceUpdate) {
  const Matrix identity = {{1, 0}, {0, 1}};
  // With an identity basis and unit scales the vector comes back unchanged.
  EXPECT_EQ(eigen_scaled_product(identity, Values{2, 3}, Values{1, 1}), (Values{2, 3}));
  // Rows without a scale factor, and short rows, contribute what they cover.
  EXPECT_EQ(eigen_scaled_product(identity, Values{2}, Values{1, 1}), (Values{2, 0}));
  EXPECT_EQ(eigen_scaled_product({{1}, {}}, Values{2, 3}, Values{1, 1}), (Values{2, 0}));

  Matrix c = {{2, 0.5}, {0.5, 3}};
  const std::vector<RankedStep> ranked = {{1, {1, 2}}, {0, {3, 4}}};
  // Factors 1, 0 and 0 keep only the old matrix, so C is unchanged.
  update_covariance(c, Values{7, 8}, Values{0.6, 0.4}, 1, 0, 0, ranked);
  EXPECT_EQ(c, (Matrix{{2, 0.5}, {0.5, 3}}));
  // One weight means only ranked[0], step (1, 2), enters the last term; the list is taken as
  // already ranked.
  update_covariance(c, Values{1, 2}, Values{1.0}, 0.5, 0.25, 2, ranked);
  // 0.25 p p^T + 0.5 C + 2 y y^T over the best step only.
  EXPECT_EQ(c, (Matrix{{0.25 + 1 + 2, 0.5 + 0.25 + 4}, {0.5 + 0.25 + 4, 1 + 1.5 + 8}}));
}

TEST(CmaPieces, RankingIsStableUnderTheTotalOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<RankedStep> steps = {{1, {0}},   {-nan, {1}},  {kInf, {2}}, {1, {3}},
                                   {nan, {4}}, {-kInf, {5}}, {-0.0, {6}}, {0.0, {7}}};
  // Descending by total order: +NaN above +inf, 0.0 above -0.0, -NaN below -inf, and equal scores
  // 1 keep their input order (0 before 3).
  rank_by_score(steps);
  Values order;
  for (const RankedStep& s : steps) order.push_back(s.step[0]);
  EXPECT_EQ(order, (Values{4, 2, 0, 3, 7, 6, 5, 1}));
}

TEST(CmaPieces, NormalStream) {
  // Exact words and normals are pinned, so any change to the generator or its normal transform
  // shows here.
  CmaNormalStream raw(0);
  EXPECT_EQ(raw.next(), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(raw.next(), 0x6E789E6AA1B965F4ull);
  CmaNormalStream normals(42);
  EXPECT_EQ(normals.normal(), 0.4147197504315306);
  EXPECT_EQ(normals.normal(), -0.8918862136277563);
  EXPECT_EQ(normals.normal(), 1.7295930879374024);
}

TEST(CmaStrategyTest, SizesFromTheDimension) {
  struct Case {
    std::size_t n;
    std::uint64_t population;
    std::size_t lambda, mu;
  };
  // Population 0 takes a default that fits 4 + floor(3 ln n): n = 100 gives 4 + 13 = 17; n = 0 and
  // 1 both give 4. A given population is used as is, and mu is half of it rounded down: 9 gives 4.
  for (const Case& c : {Case{10, 0, 10, 5}, Case{1, 0, 4, 2}, Case{0, 0, 4, 2}, Case{100, 0, 17, 8},
                        Case{3, 1, 1, 1}, Case{3, 9, 9, 4}}) {
    const CmaStrategy s = cma_strategy(c.n, c.population);
    EXPECT_EQ(s.lambda, c.lambda) << c.n << " " << c.population;
    EXPECT_EQ(s.mu, c.mu) << c.n << " " << c.population;
    EXPECT_EQ(s.weights.weights.size(), c.mu);
  }
  EXPECT_EQ(cma_strategy(3, 1).weights.mu_eff, 1.0);
}

// -|x - target|^2, counting the batches it scores.
struct Sphere {
  Values target;
  // Counts calls of the objective, one per batch, for the budget tests.
  int batches = 0;
  BatchObjective objective() {
    // The lambda captures this, so the Sphere must outlive the objective.
    return [this](std::span<const Values> candidates) -> Result<Values> {
      ++batches;
      Values scores;
      for (const Values& x : candidates) {
        double s = 0;
        for (std::size_t i = 0; i < x.size(); ++i) s -= (x[i] - target[i]) * (x[i] - target[i]);
        scores.push_back(s);
      }
      return scores;
    };
  }
};

TEST(CmaSearch, FindsTheMaximumAndRepeatsForItsSeed) {
  Sphere sphere{{0.5, -1.5, 2}};
  const Bounds box = unbounded_box(3);
  const CmaSettings settings{0, 200, 0.3, 1e-11, 7};
  const CmaOutcome a = cma_es_batched(sphere.objective(), Values(3, 0.0), box, settings).value();
  EXPECT_GT(a.score, -1e-12);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(a.best[i], sphere.target[i], 1e-6);
  const CmaOutcome b = cma_es_batched(sphere.objective(), Values(3, 0.0), box, settings).value();
  // Same seed, same start and same objective give bit-identical results.
  EXPECT_EQ(a.best, b.best);
  EXPECT_EQ(a.score, b.score);
  CmaSettings other = settings;
  other.seed = 8;
  EXPECT_NE(cma_es_batched(sphere.objective(), Values(3, 0.0), box, other).value().best, a.best);
}

TEST(CmaSearch, KeepsCandidatesInTheBox) {
  Sphere sphere{{5, 5}};
  const Bounds box = validate_bounds({-1, 0}, {1, 0.5}).value();
  const CmaOutcome found =
      cma_es_batched(sphere.objective(), Values{9, -9}, box, {0, 50, 0.3, 1e-11, 42}).value();
  EXPECT_EQ(found.best, (Values{1, 0.5}));
}

TEST(CmaSearch, GenerationBudgetAndStepTolerance) {
  Sphere sphere{{1, 1}};
  const Bounds box = validate_bounds({0, 0}, {0.5, 0.5}).value();
  // No generation: the clamped start point and its score, one batch.
  const CmaOutcome none =
      cma_es_batched(sphere.objective(), Values{-3, 0.25}, box, {0, 0, 0.3, 1e-11, 42}).value();
  EXPECT_EQ(none.best, (Values{0, 0.25}));
  // Start (-3, 0.25) clamps to (0, 0.25), scoring -(1^2 + 0.75^2) = -1.5625.
  EXPECT_EQ(none.score, -(1 + 0.5625));
  EXPECT_EQ(sphere.batches, 1);
  // A step tolerance at or below 0 never stops the search: one batch per generation.
  for (double tol : {0.0, -1.0}) {
    sphere.batches = 0;
    ASSERT_TRUE(cma_es_batched(sphere.objective(), Values{0, 0}, box, {0, 300, 0.3, tol, 42}));
    // 301 batches: the start point plus each of the 300 generations.
    EXPECT_EQ(sphere.batches, 301);
  }
  // A large tolerance stops it after the first generation.
  sphere.batches = 0;
  ASSERT_TRUE(cma_es_batched(sphere.objective(), Values{0, 0}, box, {0, 300, 0.3, 10, 42}));
  // Two batches: the start point and one generation.
  EXPECT_EQ(sphere.batches, 2);
}

TEST(CmaSearch, Refusals) {
  const Bounds box = unbounded_box(1);
  auto constant = [](Values scores) {
    // Returns the same scores whatever the batch size, to provoke each refusal.
    return [scores](std::span<const Values>) -> Result<Values> { return scores; };
  };
  struct Case {
    BatchObjective objective;
    const char* message;
  };
  const Case cases[] = {
      {constant({}), "the batch objective returned no score for the start point"},
      {constant({kInf}), "the objective is not finite at the start point"},
      {constant({-kInf}), "the objective is not finite at the start point"},
      {constant({kNaN}), "the objective is not finite at the start point"},
      {constant({1.0}), "the batch objective returned 1 scores for 4 candidates"},
  };
  for (const Case& c : cases) {
    const auto result = cma_es_batched(c.objective, Values{0}, box, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              std::string("invalid cma_es_batched configuration: ") + c.message);
  }
  const BatchObjective failing = [](std::span<const Values>) -> Result<Values> {
    return fail(EngineError::empty_trace());
  };
  // An objective's own error passes through with its kind, not as a configuration message.
  EXPECT_EQ(cma_es_batched(failing, Values{0}, box, {}).error().kind(), ErrorKind::EmptyTrace);
}

// x(k+1) = x(k) + u(k) from 0 with |u| <= 1: x reaches 3 at the last of 3 steps at the most.
struct Walk {
  // One state and one input per step over 3 steps, matching the 3-entry box below.
  SharedModel model = make_linear_model({{{1}}, {{1}}, {0}, {"x"}, 1, 3}).value();
  Bounds box = validate_bounds({-1, -1, -1}, {1, 1, 1}).value();
};

TEST(Falsify, FindsAViolationWhereOneExists) {
  const Walk walk;
  // Inputs of -1 at every step reach x = -3, below -2.5.
  const Formula stays_low = temporal(K::Always, iv(0), gt("x", -2.5));  // x = -3 violates it
  const Falsification found = falsify(*walk.model, *stays_low, walk.box, {}, 1).value();
  EXPECT_LT(found.robustness, 0);
  // Three steps give samples at times 0 to 3.
  EXPECT_EQ(found.trace.times.size(), 4u);
  const Trace trace = walk.model->rollout(Values{0}, found.input).value();
  // The reported robustness equals that of a fresh rollout of the returned input.
  EXPECT_EQ(found.robustness, discrete_robustness(*stays_low, trace).value());
}

TEST(Falsify, RestartsUnderSuccessiveSeedsUntilAViolation) {
  const Walk walk;
  const Formula safe = temporal(K::Always, iv(0), gt("x", -5));  // no input violates it
  const CmaSettings settings{3, 5, 0.3, 1e-11, 7};
  // No violation exists, so all three runs happen, under seeds 7, 8 and 9.
  const Falsification three = falsify(*walk.model, *safe, walk.box, settings, 3).value();
  EXPECT_GE(three.robustness, 0);
  // The best of the runs with seeds 7, 8 and 9.
  const Values start(3, 0.0);
  const BatchObjective objective = [&](std::span<const Values> candidates) {
    return score_batch_exact(*walk.model, *safe, walk.model->initial_state(), candidates);
  };
  CmaOutcome best = cma_es_batched(objective, start, walk.box, settings).value();
  for (std::uint64_t seed : {8, 9}) {
    CmaSettings s = settings;
    s.seed = seed;
    CmaOutcome run = cma_es_batched(objective, start, walk.box, s).value();
    // Strictly greater, so an earlier seed wins a tie.
    if (run.score > best.score) best = run;
  }
  EXPECT_EQ(three.input, best.best);
  // 0 and 1 restarts are one run.
  EXPECT_EQ(falsify(*walk.model, *safe, walk.box, settings, 0).value().input,
            falsify(*walk.model, *safe, walk.box, settings, 1).value().input);
}

TEST(Falsify, StopsRestartingOnceItFindsAViolation) {
  const Walk walk;
  const Formula stays_low = temporal(K::Always, iv(0), gt("x", -1.5));
  const CmaSettings settings{3, 3, 0.3, 1e-11, 20};
  // Seed 20 alone already finds a violation.
  const Falsification first = falsify(*walk.model, *stays_low, walk.box, settings, 1).value();
  ASSERT_LT(first.robustness, 0);
  CmaSettings next = settings;
  next.seed = 21;
  const Falsification second = falsify(*walk.model, *stays_low, walk.box, next, 1).value();
  ASSERT_LT(second.robustness, first.robustness);  // a restart would have done better
  // With three restarts the result is still seed 20's, though seed 21 would score lower: the
  // search stopped at the first violation.
  EXPECT_EQ(falsify(*walk.model, *stays_low, walk.box, settings, 3).value().input, first.input);
}

TEST(Falsify, ObjectiveErrorsPassThrough) {
  const Walk walk;
  const Formula p = make_probabilistic(ProbabilityComparison::Less, 0.5, gt("x", 0)).value();
  // Errors from scoring, such as a probabilistic operator or the unknown name y, come back from
  // falsify with their kinds.
  EXPECT_EQ(falsify(*walk.model, *p, walk.box, {}, 1).error().kind(),
            ErrorKind::ProbabilisticOperator);
  EXPECT_EQ(falsify(*walk.model, *gt("y", 0), walk.box, {}, 1).error().kind(),
            ErrorKind::UnknownVariable);
}

}  // namespace
}  // namespace tolvar
