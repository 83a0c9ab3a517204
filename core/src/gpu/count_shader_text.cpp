// The WGSL texts of the fixed-sample counting module. They are fixed text: the device and the
// processor-side tests both rely on every character, so edit them only together with the goldens.
#include "gpu/count_shader_text.hpp"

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

// One sample per invocation: the noisy state, then the outcome of the formula's robustness.
const std::string_view kAtemporalKernel = R"wgsl(
@compute @workgroup_size(256)
fn simulation_kernel(@builtin(global_invocation_id) global_id: vec3<u32>) {
    let i = global_id.x;
    if (i >= params.n_samples) {
        return;
    }
    var rng = init_rng_tiled(i, params.tile_index, params.seed);
    var state: array<f32, $0>;
    for (var s = 0u; s < $1u; s = s + 1u) {
        let base = base_state[s];
        if (noise_params[8u * s] < 0.5) {
            state[s] = base;
        } else {
            let r = draw_residual(s, &rng);
            if (noise_params[8u * s + 1u] < 0.5) {
                state[s] = base + r;
            } else {
                state[s] = base * r;
            }
        }
    }
    results[i] = t_outcome(evaluate_formula(state));
}
)wgsl";

// One sample per invocation: the whole noisy trace, time outer and variables inner.
const std::string_view kTemporalKernel = R"wgsl(
@compute @workgroup_size(256)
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
            let base = base_state[s * $0u + i];
            if (noise_params[8u * s] < 0.5) {
                trace[s][i] = base;
            } else {
                let r = draw_residual(s, &rng);
                if (noise_params[8u * s + 1u] < 0.5) {
                    trace[s][i] = base + r;
                } else {
                    trace[s][i] = base * r;
                }
            }
        }
    }
    results[t] = temporal_outcome(evaluate_temporal(&trace, &times));
}
)wgsl";

// Counts, per workgroup, the outcomes of its samples: successes, unresolved samples and
// divisions by zero, at reduction_buffer[3g], [3g + 1] and [3g + 2]. The three counts (each at
// most 256) share one word at bits 0, 10 and 20 while they are summed.
const std::string_view kReductionKernel = R"wgsl(
var<workgroup> shared_count: array<u32, 256>;

@compute @workgroup_size(256)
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
            local_count = 1024u;
        } else if (outcome == 3.0) {
            local_count = 1048576u;
        }
    }

    shared_count[tid] = local_count;
    workgroupBarrier();

    for (var s = 128u; s > 0u; s = s >> 1u) {
        if (tid < s) {
            shared_count[tid] = shared_count[tid] + shared_count[tid + s];
        }
        workgroupBarrier();
    }

    if (tid == 0u) {
        let total = shared_count[0];
        reduction_buffer[3u * group_id.x] = f32(total & 1023u);
        reduction_buffer[3u * group_id.x + 1u] = f32((total >> 10u) & 1023u);
        reduction_buffer[3u * group_id.x + 2u] = f32(total >> 20u);
    }
})wgsl";

}  // namespace tolvar::gpu
