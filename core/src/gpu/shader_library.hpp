#pragma once
// The WGSL that every GPU module shares: its preamble (the uniform parameters and the storage
// buffers it binds), the counter-based random stream and the noise draws, and the constants that
// both these texts and the host code that sizes their runs rely on.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "util/limits.hpp"

namespace tolvar::gpu {

// Invocations of every kernel's workgroup, along x; a dispatch is counted in groups of them.
// Every device grants it, and it is a power of two for the counting reduction's halving steps.
inline constexpr std::uint64_t kWorkgroupSize = 256;
static_assert(kWorkgroupSize <= limits::kMaxGpuWorkgroupInvocations);
static_assert(std::has_single_bit(kWorkgroupSize));

// The workgroups a dispatch over `invocations` needs, the last one partly idle.
constexpr std::uint64_t workgroups_for(std::uint64_t invocations) {
  return invocations / kWorkgroupSize + (invocations % kWorkgroupSize != 0 ? 1 : 0);
}

// Rounds of Philox2x32 that seed each invocation's random stream.
inline constexpr std::uint64_t kPhiloxRounds = 10;
// Attempts of one gamma draw before it settles for its shape times its scale.
inline constexpr std::uint64_t kGammaAttempts = 256;
// A Poisson draw counts arrivals up to rate + 12 sqrt(rate) + 24, which leaves out a tail of mass
// below 1e-30.
inline constexpr double kPoissonCapDeviations = 12;
inline constexpr double kPoissonCapMargin = 24;
// The floats of one variable's noise slot: family code, interaction, six parameters.
inline constexpr std::size_t kNoiseSlotFloats = 8;

// A template's `$0`, `$1`, ... replaced by the values, in one pass.
std::string fill_template(std::string_view text, std::initializer_list<std::string_view> values);

// A field of a module's `Params` struct, and a storage buffer of one element type.
struct ParamsField {
  std::string_view name, type;
};
struct StorageBuffer {
  std::string_view name, access, element;
};

// `struct Params { ... }`, then `params` as the uniform at binding 0 and the buffers at the
// bindings after it, one line each, then the constants of the noise family codes.
std::string module_preamble(std::span<const ParamsField> params,
                            std::span<const StorageBuffer> buffers);
// `@group(0) @binding(n) var<storage, access> name: array<element>;` and its line end.
std::string storage_binding(std::size_t binding, const StorageBuffer& buffer);

// The random stream, from a counter and a seed per invocation, with its uniform, normal and gamma
// draws and the normal quantile.
std::string random_library_text();
// `draw_residual(slot, rng)`: one draw of the noise family in slot `slot` of `noise_params`.
std::string draw_residual_text();

}  // namespace tolvar::gpu
