#include "gpu/truncated_normal_slot.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gpu/gpu_noise_family.hpp"

namespace tolvar::gpu {
namespace {

double mass_below(double x) { return 0.5 * std::erfc(-x * 0.7071067811865476); }

}  // namespace

StandardInterval standard_interval(const noise::TruncatedNormal& m, double limit) {
  const auto standard = [&](double bound) {
    return std::clamp((bound - m.mean) / m.std_dev, -limit, limit);
  };
  StandardInterval s{standard(m.lower), standard(m.upper), 1};
  if (s.low + s.high > 0) s = {-s.high, -s.low, -1};
  return s;
}

bool density_is_flat(const noise::TruncatedNormal& m) {
  const StandardInterval s = standard_interval(m, std::numeric_limits<double>::infinity());
  // ln of the density's largest value on the interval over its smallest: half of x^2 at the far
  // end less that at the nearer end, or at 0 when the interval holds the mean. NaN for an
  // unbounded interval.
  const double spread = s.high < 0 ? (s.high - s.low) * -(s.low + s.high) / 2 : s.low * s.low / 2;
  return spread <= 0x1p-24;
}

double inversion_error(const noise::TruncatedNormal& m) {
  const StandardInterval s = standard_interval(m, kInversionLimit);
  // As shares of the mass below the nearer end: a few 32-bit roundings of the mass the device
  // inverts, 2^-22; and the quantile's error of about 2^-23 of the draw, which the density out in
  // the tail makes tail^2 times that, here counted twice over to spare.
  const double tail = std::min(s.high, 0.0);
  return 0x1p-22 * (1 + tail * tail) * mass_below(s.high) /
         (mass_below(s.high) - mass_below(s.low));
}

NoiseSlot truncated_normal_slot(const noise::TruncatedNormal& m) {
  if (density_is_flat(m))
    return {gpu_family_code(GpuNoiseFamily::Uniform),
            {static_cast<float>(m.lower), static_cast<float>(m.upper)}};
  const StandardInterval s = standard_interval(m, kInversionLimit);
  const double below = mass_below(s.low);
  return {gpu_family_code(GpuNoiseFamily::TruncatedNormal),
          {static_cast<float>(m.mean), static_cast<float>(s.sign * m.std_dev),
           static_cast<float>(below), static_cast<float>(mass_below(s.high) - below),
           static_cast<float>(s.low), static_cast<float>(s.high)}};
}

}  // namespace tolvar::gpu
