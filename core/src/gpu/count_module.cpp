#include "gpu/count_module.hpp"

#include <algorithm>
#include <type_traits>

#include "gpu/count_shader_text.hpp"
#include "gpu/formula_lowering.hpp"

namespace tolvar::gpu {

std::string atemporal_count_module(std::string_view evaluate_formula, std::size_t variables) {
  const std::string v = std::to_string(variables);
  std::string text(kHeader);
  text += kRandomLibrary;
  text += '\n';
  text += evaluate_formula;
  text += kDrawResidual;
  text += fill_template(kAtemporalKernel, {v, v});
  text += kReductionKernel;
  return text;
}

std::string temporal_count_module(std::string_view evaluate_temporal, std::size_t samples,
                                  std::size_t variables) {
  std::string text(kHeader);
  text += kRandomLibrary;
  text += kTimesBinding;
  text += evaluate_temporal;
  text += kDrawResidual;
  text += fill_template(kTemporalKernel, {std::to_string(samples), std::to_string(variables)});
  text += kReductionKernel;
  return text;
}

GpuResult<NoiseSlot> gpu_noise_slot(const NoiseModel& model) {
  auto slot = [](float code, std::initializer_list<double> params) {
    NoiseSlot s{code, {}};
    std::size_t k = 0;
    for (double p : params) s.params[k++] = static_cast<float>(p);
    return s;
  };
  return std::visit(
      [&](const auto& m) -> GpuResult<NoiseSlot> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, noise::Gaussian>)
          return slot(1, {m.mean, m.std_dev});
        else if constexpr (std::is_same_v<M, noise::LogNormal>)
          return slot(2, {m.mu, m.sigma});
        else if constexpr (std::is_same_v<M, noise::Exponential>)
          return slot(3, {m.lambda});
        else if constexpr (std::is_same_v<M, noise::Uniform>)
          return slot(4, {m.low, m.high});
        else if constexpr (std::is_same_v<M, noise::Dirac>)
          return slot(5, {m.value});
        else if constexpr (std::is_same_v<M, noise::Weibull>)
          return slot(6, {m.shape, m.scale});
        else if constexpr (std::is_same_v<M, noise::Rayleigh>)
          return slot(7, {m.scale});
        else if constexpr (std::is_same_v<M, noise::Gumbel>)
          return slot(8, {m.location, m.scale});
        else if constexpr (std::is_same_v<M, noise::Cauchy>)
          return slot(9, {m.location, m.scale});
        else if constexpr (std::is_same_v<M, noise::TruncatedNormal>)
          return slot(10, {m.mean, m.std_dev, m.lower, m.upper});
        else if constexpr (std::is_same_v<M, noise::Gamma>)
          return slot(11, {m.shape, m.scale});
        else if constexpr (std::is_same_v<M, noise::Beta>)
          return slot(12, {m.alpha, m.beta});
        else if constexpr (std::is_same_v<M, noise::StudentT>)
          return slot(13, {m.df, m.location, m.scale});
        else if constexpr (std::is_same_v<M, noise::Poisson>)
          return slot(14, {m.lambda});
        else if constexpr (std::is_same_v<M, noise::Binomial>)
          return slot(15, {static_cast<double>(m.n), m.p});
        else if constexpr (std::is_same_v<M, noise::Bootstrap>)
          return gpu_fail(GpuErrorKind::NoGpuSampler, "bootstrap");
        else
          return gpu_fail(GpuErrorKind::NoGpuSampler, "mixture");
      },
      model.kind);
}

std::uint64_t draw_loop_iterations(const float* slot) {
  const float code = slot[0];
  const float p0 = slot[2];
  if (code < 9.5f) return 0;
  if (code < 11.5f) return 256;  // truncated normal, gamma
  if (code < 12.5f) return 512;  // beta: two gamma draws
  if (code < 13.5f) return 256;  // Student t: one gamma draw
  if (code < 14.5f) return 1024;
  if (!(p0 > 0)) return 0;
  return static_cast<std::uint64_t>(std::min(static_cast<double>(p0), 4294967295.0));
}

}  // namespace tolvar::gpu
