/*
 * Counts the outcomes of n simulated samples on the GPU, in tiles of at most kTileSamples samples
 * each. run_count_tiles asks count_tile for each tile in index order and hands it to run_tile.
 * run_tile builds the tile's buffers and bind group, records the simulation pass and then the
 * reduction pass, copies the per-workgroup counts into a mappable buffer, submits, and reads them
 * back. sum_outcome_counts splits the read-back floats by outcome, and sum_float_counts turns each
 * column into a saturating integer. The totals of the tiles are added with saturation as well.
 */
#include "gpu/count_tiles.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "util/saturating.hpp"
#include "util/stop_request.hpp"

namespace tolvar::gpu {
namespace {

std::span<const std::byte> bytes_of(std::span<const float> values) { return std::as_bytes(values); }

// One tile: its buffers, bind group and both passes, submitted once every creation and the
// encoding came through their error scopes clean; its count once read back.
GpuResult<CountTotals> run_tile(const GpuPipelines& pipelines, const CountInputs& inputs,
                                const CountTile& tile, std::uint64_t seed) {
  const DeviceRun& run = pipelines.run;
  const WebGpuApi& api = run.api();
  const std::array<std::byte, 16> params = count_params_bytes(tile, seed);
  // Results take four bytes per sample, and the reduction takes four bytes per outcome count per
  // workgroup: a tile of 256 workgroups needs 4 × 3 × 256 = 3072 bytes.
  const std::uint64_t results_size = 4ull * tile.samples;
  const std::uint64_t reduction_size = 4ull * kOutcomeCounts * tile.workgroups;

  // Every creation and the encoding below fall inside these scopes, which are popped only after
  // the encoder finishes, so one check covers all of them.
  push_error_scopes(run);
  Buffer params_buffer = create_buffer_holding(run, "params", params, WGPUBufferUsage_Uniform);
  Buffer base_state = create_buffer_holding(run, "base state", bytes_of(inputs.base_state),
                                            WGPUBufferUsage_Storage);
  Buffer noise_params = create_buffer_holding(run, "noise params", bytes_of(inputs.noise_params),
                                              WGPUBufferUsage_Storage);
  // Only a temporal pipeline binds times; otherwise this stays an empty Buffer, and binding 5 is
  // cut off below.
  Buffer times;
  if (pipelines.temporal)
    times = create_buffer_holding(run, "times", bytes_of(inputs.times), WGPUBufferUsage_Storage);
  Buffer results = create_buffer(run, "results", results_size, WGPUBufferUsage_Storage);
  Buffer reduction = create_buffer(run, "reduction", reduction_size,
                                   WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
  Buffer readback = create_buffer(run, "readback", reduction_size,
                                  WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);

  // Binding numbers 0 to 5 are the kernels' slots. All six entries are built, but `first` passes
  // only five to an atemporal layout, which leaves out the times entry.
  const std::array entries = {buffer_entry(0, params_buffer, params.size()),
                              buffer_entry(1, results, results_size),
                              buffer_entry(2, reduction, reduction_size),
                              buffer_entry(3, base_state, inputs.base_state.size_bytes()),
                              buffer_entry(4, noise_params, inputs.noise_params.size_bytes()),
                              buffer_entry(5, times, inputs.times.size_bytes())};
  const BindGroup group = create_bind_group(run, "count bind group", pipelines.layout,
                                            std::span(entries).first(pipelines.temporal ? 6 : 5));

  const CommandEncoder encoder = create_command_encoder(run, "count encoder");
  // Both passes share one bind group and dispatch tile.workgroups groups; recorded in this order
  // in one encoder, the reduction runs after the simulation has written its results.
  record_pass(api, encoder.get(), "simulation", pipelines.simulation, group, tile.workgroups);
  record_pass(api, encoder.get(), "reduce count", pipelines.reduction, group, tile.workgroups);
  // In WebGPU a MapRead buffer may otherwise only be a copy destination, so the storage reduction
  // buffer is copied into a separate read-back buffer.
  api.wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), reduction.get(), 0, readback.get(), 0,
                                           reduction_size);
  CommandBuffer commands(&api, api.wgpuCommandEncoderFinish(encoder.get(), nullptr));
  // An all-zero read-back of a tile that never ran would pass for k = 0: an error here ends the
  // run before anything is submitted.
  if (auto popped = pop_error_scopes(run); !popped)
    return gpu_fail(GpuErrorKind::Readback, std::move(popped.error()));
  // A null command buffer is refused as well, so nothing reaches the queue without commands.
  if (!commands) return gpu_fail(GpuErrorKind::Readback, "the encoder made no commands");

  const WGPUCommandBuffer list[] = {commands.get()};
  api.wgpuQueueSubmit(run.queue.get(), 1, list);
  GpuResult<std::vector<float>> counts = read_back_floats(run, readback.get(), reduction_size);
  if (!counts) return std::unexpected(std::move(counts.error()));
  return sum_outcome_counts(*counts);
}

}  // namespace

// Precondition: done <= n, or n - done wraps. Example: n = kTileSamples + 10 gives a full tile at
// index 0, then, with done = kTileSamples, a tile of 10 samples at index 1.
CountTile count_tile(std::uint64_t n, std::uint64_t done, std::uint32_t index) {
  const auto samples = static_cast<std::uint32_t>(std::min(n - done, kTileSamples));
  return {samples, static_cast<std::uint32_t>(workgroups_for(samples)), index};
}

// The layout is in host byte order: bytes 0–3 hold samples, 4–7 the low seed word, 8–11 the
// threshold, and 12–15 the tile index. The seed's high 32 bits are dropped, so seeds that differ
// only there give identical parameters.
std::array<std::byte, 16> count_params_bytes(const CountTile& tile, std::uint64_t seed) {
  const auto seed_low = static_cast<std::uint32_t>(seed);
  const float threshold = 0.0f;
  std::array<std::byte, 16> bytes{};
  std::memcpy(bytes.data(), &tile.samples, 4);
  std::memcpy(bytes.data() + 4, &seed_low, 4);
  std::memcpy(bytes.data() + 8, &threshold, 4);
  std::memcpy(bytes.data() + 12, &tile.index, 4);
  return bytes;
}

// Each count truncates toward zero, so {2.0, 3.7, -1.0, NaN} sums to 2 + 3 + 0 + 0 = 5. Infinity
// meets the first test and counts as the largest value.
std::uint64_t sum_float_counts(std::span<const float> counts) {
  // 2^64 as a float; every float below it converts to an integer in range.
  constexpr float kPastRange = 18446744073709551616.0f;
  std::uint64_t sum = 0;
  for (float c : counts) {
    std::uint64_t whole = 0;
    if (c >= kPastRange)
      whole = std::numeric_limits<std::uint64_t>::max();
    else if (c > 0)  // NaN and negative counts compare false
      whole = static_cast<std::uint64_t>(c);
    sum = saturating_add(sum, whole);
  }
  return sum;
}

// Counts are interleaved per workgroup: positions 0, 3, 6… are successes, 1, 4, 7… are unresolved,
// and 2, 5, 8… are raised. For example, six floats from two workgroups give three columns of two.
CountTotals sum_outcome_counts(std::span<const float> counts) {
  std::vector<float> kinds[kOutcomeCounts];
  for (std::size_t at = 0; at < counts.size(); ++at)
    kinds[at % kOutcomeCounts].push_back(counts[at]);
  return {sum_float_counts(kinds[0]), sum_float_counts(kinds[1]), sum_float_counts(kinds[2])};
}

bool count_buffers_fit(const WGPULimits& limits, const CountInputs& inputs, std::uint64_t n) {
  // The first tile is the largest, at min(n, kTileSamples) samples, since no later tile holds
  // more.
  const CountTile largest = count_tile(n, 0, 0);
  const std::uint64_t storage[] = {
      4ull * largest.samples, 4ull * kOutcomeCounts * largest.workgroups,
      inputs.base_state.size_bytes(), inputs.noise_params.size_bytes(), inputs.times.size_bytes()};
  // Each storage size must pass both the binding limit and the buffer limit; an empty times span
  // is 0 bytes and passes.
  for (std::uint64_t size : storage)
    if (size > limits.maxStorageBufferBindingSize || size > limits.maxBufferSize) return false;
  // The params uniform holds the 16 bytes of count_params_bytes.
  return 16 <= limits.maxUniformBufferBindingSize;
}

GpuResult<CountTotals> run_count_tiles(const GpuPipelines& pipelines, const CountInputs& inputs,
                                       std::uint64_t n, std::uint64_t seed) {
  // With n at most kTileSamples × (2^32 − 1), at most 2^32 − 1 tiles run, so index never wraps.
  if (n > kSamplesOfAllTileIndices) return gpu_fail(GpuErrorKind::TooManySamples);
  CountTotals totals;
  std::uint64_t done = 0;
  // When n = 0, no tile runs and the totals stay zero.
  for (std::uint32_t index = 0; done < n; ++index) {
    // A stop is honoured only between tiles. A failing or stopped tile discards the totals
    // gathered so far.
    if (stop_requested()) return gpu_fail(GpuErrorKind::Stopped);
    const CountTile tile = count_tile(n, done, index);
    GpuResult<CountTotals> counted = run_tile(pipelines, inputs, tile, seed);
    if (!counted) return counted;
    totals.successes = saturating_add(totals.successes, counted->successes);
    totals.unresolved = saturating_add(totals.unresolved, counted->unresolved);
    totals.raised = saturating_add(totals.raised, counted->raised);
    done += tile.samples;
  }
  return totals;
}

}  // namespace tolvar::gpu
