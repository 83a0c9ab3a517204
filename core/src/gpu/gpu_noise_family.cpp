/*
 * Maps each noise family to the WGSL constant name that shaders compare a slot's code against. It
 * also writes all those constants as one block of shader text, so host and shader codes come from
 * one definition.
 */
#include "gpu/gpu_noise_family.hpp"

#include <fmt/format.h>

#include <iterator>

namespace tolvar::gpu {

std::string_view wgsl_family_name(GpuNoiseFamily family) {
  switch (family) {
    case GpuNoiseFamily::None:
      return "FAMILY_NONE";
    case GpuNoiseFamily::Gaussian:
      return "FAMILY_GAUSSIAN";
    case GpuNoiseFamily::LogNormal:
      return "FAMILY_LOG_NORMAL";
    case GpuNoiseFamily::Exponential:
      return "FAMILY_EXPONENTIAL";
    case GpuNoiseFamily::Uniform:
      return "FAMILY_UNIFORM";
    case GpuNoiseFamily::Dirac:
      return "FAMILY_DIRAC";
    case GpuNoiseFamily::Weibull:
      return "FAMILY_WEIBULL";
    case GpuNoiseFamily::Rayleigh:
      return "FAMILY_RAYLEIGH";
    case GpuNoiseFamily::Gumbel:
      return "FAMILY_GUMBEL";
    case GpuNoiseFamily::Cauchy:
      return "FAMILY_CAUCHY";
    case GpuNoiseFamily::TruncatedNormal:
      return "FAMILY_TRUNCATED_NORMAL";
    case GpuNoiseFamily::Gamma:
      return "FAMILY_GAMMA";
    case GpuNoiseFamily::Beta:
      return "FAMILY_BETA";
    case GpuNoiseFamily::StudentT:
      return "FAMILY_STUDENT_T";
    case GpuNoiseFamily::Poisson:
      return "FAMILY_POISSON";
    case GpuNoiseFamily::Binomial:
      return "FAMILY_BINOMIAL";
  }
  // Only a value outside the sixteen enumerators reaches this line, and it falls back to the
  // empty-slot name.
  return "FAMILY_NONE";
}

std::string noise_family_constants() {
  std::string text;
  // A compile-time check keeps this array in code order, so the lines run from 0 upward, e.g.
  // `const FAMILY_GAUSSIAN: f32 = 1.0;`. The `.0` makes each constant an f32 that matches the slot
  // floats.
  for (GpuNoiseFamily family : kGpuNoiseFamilies)
    fmt::format_to(std::back_inserter(text), "const {}: f32 = {}.0;\n", wgsl_family_name(family),
                   static_cast<int>(family));
  return text;
}

}  // namespace tolvar::gpu
