#pragma once
// Running the counting kernels over n samples, tile by tile, and summing the per-workgroup
// counts read back from the device.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "gpu/count_pipelines.hpp"
#include "gpu/shader_library.hpp"
#include "util/limits.hpp"

namespace tolvar::gpu {

// The invocations of a workgroup times the workgroups one dispatch may have.
inline constexpr std::uint64_t kTileSamples = kWorkgroupSize * limits::kMaxGpuWorkgroups;
// The samples of every tile that the kernels' 32-bit tile index can number: not a cap chosen
// for resources but what the index can tell apart, since each tile's random streams are seeded
// from it. A run of more samples is refused (a run this long would take years anyway).
inline constexpr std::uint64_t kSamplesOfAllTileIndices = kTileSamples * 4294967295ull;

struct CountTile {
  std::uint32_t samples = 0;
  std::uint32_t workgroups = 0;
  std::uint32_t index = 0;
};

// Tile `index` of a run of n samples, of which `done` are counted already.
CountTile count_tile(std::uint64_t n, std::uint64_t done, std::uint32_t index);

// The 16 bytes of the kernels' Params: samples, the seed's low 32 bits, threshold 0.0, tile.
std::array<std::byte, 16> count_params_bytes(const CountTile& tile, std::uint64_t seed);

// The sum of per-workgroup counts, each truncated to an unsigned 64-bit integer: negative and
// NaN counts give 0, counts past the range the largest value; the sum saturates likewise.
std::uint64_t sum_float_counts(std::span<const float> counts);

// What the samples of a run came to: successes; samples whose robustness the device could not
// tell from zero within its 32-bit rounding; samples that divided by zero.
struct CountTotals {
  std::uint64_t successes = 0;
  std::uint64_t unresolved = 0;
  std::uint64_t raised = 0;
  friend bool operator==(const CountTotals&, const CountTotals&) = default;
};

// The reduction writes these three counts per workgroup, in that order.
inline constexpr std::size_t kOutcomeCounts = 3;

// The totals of per-workgroup counts laid out as the reduction writes them.
CountTotals sum_outcome_counts(std::span<const float> counts);

// The inputs of one run, as 32-bit floats; `times` is empty for an atemporal module.
struct CountInputs {
  std::span<const float> base_state;
  std::span<const float> noise_params;
  std::span<const float> times;
};

// Whether every buffer of the largest tile fits the device's storage-binding and buffer-size
// limits; checked before any buffer is created.
bool count_buffers_fit(const WGPULimits& limits, const CountInputs& inputs, std::uint64_t n);

// The totals for n samples from `seed`. TooManySamples past kSamplesOfAllTileIndices; Readback when
// a tile's creation or encoding reports an error (nothing is submitted then) or its read-back
// fails.
GpuResult<CountTotals> run_count_tiles(const GpuPipelines& pipelines, const CountInputs& inputs,
                                       std::uint64_t n, std::uint64_t seed);

}  // namespace tolvar::gpu
