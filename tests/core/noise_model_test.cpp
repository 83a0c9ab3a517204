/*
 * Tests the rules for building noise models. Each factory returns a Result that holds either a
 * model or an InvalidNoise error, and that error's message names the first broken rule in a fixed
 * order of checks for that kind. Further tests pin the text form of every kind and check that
 * copies and moves leave each model independent. They also check that mixture nesting is refused
 * when built past limits::kMaxNoiseDepth levels. The deepest accepted chain is then copied,
 * printed, sampled and given its moments, all inside a 256 KiB stack.
 */
#include "noise/noise_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "noise/noise_checks.hpp"
#include "noise/noise_moments.hpp"
#include "noise/noise_text.hpp"
#include "noise/sample_noise.hpp"
#include "util/limits.hpp"
#include "worker_stack.hpp"

namespace tolvar {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The finiteness checks print this value as `NaN` in their messages.
const double kNaN = std::nan("");

// These unwrap helpers are only called with valid arguments, to build mixture components and
// expected values.
NoiseModel dirac(double v) { return make_dirac(v).value(); }
NoiseModel gaussian(double m, double s) { return make_gaussian(m, s).value(); }

// Several cases break more than one rule, so the expected message shows which check runs first.
// For example, make_gaussian(kInf, -1) reports the mean, while make_gaussian(0, -1), with a finite
// mean, reports the deviation.
TEST(NoiseChecks, FirstFailureInTheKindsOrder) {
  const struct {
    // Each factory call is deferred in a lambda, so every case is built inside the loop below.
    std::function<Result<NoiseModel>()> make;
    const char* message;
  } cases[] = {
      {[] { return make_dirac(kNaN); }, "invalid Dirac noise model: value must be finite, got NaN"},
      {[] { return make_gaussian(0, -1); },
       "invalid Gaussian noise model: standard deviation must be non-negative, got -1"},
      {[] { return make_gaussian(kInf, -1); },
       "invalid Gaussian noise model: mean must be finite, got inf"},
      {[] { return make_uniform(2, 1); },
       "invalid Uniform noise model: lower bound 2 exceeds upper bound 1"},
      {[] { return make_uniform(0, -kInf); },
       "invalid Uniform noise model: upper bound must be finite, got -inf"},
      {[] { return make_log_normal(0, -0.5); },
       "invalid LogNormal noise model: log-standard-deviation must be non-negative, got -0.5"},
      {[] { return make_log_normal(kNaN, kNaN); },
       "invalid LogNormal noise model: log-mean must be finite, got NaN"},
      {[] { return make_exponential(0); },
       "invalid Exponential noise model: rate must be positive, got 0"},
      // Gamma and Beta check both for finiteness first; Weibull each parameter in turn.
      {[] { return make_gamma(-1, kNaN); },
       "invalid Gamma noise model: scale must be finite, got NaN"},
      {[] { return make_gamma(-1, 2); },
       "invalid Gamma noise model: shape must be positive, got -1"},
      {[] { return make_weibull(-1, kNaN); },
       "invalid Weibull noise model: shape must be positive, got -1"},
      {[] { return make_beta(1, 0); }, "invalid Beta noise model: beta must be positive, got 0"},
      {[] { return make_beta(kInf, 0); },
       "invalid Beta noise model: alpha must be finite, got inf"},
      {[] { return make_rayleigh(-2); },
       "invalid Rayleigh noise model: scale must be positive, got -2"},
      {[] { return make_gumbel(kNaN, -1); },
       "invalid Gumbel noise model: location must be finite, got NaN"},
      {[] { return make_cauchy(0, 0); },
       "invalid Cauchy noise model: scale must be positive, got 0"},
      {[] { return make_student_t(0, kNaN, 1); },
       "invalid StudentT noise model: degrees of freedom must be positive, got 0"},
      {[] { return make_student_t(3, 0, kInf); },
       "invalid StudentT noise model: scale must be finite, got inf"},
      {[] { return make_truncated_normal(0, 0, -1, 1); },
       "invalid TruncatedNormal noise model: standard deviation must be positive, got 0"},
      {[] { return make_truncated_normal(0, 1, 1, 1); },
       "invalid TruncatedNormal noise model: lower bound 1 must be strictly below upper bound 1"},
      {[] { return make_truncated_normal(0, 1, -kInf, 1); },
       "invalid TruncatedNormal noise model: lower bound must be finite, got -inf"},
      {[] { return make_poisson(-0.5); },
       "invalid Poisson noise model: rate must be positive, got -0.5"},
      {[] { return make_binomial(0, 0.5); },
       "invalid Binomial noise model: number of trials must be positive"},
      {[] { return make_binomial(5, 1.5); },
       "invalid Binomial noise model: success probability must be in [0, 1], got 1.5"},
      {[] { return make_binomial(5, kNaN); },
       "invalid Binomial noise model: success probability must be finite, got NaN"},
      {[] { return make_bootstrap({}); },
       "invalid Bootstrap noise model: residuals must be non-empty"},
      {[] {
         // Both NaN and inf are non-finite; the message reports NaN, the first bad residual in
         // order.
         return make_bootstrap({1, kNaN, kInf});
       },
       "invalid Bootstrap noise model: every residual must be finite, found NaN"},
      {[] { return make_mixture({}, {}); },
       "invalid Mixture noise model: a mixture needs at least one component"},
      {[] {
         // One weight for two components: the lengths are compared, and both counts appear in the
         // message.
         return make_mixture({1}, {dirac(0), dirac(1)});
       },
       "invalid Mixture noise model: weights length (1) must equal components length (2)"},
      {[] {
         // The index of the first bad weight is reported: here -2 at index 1.
         return make_mixture({1, -2}, {dirac(0), dirac(1)});
       },
       "invalid Mixture noise model: weight at index 1 must be finite and non-negative, got -2"},
      {[] {
         // All-zero weights pass the per-weight check but sum to zero.
         return make_mixture({0, 0}, {dirac(0), dirac(1)});
       },
       "invalid Mixture noise model: weights must sum to a positive value"},
      // A sum that overflows would always draw the last component: refused.
      {[] {
         // Each weight is finite, but 1e308 + 1e308 gives inf, so only the sum check can catch it.
         return make_mixture({1e308, 1e308}, {dirac(0), dirac(1)});
       },
       "invalid Mixture noise model: weights must sum to a finite positive value"},
  };
  // ASSERT_FALSE ends the test at the first case that builds, because error() has nothing to
  // report then. The streamed message shows which case it was.
  for (const auto& c : cases) {
    Result<NoiseModel> result = c.make();
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().kind(), ErrorKind::InvalidNoise);
    EXPECT_EQ(result.error().message(), c.message);
  }
}

// Boundary values that are accepted: zero spread, a zero-width uniform, p at exactly 0 and 1, and
// a negative-zero weight, which counts as non-negative.
TEST(NoiseChecks, EdgesThatPass) {
  EXPECT_TRUE(make_gaussian(0, 0));
  EXPECT_TRUE(make_log_normal(0, 0));
  EXPECT_TRUE(make_uniform(1, 1));
  EXPECT_TRUE(make_binomial(5, 1.0));
  EXPECT_TRUE(make_binomial(5, 0.0));
  EXPECT_TRUE(make_mixture({-0.0, 1}, {dirac(0), dirac(1)}));
  // The weights are kept as given, not normalised, and total holds their sum: 2 + 6 = 8.
  const NoiseModel mixture = make_mixture({2, 6}, {dirac(0), dirac(1)}).value();
  // kind is a variant; std::get throws if it holds another alternative, which fails the test.
  const auto& kind = std::get<noise::Mixture>(mixture.kind);
  EXPECT_EQ(kind.weights, (std::vector<double>{2, 6}));
  EXPECT_EQ(kind.total, 8.0);
  EXPECT_EQ(mixture.noise_kind(), NoiseKind::Mixture);
}

// Doubles always show a fraction or an exponent: 2 prints as 2.0, 1e-5 and 1e16 in exponent form,
// 0.0001 and 9999999999999998.0 in fixed form, and -0.0 keeps its sign. The integer field n prints
// without a point, and nested mixtures print recursively.
TEST(NoiseText, StructureFormOfEveryKind) {
  const struct {
    NoiseModel model;
    const char* text;
  } cases[] = {
      {gaussian(0, 1), "NoiseModel { kind: Gaussian { mean: 0.0, std_dev: 1.0 } }"},
      {make_binomial(10, 0.5).value(), "NoiseModel { kind: Binomial { n: 10, p: 0.5 } }"},
      {dirac(1e-5), "NoiseModel { kind: Dirac { value: 1e-5 } }"},
      {dirac(2), "NoiseModel { kind: Dirac { value: 2.0 } }"},
      {dirac(-2.5e-7), "NoiseModel { kind: Dirac { value: -2.5e-7 } }"},
      {dirac(1e16), "NoiseModel { kind: Dirac { value: 1e16 } }"},
      {dirac(1.5e300), "NoiseModel { kind: Dirac { value: 1.5e300 } }"},
      {dirac(9999999999999998.0), "NoiseModel { kind: Dirac { value: 9999999999999998.0 } }"},
      {dirac(0.0001), "NoiseModel { kind: Dirac { value: 0.0001 } }"},
      {dirac(-0.0), "NoiseModel { kind: Dirac { value: -0.0 } }"},
      {make_exponential(2).value(), "NoiseModel { kind: Exponential { lambda: 2.0 } }"},
      {make_student_t(3, 0, 0.25).value(),
       "NoiseModel { kind: StudentT { df: 3.0, location: 0.0, scale: 0.25 } }"},
      {make_truncated_normal(0, 1, -2, 3).value(),
       "NoiseModel { kind: TruncatedNormal { mean: 0.0, std_dev: 1.0, lower: -2.0, upper: 3.0 } "
       "}"},
      {make_bootstrap({0.1, -0.2}).value(),
       "NoiseModel { kind: Bootstrap { residuals: [0.1, -0.2] } }"},
      {make_mixture({1, 3}, {dirac(0), make_mixture({1}, {gaussian(1, 2)}).value()}).value(),
       "NoiseModel { kind: Mixture { weights: [1.0, 3.0], total: 4.0, components: [NoiseModel { "
       "kind: Dirac { value: 0.0 } }, NoiseModel { kind: Mixture { weights: [1.0], total: 1.0, "
       "components: [NoiseModel { kind: Gaussian { mean: 1.0, std_dev: 2.0 } }] } }] } }"},
  };
  for (const auto& c : cases) EXPECT_EQ(noise_model_text(c.model), c.text);
}

// Checks value semantics for a mixture that owns nested vectors: each assignment replaces only its
// target.
TEST(NoiseModel, CopiesOutliveTheModelTheyWereTakenFrom) {
  NoiseModel original = make_mixture({1, 1}, {make_bootstrap({1, 2}).value(), dirac(3)}).value();
  // Captured before any change, to compare against after the round trip below.
  const std::string text = noise_model_text(original);
  NoiseModel copy = original;
  // Overwriting the source must leave the copy's residuals and components intact.
  original = dirac(0);
  EXPECT_EQ(noise_model_text(copy),
            "NoiseModel { kind: Mixture { weights: [1.0, 1.0], total: 2.0, components: "
            "[NoiseModel { kind: Bootstrap { residuals: [1.0, 2.0] } }, NoiseModel { kind: Dirac "
            "{ value: 3.0 } }] } }");
  // Copy back, then overwrite the copy: the original must print exactly as it first did.
  original = copy;
  copy = dirac(2);
  EXPECT_EQ(noise_model_text(original), text);
  // The moved-from original is not used again; assigning to the moved-to model gives a plain
  // Dirac.
  NoiseModel moved = std::move(original);
  moved = dirac(1);
  EXPECT_EQ(noise_model_text(moved), "NoiseModel { kind: Dirac { value: 1.0 } }");
}

// A chain of mixtures, each holding the next and a point mass, `depth` models deep.
Result<NoiseModel> mixture_chain(std::size_t depth) {
  // The chain starts from the innermost point mass at 1 and wraps it depth - 1 times, so depth 1
  // gives a bare Dirac and each loop pass adds one mixture level.
  NoiseModel model = dirac(1);
  for (std::size_t level = 1; level < depth; ++level) {
    std::vector<NoiseModel> components;  // moved in: a braced list would copy the chain
    components.push_back(std::move(model));
    components.push_back(dirac(0));
    // TRY hands a failed build back as this function's result.
    model = TRY(make_mixture({1, 1}, std::move(components)));
  }
  return model;
}

// A chain of exactly kMaxNoiseDepth models builds and reports that depth. Wrapping it in one more
// mixture is refused, with the limit in the message.
TEST(NoiseModel, NestingDeeperThanTheLimitIsRefusedWhenBuilt) {
  Result<NoiseModel> deepest = mixture_chain(limits::kMaxNoiseDepth);
  ASSERT_TRUE(deepest);
  EXPECT_EQ(deepest->depth(), limits::kMaxNoiseDepth);
  std::vector<NoiseModel> one;
  // The chain is moved into the vector, so the wrapper receives it without a copy.
  one.push_back(std::move(*deepest));
  Result<NoiseModel> deeper = make_mixture({1}, std::move(one));
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error().message(),
            "invalid Mixture noise model: mixtures nest deeper than the limit of 10000 levels");
}

// Copying, printing, drawing, the moments and the release of the deepest accepted mixture all
// keep their pending work on the heap: they fit a stack far smaller than a worker's.
TEST(NoiseModel, DeepestMixtureNeedsNoDeepStack) {
  // 256 << 10 is 256 KiB, the stack size given to the lambda.
  testing::run_with_stack(256 << 10, [] {
    NoiseModel model = mixture_chain(limits::kMaxNoiseDepth).value();
    NoiseModel copy = model;
    const std::string text = noise_model_text(copy);
    EXPECT_EQ(text.substr(0, 60), "NoiseModel { kind: Mixture { weights: [1.0, 1.0], total: 2.0");
    // The innermost 1 is halved at each of 9999 levels, which is far below the smallest subnormal
    // double of about 2^-1074.
    EXPECT_EQ(noise_mean(copy).value(), 0.0);  // halved at every level, down to zero
    EXPECT_TRUE(noise_variance(copy));
    SampleRng rng = rng_from_seed(1);
    // Every draw ends at one of the point masses, so it can only be 0 or 1.
    for (int i = 0; i < 10; ++i) {
      const double draw = sample_noise(copy, rng);
      EXPECT_TRUE(draw == 0 || draw == 1);
    }
  });
}

}  // namespace
}  // namespace tolvar
