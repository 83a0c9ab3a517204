/*
 * Pins the soft extrema to exact doubles. It covers LogSumExp and arithmetic-geometric mean soft
 * minima and maxima over slices, including empty slices, infinities, NaN and invalid temperatures.
 * It also checks that the pair and implication forms agree with two-element slices, and the
 * running soft-minimum fold and how it handles NaN. Finally, softmax weights are checked as the
 * derivatives of the soft extrema against central differences.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "synthesis/settings.hpp"
#include "synthesis/smooth/soft_extrema.hpp"

namespace tolvar {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kSubnormal = std::numeric_limits<double>::denorm_min();

using Values = std::vector<double>;

// Same double, or both NaN; -0 and +0 differ.
void expect_same(double got, double expected) {
  // NaN is tested with isnan because NaN never compares equal; signbit separates -0 from +0, which
  // == treats as equal.
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(got)) << got;
  else
    EXPECT_TRUE(got == expected && std::signbit(got) == std::signbit(expected))
        << got << " != " << expected;
}

// The expected soft minimum and maximum of one list at one temperature.
struct SoftCase {
  Values values;
  double temperature;
  double min, max;
};

TEST(SoftExtrema, LogSumExp) {
  const double ln2 = std::log(2.0);
  // For {1, 1} at temperature 10 the soft maximum is 1 + ln(e^0 + e^0) / 10 = 1 + ln(2) / 10.
  const SoftCase cases[] = {
      {{}, 10, kInf, -kInf},
      {{3}, 10, 3, 3},
      {{1, 1}, 10, 1 - ln2 / 10, 1 + ln2 / 10},
      {{1, 2}, 0, 1, 2},  // an invalid temperature gives the plain extreme
      {{1, 2}, -1, 1, 2},
      {{1, 2}, kInf, 1, 2},
      {{1, 2}, kNaN, 1, 2},
      {{1, kNaN}, 0, 1, 1},
      {{1, kNaN}, 1, kNaN, kNaN},  // skipped for the extreme, not in the sum
      {{kNaN, kNaN}, 1, kInf, -kInf},
      {{-kInf, 5}, 1, -kInf, 5},  // the far side adds exp(-inf) = 0
      {{kInf, 5}, 1, 5, kInf},
      {{kInf, kInf}, 1, kInf, kInf},
  };
  for (const SoftCase& c : cases) {
    SCOPED_TRACE(c.values.size());
    expect_same(soft_min_slice(c.values, SoftKind::LogSumExp, c.temperature), c.min);
    expect_same(soft_max_slice(c.values, SoftKind::LogSumExp, c.temperature), c.max);
  }
  // The soft maximum ln(e^1 + e^2) at temperature 1 is written around the largest value as 2 +
  // ln(1 + e^-1).
  EXPECT_EQ(soft_max_slice(Values{1, 2}, SoftKind::LogSumExp, 1), 2 + std::log(1 + std::exp(-1)));
  // The largest finite and the smallest positive temperatures are valid.
  EXPECT_EQ(soft_max_slice(Values{1, 2}, SoftKind::LogSumExp, kMax), 2);
  // The correction ln(1 + e^-k) / k is about ln(2) / k, which overflows to +inf at the smallest
  // subnormal k.
  EXPECT_EQ(soft_max_slice(Values{1, 2}, SoftKind::LogSumExp, kSubnormal), kInf);
}

TEST(SoftExtrema, ArithmeticGeometricMean) {
  // For {2, 8} the minimum is the geometric mean, 4, and the maximum the arithmetic mean, 5; {-2,
  // -8} mirrors them to -5 and -4.
  const SoftCase cases[] = {
      {{}, 1, kInf, -kInf},
      {{-2, 4}, 1, -1, 2},
      {{2, 8}, 1, 4, 5},
      {{-2, -8}, 1, -5, -4},
      {{kInf}, 1, kInf, kInf},
      {{-kInf}, 1, -kInf, -kInf},
      {{kNaN}, 1, -0.0, -0.0},  // a NaN counts but adds nothing to a sum that starts at -0
      {{kInf, -kInf}, 1, -kInf, kInf},
  };
  for (const SoftCase& c : cases) {
    SCOPED_TRACE(c.values.size());
    expect_same(soft_min_slice(c.values, SoftKind::ArithmeticGeometricMean, c.temperature), c.min);
    expect_same(soft_max_slice(c.values, SoftKind::ArithmeticGeometricMean, c.temperature), c.max);
  }
  // An infinite entry does not spread into the soft minimum of {inf, 3}, which is 3.
  EXPECT_DOUBLE_EQ(soft_min_slice(Values{kInf, 3}, SoftKind::ArithmeticGeometricMean, 1), 3);
  // The temperature plays no part.
  EXPECT_EQ(soft_min_slice(Values{-2, 4}, SoftKind::ArithmeticGeometricMean, kNaN), -1);
}

// Pairs must equal two-element slices bit for bit, and implication a -> b is the soft maximum of
// -a and b, under both kinds.
TEST(SoftExtrema, PairsAndImplication) {
  for (SoftKind kind : {SoftKind::LogSumExp, SoftKind::ArithmeticGeometricMean}) {
    EXPECT_EQ(soft_min_pair(-2, 4, kind, 3), soft_min_slice(Values{-2, 4}, kind, 3));
    EXPECT_EQ(soft_max_pair(-2, 4, kind, 3), soft_max_slice(Values{-2, 4}, kind, 3));
    EXPECT_EQ(soft_implies_pair(2, 4, kind, 3), soft_max_pair(-2, 4, kind, 3));
  }
}

TEST(SoftExtrema, FoldIsTheRunningPairwiseMinimum) {
  const double k = 2;
  // A fold that starts at +inf returns the first value, so +inf acts as the empty prefix.
  EXPECT_EQ(fold_soft_min(kInf, 3, k), 3);
  EXPECT_EQ(fold_soft_min(3, 5, k), soft_min_pair(3, 5, SoftKind::LogSumExp, k));
  EXPECT_EQ(fold_soft_min(3, -kInf, k), -kInf);
  EXPECT_TRUE(std::isnan(fold_soft_min(kNaN, 5, k)));  // a NaN prefix stays NaN
  EXPECT_TRUE(std::isnan(fold_soft_min(3, kNaN, k)));
  EXPECT_TRUE(std::isnan(fold_soft_min(kNaN, kNaN, k)));  // unlike the pair, which gives +inf
}

TEST(SoftExtrema, WeightsAreTheDerivatives) {
  std::vector<double> w(3);
  // Only the first two entries are written, through a two-element span; equal inputs weigh 0.5
  // each.
  softmax_weights(Values{1, 1}, true, 5, std::span(w).first(2));
  EXPECT_EQ(w[0], 0.5);
  EXPECT_EQ(w[1], 0.5);

  // Against central differences of the soft extrema.
  const Values v = {0.3, -0.2, 0.7};
  for (bool is_max : {true, false}) {
    softmax_weights(v, is_max, 4, w);
    for (std::size_t i = 0; i < v.size(); ++i) {
      Values up = v, down = v;
      up[i] += 1e-6;
      down[i] -= 1e-6;
      auto f = [&](const Values& x) {
        return is_max ? soft_max_slice(x, SoftKind::LogSumExp, 4)
                      : soft_min_slice(x, SoftKind::LogSumExp, 4);
      };
      // Central differences with step 1e-6 must match each weight within 1e-8.
      EXPECT_NEAR(w[i], (f(up) - f(down)) / 2e-6, 1e-8);
    }
  }

  const struct {
    Values values;
    bool is_max;
    Values weights;
  } edges[] = {
      {{-kInf, 2, 3}, false, {0, 0, 0}},  // decided by the -inf alone
      {{kInf, 2, 3}, true, {0, 0, 0}},
      {{kInf, 2, 3}, false, {0, 1, 0}},  // the far side weighs 0
      {{kNaN, 2, 3}, true, {kNaN, kNaN, kNaN}},
  };
  for (const auto& e : edges) {
    // A temperature of 1e6 makes the soft operators nearly hard.
    softmax_weights(e.values, e.is_max, 1e6, w);
    // expect_same so that NaN weights compare as NaN.
    for (std::size_t i = 0; i < 3; ++i) expect_same(w[i], e.weights[i]);
  }
}

}  // namespace
}  // namespace tolvar
