#pragma once
// How the device draws a truncated normal, prepared on the host in double precision: uniformly
// where the normal density is flat across the interval, else by inversion of the normal masses,
// which 32-bit floats resolve only for an interval that holds enough of them.
#include "gpu/count_module.hpp"
#include "noise/noise_model.hpp"

namespace tolvar::gpu {

// The interval in standard units, each end held within +-limit, mirrored about the mean when it
// lies mostly above it, so that the masses below its ends are small numbers that 32-bit floats
// hold with full relative precision: low + high <= 0, and high is the end nearer the mean.
struct StandardInterval {
  double low = 0, high = 0;
  double sign = 1;  // -1 when mirrored
};
StandardInterval standard_interval(const noise::TruncatedNormal& m, double limit);
// The limit the inversion takes: beyond a thousand standard deviations every mass is 0 in 64
// bits already.
inline constexpr double kInversionLimit = 1e3;

// Whether the normal density varies across the interval by less than a 32-bit float resolves,
// so that the law on it is the uniform one.
bool density_is_flat(const noise::TruncatedNormal& m);

// The share of the interval's mass by which the device's 32-bit inversion may misplace a draw.
double inversion_error(const noise::TruncatedNormal& m);

// The slot of a uniform draw on [lower, upper] where the density is flat, else of the draw by
// inversion: the mean, the signed scale, the mass below the interval and in it, and its two ends
// in standard units.
NoiseSlot truncated_normal_slot(const noise::TruncatedNormal& m);

}  // namespace tolvar::gpu
