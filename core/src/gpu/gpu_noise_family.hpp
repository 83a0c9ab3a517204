#pragma once
// The codes that name a noise family in the first float of a noise slot: the host writes them,
// and the shaders read them through WGSL constants formatted from this one definition.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvar::gpu {

// None is 0 so that an all-zero slot is a variable without noise.
enum class GpuNoiseFamily : int {
  None = 0,
  Gaussian = 1,
  LogNormal = 2,
  Exponential = 3,
  Uniform = 4,
  Dirac = 5,
  Weibull = 6,
  Rayleigh = 7,
  Gumbel = 8,
  Cauchy = 9,
  TruncatedNormal = 10,
  Gamma = 11,
  Beta = 12,
  StudentT = 13,
  Poisson = 14,
  Binomial = 15,
};

// Every family, in the order of its code.
inline constexpr std::array kGpuNoiseFamilies = {
    GpuNoiseFamily::None,        GpuNoiseFamily::Gaussian,        GpuNoiseFamily::LogNormal,
    GpuNoiseFamily::Exponential, GpuNoiseFamily::Uniform,         GpuNoiseFamily::Dirac,
    GpuNoiseFamily::Weibull,     GpuNoiseFamily::Rayleigh,        GpuNoiseFamily::Gumbel,
    GpuNoiseFamily::Cauchy,      GpuNoiseFamily::TruncatedNormal, GpuNoiseFamily::Gamma,
    GpuNoiseFamily::Beta,        GpuNoiseFamily::StudentT,        GpuNoiseFamily::Poisson,
    GpuNoiseFamily::Binomial};
static_assert([] {
  for (std::size_t k = 0; k < kGpuNoiseFamilies.size(); ++k)
    if (static_cast<std::size_t>(kGpuNoiseFamilies[k]) != k) return false;
  return kGpuNoiseFamilies.back() == GpuNoiseFamily::Binomial;
}());

// The code as the slot's float holds it, and back: codes are small whole numbers, exact in a float.
constexpr float gpu_family_code(GpuNoiseFamily family) { return static_cast<float>(family); }
constexpr GpuNoiseFamily gpu_family_of(float code) {
  return static_cast<GpuNoiseFamily>(static_cast<int>(code));
}

// The WGSL constant that names the family in shader text, e.g. FAMILY_GAUSSIAN.
std::string_view wgsl_family_name(GpuNoiseFamily family);
// `const FAMILY_...: f32 = code;`, one line per family.
std::string noise_family_constants();

}  // namespace tolvar::gpu
