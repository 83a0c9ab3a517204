#include <gtest/gtest.h>

#include <vector>

#include "formula_fixtures.hpp"
#include "gpu/bounded_values.hpp"
#include "gpu/count_agreement.hpp"

namespace tolvar::gpu {
namespace {

using testing::must_parse;

TEST(NoiseAgreement, EachLimitAndItsFirstStepPast) {
  const struct {
    NoiseModel model;
    bool agrees;
  } cases[] = {
      // The truncation interval's nearer end at most 11 standard deviations out, either side.
      {NoiseModel{noise::TruncatedNormal{0, 1, 11, 12}}, true},
      {NoiseModel{noise::TruncatedNormal{0, 1, 11.01, 12}}, false},
      {NoiseModel{noise::TruncatedNormal{1, 2, -50, -21}}, true},
      {NoiseModel{noise::TruncatedNormal{1, 2, -50, -21.02}}, false},
      {NoiseModel{noise::TruncatedNormal{0, 1, -30, 30}}, true},
      // Drawn uniformly where the density is flat across the interval (ln of its largest over its
      // smallest value at most 2^-24: from 2896.3 standard deviations on [-1, 1]), the tail
      // limit aside; by inversion where it errs by at most 2^-15 of the interval's mass (up to
      // 203.7 standard deviations on [-1, 1]); the narrow intervals between decline.
      {NoiseModel{noise::TruncatedNormal{0, 1e12, -1, 1}}, true},
      {NoiseModel{noise::TruncatedNormal{0, 2897, -1, 1}}, true},
      {NoiseModel{noise::TruncatedNormal{0, 2896, -1, 1}}, false},
      {NoiseModel{noise::TruncatedNormal{0, 204, -1, 1}}, false},
      {NoiseModel{noise::TruncatedNormal{0, 203, -1, 1}}, true},
      {NoiseModel{noise::TruncatedNormal{0, 1, 40, 40 + 1e-9}}, true},
      {NoiseModel{noise::TruncatedNormal{0, 1, 40, 40 + 1e-6}}, false},
      {NoiseModel{noise::TruncatedNormal{0, 1, 11, 11.3}}, true},
      {NoiseModel{noise::TruncatedNormal{0, 1, 11, 11.2}}, false},
      // Beta shapes that sum to at least 0.3.
      {NoiseModel{noise::Beta{0.15, 0.15}}, true},
      {NoiseModel{noise::Beta{0.15, 0.1499}}, false},
      {NoiseModel{noise::Beta{1e-3, 1e-3}}, false},
      {NoiseModel{noise::Poisson{1e4}}, true},
      {NoiseModel{noise::Poisson{10000.5}}, false},
      {NoiseModel{noise::Binomial{1u << 24, 0.5}}, true},
      {NoiseModel{noise::Binomial{(1u << 24) + 1, 0.5}}, false},
      {NoiseModel{noise::Binomial{10, 1}}, true},
      {NoiseModel{noise::Binomial{10, 1e-40}}, false},
      // Parameters zero or normal 32-bit magnitudes up to 1e18.
      {NoiseModel{noise::Gaussian{1e18, 0}}, true},
      {NoiseModel{noise::Gaussian{1.01e18, 1}}, false},
      {NoiseModel{noise::Exponential{1e-39}}, false},
      {NoiseModel{noise::Dirac{-1e18}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(noise_agrees(c.model), c.agrees) << c.model.kind.index();
}

TEST(NoiseAgreement, LiteralsWithinTheBoundedRange) {
  EXPECT_TRUE(literals_fit(*must_parse("x * 1e18 > -1e18 and always(y < 2)")));
  EXPECT_FALSE(literals_fit(*must_parse("x > 0 or eventually(y ^ 1e19 < 2)")));
}

TEST(WindowSchedules, DeclineWhere32BitTimesSelectOtherSamples) {
  const std::vector<double> unit = {0, 1}, halves = {0, 0.5, 1, 1.5, 2};
  const struct {
    const char* formula;
    const std::vector<double>& times;
    bool agree;
  } cases[] = {
      {"eventually[0, 1](x > 0)", unit, true},
      {"eventually(x > 0) and next(x > 0)", unit, true},
      // The processor's slack reaches the sample at 1; the bound's 32-bit float may not.
      {"eventually[0, 0.9999999995](x > 0)", unit, false},
      {"always[0.0000000005, 2](x > 0)", unit, false},
      {"once[0, 0.9999999995](x > 0)", unit, false},
      {"x > 0 until[0, 0.9999999995] x > 1", unit, false},
      {"x > 0 since[0.0000000005, 2] x > 1", unit, false},
      // Bounds between the samples select alike in either width.
      {"eventually[0.1, 0.7](x > 0) or historically[0.3, 1.2](x > 0)", halves, true},
      {"(x > 0 until[0.2, 1.3] x > 1) and (x > 0 since[0.6, 1.1] x > 1)", halves, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(windows_select_as_processor(*must_parse(c.formula), c.times), c.agree) << c.formula;
}

TEST(CountStands, NoDivisionByZeroAndUnresolvedWithinATenthOfTheDeviation) {
  const struct {
    CountTotals totals;
    std::uint64_t n;
    bool stands;
  } cases[] = {
      {{50000, 0, 0}, 100000, true},
      {{50000, 0, 1}, 100000, false},
      // sd = sqrt(n p (1 - p)) with p = (k + u / 2) / n is 158.1: 15 unresolved, not 16.
      {{50000, 15, 0}, 100000, true},
      {{50000, 16, 0}, 100000, false},
      {{0, 1, 0}, 100000, false},
      {{100000, 0, 0}, 100000, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(count_stands(c.totals, c.n), c.stands)
        << c.totals.unresolved << " " << c.totals.raised;
}

TEST(ConversionBound, ZeroWhenExactElseAUnitInTheLastPlace) {
  const struct {
    double x, bound;
  } cases[] = {
      {0, 0},
      {0.5, 0},
      {-3, 0},
      {0.1, 0x1p-27},
      {-1e6 - 0.01, 0x1p-4},
      {1e-40, 0x1p-99},
      {0x1p-127, 0x1p-99},
  };
  for (const auto& c : cases) EXPECT_EQ(conversion_bound(c.x), c.bound) << c.x;
}

}  // namespace
}  // namespace tolvar::gpu
