#pragma once
// The fixed-sample counting module assembled from its parts, and the noise slots it reads.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "gpu/gpu_error.hpp"
#include "gpu/shader_library.hpp"
#include "noise/noise_model.hpp"

namespace tolvar::gpu {

// The whole module around an `evaluate_formula` text over `variables` values.
std::string atemporal_count_module(std::string_view evaluate_formula, std::size_t variables);
// The whole module around an `evaluate_temporal` text over L samples of V variables.
std::string temporal_count_module(std::string_view evaluate_temporal, std::size_t samples,
                                  std::size_t variables);

// A noise model as the shader's family code and parameters; NoGpuSampler for the families
// without a GPU form (bootstrap, mixture). Most families take their own parameters in order;
// a point mass adds the bound of its value's conversion (p4), a binomial 1 - p (p2), and a
// truncated normal is prepared for its draw (see truncated_normal_slot.hpp): a uniform one where
// the density is flat across the interval, else by inversion.
struct NoiseSlot {
  float code = 0;  // of a GpuNoiseFamily, as the slot holds it
  std::array<float, 6> params{};
};
GpuResult<NoiseSlot> gpu_noise_slot(const NoiseModel& model);

// Loop iterations one call of draw_residual can run for the eight-float slot at `slot`: the
// attempts of the rejection samplers, the Poisson arrivals up to their cap, or the binomial's
// trials (u32 of n); 0 for the families that draw without a loop.
std::uint64_t draw_loop_iterations(const float* slot);

}  // namespace tolvar::gpu
