// The WGSL texts of the fixed-sample counting module. They are fixed text apart from the sizes
// and constants formatted into them: the device and the processor-side tests both rely on every
// character, so edit them only together with the goldens.
#include "gpu/count_shader_text.hpp"

#include <cstdint>

#include "gpu/shader_library.hpp"

namespace tolvar::gpu {
namespace {

constexpr ParamsField kCountParams[] = {
    {"n_samples", "u32"}, {"seed", "u32"}, {"threshold", "f32"}, {"tile_index", "u32"}};
constexpr StorageBuffer kCountBuffers[] = {{"results", "read_write", "f32"},
                                           {"reduction_buffer", "read_write", "f32"},
                                           {"base_state", "read", "f32"},
                                           {"noise_params", "read", "f32"}};

}  // namespace

std::string count_preamble() { return module_preamble(kCountParams, kCountBuffers); }

std::string times_binding() {
  std::string text = "\n";
  text += storage_binding(std::size(kCountBuffers) + 1, {"times_buf", "read", "f32"});
  text += '\n';
  return text;
}

namespace {

// Variable s's value in one sample: its base value, or that with a draw of its noise added or
// multiplied in. $0 is the floats of a noise slot.
constexpr std::string_view kNoisyValue = R"wgsl(
fn noisy_value(s: u32, base: f32, rng: ptr<function, u32>) -> f32 {
    if (noise_params[$0u * s] == FAMILY_NONE) {
        return base;
    }
    let r = draw_residual(s, rng);
    if (noise_params[$0u * s + 1u] < 0.5) {
        return base + r;
    }
    return base * r;
}
)wgsl";

// One sample per invocation: the noisy state, then the outcome of the formula's robustness. $0
// and $1 are the variable count, $2 the workgroup size.
constexpr std::string_view kAtemporalKernel = R"wgsl(
@compute @workgroup_size($2)
fn simulation_kernel(@builtin(global_invocation_id) global_id: vec3<u32>) {
    let i = global_id.x;
    if (i >= params.n_samples) {
        return;
    }
    var rng = init_rng_tiled(i, params.tile_index, params.seed);
    var state: array<f32, $0>;
    for (var s = 0u; s < $1u; s = s + 1u) {
        state[s] = noisy_value(s, base_state[s], &rng);
    }
    results[i] = t_outcome(evaluate_formula(state));
}
)wgsl";

// One sample per invocation: the whole noisy trace, time outer and variables inner. $0 is L, $1
// is V, $2 the workgroup size.
constexpr std::string_view kTemporalKernel = R"wgsl(
@compute @workgroup_size($2)
fn simulation_kernel(@builtin(global_invocation_id) global_id: vec3<u32>) {
    let t = global_id.x;
    if (t >= params.n_samples) {
        return;
    }
    var rng = init_rng_tiled(t, params.tile_index, params.seed);
    cell_flags = 0u;
    cell_bound = 0.0;
    var trace: array<array<f32, $0>, $1>;
    var times: array<f32, $0>;
    for (var i = 0u; i < $0u; i = i + 1u) {
        times[i] = times_buf[i];
        for (var s = 0u; s < $1u; s = s + 1u) {
            trace[s][i] = noisy_value(s, base_state[s * $0u + i], &rng);
        }
    }
    results[t] = temporal_outcome(evaluate_temporal(&trace, &times));
}
)wgsl";

// The three counts of a workgroup share one word while they are summed, each in a field that holds
// every invocation of the group.
constexpr std::uint32_t kCountFieldBits = 10;
static_assert(kWorkgroupSize < (1u << kCountFieldBits) && 3 * kCountFieldBits <= 32);

// Counts, per workgroup, the outcomes of its samples: successes, unresolved samples and
// divisions by zero, at reduction_buffer[3g], [3g + 1] and [3g + 2]. The three counts (each at
// most the workgroup size, $0) share one word at bits 0, $5 and $6 while they are summed; $2 and
// $3 are the units of the second and third fields, $4 the mask of one, $1 the first halving step.
constexpr std::string_view kReductionKernel = R"wgsl(
var<workgroup> shared_count: array<u32, $0>;

@compute @workgroup_size($0)
fn reduce_count_kernel(
    @builtin(global_invocation_id) global_id: vec3<u32>,
    @builtin(local_invocation_id) local_id: vec3<u32>,
    @builtin(workgroup_id) group_id: vec3<u32>
) {
    let tid = local_id.x;
    let gid = global_id.x;

    var local_count = 0u;
    if (gid < params.n_samples) {
        let outcome = results[gid];
        if (outcome == 1.0) {
            local_count = 1u;
        } else if (outcome == 2.0) {
            local_count = $2u;
        } else if (outcome == 3.0) {
            local_count = $3u;
        }
    }

    shared_count[tid] = local_count;
    workgroupBarrier();

    for (var s = $1u; s > 0u; s = s >> 1u) {
        if (tid < s) {
            shared_count[tid] = shared_count[tid] + shared_count[tid + s];
        }
        workgroupBarrier();
    }

    if (tid == 0u) {
        let total = shared_count[0];
        reduction_buffer[3u * group_id.x] = f32(total & $4u);
        reduction_buffer[3u * group_id.x + 1u] = f32((total >> $5u) & $4u);
        reduction_buffer[3u * group_id.x + 2u] = f32(total >> $6u);
    }
})wgsl";

std::string noisy_value_text() {
  return fill_template(kNoisyValue, {std::to_string(kNoiseSlotFloats)});
}

}  // namespace

std::string atemporal_kernel(std::size_t variables) {
  const std::string v = std::to_string(variables);
  return noisy_value_text() +
         fill_template(kAtemporalKernel, {v, v, std::to_string(kWorkgroupSize)});
}

std::string temporal_kernel(std::size_t samples, std::size_t variables) {
  return noisy_value_text() + fill_template(kTemporalKernel, {std::to_string(samples),
                                                              std::to_string(variables),
                                                              std::to_string(kWorkgroupSize)});
}

std::string reduction_kernel() {
  const auto text = [](std::uint64_t value) { return std::to_string(value); };
  return fill_template(kReductionKernel,
                       {text(kWorkgroupSize), text(kWorkgroupSize / 2), text(1u << kCountFieldBits),
                        text(1u << (2 * kCountFieldBits)), text((1u << kCountFieldBits) - 1),
                        text(kCountFieldBits), text(2 * kCountFieldBits)});
}

}  // namespace tolvar::gpu
