/*
 * Assembles the counting module's WGSL text from fixed parts, and turns a noise model into the
 * floats the shader's draw reads. The atemporal and temporal modules share the preamble, the
 * random, bounded-arithmetic and draw parts, and the reduction. They differ in the sizes given to
 * the cell template, the temporal module's extra times binding and cell helpers, and the
 * simulation kernel. gpu_noise_slot writes a family's code and parameters in a fixed order per
 * family, and draw_loop_iterations reads a device slot to bound the loop work of one draw.
 */
#include "gpu/count_module.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "gpu/bounded_values.hpp"
#include "gpu/count_shader_text.hpp"
#include "gpu/formula_lowering.hpp"
#include "gpu/gpu_noise_family.hpp"
#include "gpu/shader_library.hpp"
#include "gpu/truncated_normal_slot.hpp"

namespace tolvar::gpu {

// An atemporal sample holds one value per variable, so the cell template gets 1 sample per
// variable and `variables` cells in all.
std::string atemporal_count_module(std::string_view evaluate_formula, std::size_t variables) {
  const std::string v = std::to_string(variables);
  std::string text = count_preamble();
  text += random_library_text();
  text += bounded_arithmetic_text();
  text += fill_template(kCellValue, {"1", v, std::to_string(kNoiseSlotFloats)});
  text += '\n';
  text += evaluate_formula;
  text += draw_residual_text();
  text += atemporal_kernel(variables);
  text += reduction_kernel();
  return text;
}

// A temporal sample holds L values of each variable: with L = 4 and V = 3 the cell template gets 4
// and 12.
std::string temporal_count_module(std::string_view evaluate_temporal, std::size_t samples,
                                  std::size_t variables) {
  std::string text = count_preamble();
  text += random_library_text();
  // The times take binding number 5, one past the four count buffers, which matches the sixth,
  // read-only entry of the temporal bind group layout in count_pipelines.cpp.
  text += times_binding();
  text += bounded_arithmetic_text();
  text += fill_template(kCellValue, {std::to_string(samples), std::to_string(samples * variables),
                                     std::to_string(kNoiseSlotFloats)});
  text += kTemporalCells;
  text += '\n';
  text += evaluate_temporal;
  text += draw_residual_text();
  text += temporal_kernel(samples, variables);
  text += reduction_kernel();
  return text;
}

GpuResult<NoiseSlot> gpu_noise_slot(const NoiseModel& model) {
  // Each parameter is rounded to its nearest float and written in order from params[0]. No list
  // passed here is longer than five of the six places, and the unused places stay zero.
  auto slot = [](GpuNoiseFamily family, std::initializer_list<double> params) {
    NoiseSlot s{gpu_family_code(family), {}};
    std::size_t k = 0;
    for (double p : params) s.params[k++] = static_cast<float>(p);
    return s;
  };
  return std::visit(
      [&](const auto& m) -> GpuResult<NoiseSlot> {
        using M = std::decay_t<decltype(m)>;
        // Dirac pads three zeros so that its conversion bound lands at params[4]. Binomial writes
        // n as a float, which holds every integer up to 2^24 exactly, and 1 - p is computed in
        // double before it is rounded.
        if constexpr (std::is_same_v<M, noise::Gaussian>)
          return slot(GpuNoiseFamily::Gaussian, {m.mean, m.std_dev});
        else if constexpr (std::is_same_v<M, noise::LogNormal>)
          return slot(GpuNoiseFamily::LogNormal, {m.mu, m.sigma});
        else if constexpr (std::is_same_v<M, noise::Exponential>)
          return slot(GpuNoiseFamily::Exponential, {m.lambda});
        else if constexpr (std::is_same_v<M, noise::Uniform>)
          return slot(GpuNoiseFamily::Uniform, {m.low, m.high});
        else if constexpr (std::is_same_v<M, noise::Dirac>)
          return slot(GpuNoiseFamily::Dirac, {m.value, 0, 0, 0, conversion_bound(m.value)});
        else if constexpr (std::is_same_v<M, noise::Weibull>)
          return slot(GpuNoiseFamily::Weibull, {m.shape, m.scale});
        else if constexpr (std::is_same_v<M, noise::Rayleigh>)
          return slot(GpuNoiseFamily::Rayleigh, {m.scale});
        else if constexpr (std::is_same_v<M, noise::Gumbel>)
          return slot(GpuNoiseFamily::Gumbel, {m.location, m.scale});
        else if constexpr (std::is_same_v<M, noise::Cauchy>)
          return slot(GpuNoiseFamily::Cauchy, {m.location, m.scale});
        else if constexpr (std::is_same_v<M, noise::TruncatedNormal>)
          return truncated_normal_slot(m);
        else if constexpr (std::is_same_v<M, noise::Gamma>)
          return slot(GpuNoiseFamily::Gamma, {m.shape, m.scale});
        else if constexpr (std::is_same_v<M, noise::Beta>)
          return slot(GpuNoiseFamily::Beta, {m.alpha, m.beta});
        else if constexpr (std::is_same_v<M, noise::StudentT>)
          return slot(GpuNoiseFamily::StudentT, {m.df, m.location, m.scale});
        else if constexpr (std::is_same_v<M, noise::Poisson>)
          return slot(GpuNoiseFamily::Poisson, {m.lambda});
        else if constexpr (std::is_same_v<M, noise::Binomial>)
          return slot(GpuNoiseFamily::Binomial, {static_cast<double>(m.n), m.p, 1 - m.p});
        else if constexpr (std::is_same_v<M, noise::Bootstrap>)
          return gpu_fail(GpuErrorKind::NoGpuSampler, "bootstrap");
        else
          return gpu_fail(GpuErrorKind::NoGpuSampler, "mixture");
      },
      model.kind);
}

std::uint64_t draw_loop_iterations(const float* slot) {
  const double rate = slot[2];  // the Poisson rate, or the binomial's trials
  switch (gpu_family_of(slot[0])) {
    case GpuNoiseFamily::None:
    case GpuNoiseFamily::Gaussian:
    case GpuNoiseFamily::LogNormal:
    case GpuNoiseFamily::Exponential:
    case GpuNoiseFamily::Uniform:
    case GpuNoiseFamily::Dirac:
    case GpuNoiseFamily::Weibull:
    case GpuNoiseFamily::Rayleigh:
    case GpuNoiseFamily::Gumbel:
    case GpuNoiseFamily::Cauchy:
    case GpuNoiseFamily::TruncatedNormal:  // by inversion
      return 0;
    case GpuNoiseFamily::Gamma:
    case GpuNoiseFamily::StudentT:  // one gamma draw
      return kGammaAttempts;
    case GpuNoiseFamily::Beta:  // two gamma draws
      return 2 * kGammaAttempts;
    case GpuNoiseFamily::Poisson:
      // Non-positive and NaN rates run no loop. Otherwise the cap is the rate plus
      // kPoissonCapDeviations of its square roots plus kPoissonCapMargin, truncated, then plus
      // one.
      if (!(rate > 0)) return 0;
      return static_cast<std::uint64_t>(rate + kPoissonCapDeviations * std::sqrt(rate) +
                                        kPoissonCapMargin) +
             1;
    case GpuNoiseFamily::Binomial:
      if (!(rate > 0)) return 0;
      // Trials are clamped to 2^32 - 1, the largest u32, because the shader holds n as a u32.
      return static_cast<std::uint64_t>(std::min(rate, 4294967295.0));
  }
  // Reached only for a code that no case names.
  return 0;
}

}  // namespace tolvar::gpu
