/*
 * Builds the splitting shader text. It lays out a preamble with five uniform parameters and four
 * storage buffers, then the model functions, then the two kernels filled with the state width, dt
 * and workgroup size. The result is capped in size and passed through check_wgsl before it is
 * returned. Each invocation seeds its random stream from p + level_round·n_particles, so every
 * particle in every round draws a distinct stream. `roll_kernel` writes a whole window per
 * particle. `resample_kernel` overwrites only particles assigned elsewhere, reading survivors'
 * rows that no pass writes.
 */
#include "gpu/splitting_module.hpp"

#include <fmt/format.h>

#include "gpu/check_wgsl.hpp"
#include "gpu/formula_lowering.hpp"
#include "gpu/shader_library.hpp"
#include "gpu/sim_lowering.hpp"
#include "util/limits.hpp"
#include "util/number_text.hpp"

namespace tolvar::gpu {
namespace {

// The field order is the uniform's layout; splitting_params_bytes writes the fields at byte
// offsets 0, 4, 8, 12 and 16 in this order.
constexpr ParamsField kSplittingParams[] = {{"n_particles", "u32"},
                                            {"window_len", "u32"},
                                            {"seed", "u32"},
                                            {"level_round", "u32"},
                                            {"level", "f32"}};
// These bind at 1 to 4 after `params` at 0, matching the layout types and bind group entries built
// for the pipelines.
constexpr StorageBuffer kSplittingBuffers[] = {{"trajectory", "read_write", "f32"},
                                               {"z_buf", "read_write", "f32"},
                                               {"noise_params", "read", "f32"},
                                               {"assignment", "read", "u32"}};

// $0 = D, $1 = dt, $2 = the workgroup size. Step k + 1 is advance of step k at time k * dt, as the
// processor steps.
constexpr std::string_view kRollKernel = R"wgsl(
@compute @workgroup_size($2)
fn roll_kernel(@builtin(global_invocation_id) gid: vec3<u32>) {
    let p = gid.x;
    if (p >= params.n_particles) { return; }
    let wl = params.window_len;
    var rng = init_rng(p + params.level_round * params.n_particles, params.seed);
    var state = init_state(&rng);
    var z = bitcast<f32>(0xff800000u);
    let base = p * wl * $0u;
    for (var k = 0u; k < wl; k = k + 1u) {
        for (var d = 0u; d < $0u; d = d + 1u) { trajectory[base + k * $0u + d] = state[d]; }
        z = max(z, -psi_margin(&state));
        if (k + 1u < wl) {
            let t = f32(k) * f32($1);
            state = advance(&state, t, &rng);
        }
    }
    z_buf[p] = z;
}
)wgsl";

// $0 = D, $1 = dt, $2 = the workgroup size. A survivor's rows are only read in a pass: no particle
// it was assigned to writes them, since survivors are assigned to themselves.
constexpr std::string_view kResampleKernel = R"wgsl(
@compute @workgroup_size($2)
fn resample_kernel(@builtin(global_invocation_id) gid: vec3<u32>) {
    let p = gid.x;
    if (p >= params.n_particles) { return; }
    let s = assignment[p];
    if (s == p) { return; }
    let wl = params.window_len;
    let s_base = s * wl * $0u;
    let p_base = p * wl * $0u;
    var running = bitcast<f32>(0xff800000u);
    var crossing = wl - 1u;
    for (var k = 0u; k < wl; k = k + 1u) {
        var st: array<f32, $0>;
        for (var d = 0u; d < $0u; d = d + 1u) { st[d] = trajectory[s_base + k * $0u + d]; }
        running = max(running, -psi_margin(&st));
        if (running >= params.level) { crossing = k; break; }
    }
    for (var k = 0u; k <= crossing; k = k + 1u) {
        for (var d = 0u; d < $0u; d = d + 1u) { trajectory[p_base + k * $0u + d] = trajectory[s_base + k * $0u + d]; }
    }
    var state: array<f32, $0>;
    for (var d = 0u; d < $0u; d = d + 1u) { state[d] = trajectory[s_base + crossing * $0u + d]; }
    var rng = init_rng(p + params.level_round * params.n_particles, params.seed);
    var z = running;
    for (var k = crossing + 1u; k < wl; k = k + 1u) {
        let t = f32(k - 1u) * f32($1);
        state = advance(&state, t, &rng);
        for (var d = 0u; d < $0u; d = d + 1u) { trajectory[p_base + k * $0u + d] = state[d]; }
        z = max(z, -psi_margin(&state));
    }
    z_buf[p] = z;
}
)wgsl";

}  // namespace

Result<SplittingModule> build_splitting_module(const SimModel& model,
                                               const FormulaNode& predicate) {
  const std::string functions = TRY(build_model_functions(model, predicate));
  const std::string width = std::to_string(model.variables.size());
  const std::string dt = structure_number_text(model.dt);
  std::string text = module_preamble(kSplittingParams, kSplittingBuffers);
  text += '\n';
  text += functions;
  const std::string group = std::to_string(kWorkgroupSize);
  // Step k + 1 is `advance` of step k at time k·dt; the score is the running maximum of
  // -psi_margin, starting from negative infinity.
  text += fill_template(kRollKernel, {width, dt, group});
  // The resample kernel copies rows 0 to the first step where the running score reaches `level`
  // (the last step if none does), then steps on from there. It uses time (k − 1)·dt for step k, so
  // the re-simulated steps keep the roll kernel's timing.
  text += fill_template(kResampleKernel, {width, dt, group});
  // The size cap comes before check_wgsl, so an oversized module is never parsed.
  if (text.size() > limits::kMaxGpuShaderBytes)
    return fail(EngineError::transpile(fmt::format(
        "the splitting shader would be {} bytes, past the limit of {}; shorten the model's "
        "`init` and `advance` expressions or the predicate",
        text.size(), limits::kMaxGpuShaderBytes)));
  TRY_STATUS(check_wgsl(text));
  return SplittingModule{std::move(text), static_cast<std::uint32_t>(model.variables.size())};
}

}  // namespace tolvar::gpu
