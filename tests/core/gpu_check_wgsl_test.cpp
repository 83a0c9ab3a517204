/*
 * Checks check_wgsl against one well-formed compute module and many single-fault variants of it.
 * Each variant replaces the first occurrence of a fragment in kValid, and the result must fail
 * with ErrorKind::Transpile and a message naming the stage that refused it. Unknown identifiers,
 * including inf and NaN written as text and names used outside their block, fail at "parse";
 * unknown functions, constant overflow and division, type mismatches, binding clashes and
 * workgroup sizes fail at "validate".
 */
#include <gtest/gtest.h>

#include <string>

#include "gpu/check_wgsl.hpp"

namespace tolvar::gpu {
namespace {

// A small module in the style of the generated ones: bindings, a struct, pointers, loops,
// a workgroup array with barriers, bitcasts to infinity.
const std::string kValid = R"(struct Params {
    n: u32,
    seed: u32,
}

@group(0) @binding(0) var<uniform> params: Params;
@group(0) @binding(1) var<storage, read_write> results: array<f32>;
@group(0) @binding(2) var<storage, read> inputs: array<f32>;
var<workgroup> shared_count: array<u32, 256>;

fn mul_hi(a: u32, b: u32) -> u32 {
    let a_lo = a & 0xFFFFu;
    let a_hi = a >> 16u;
    return a_hi * b + (a_lo * b >> 16u) + (a_hi * b & 0xFFFFu);
}

fn node_0(trace: ptr<function, array<array<f32, 4>, 2>>, out: ptr<function, array<f32, 4>>) {
    for (var i = 0u; i < 4u; i = i + 1u) {
        let v0 = (*trace)[1u][i];
        (*out)[i] = select(v0 / 2.0, 1e38, abs(v0) < 1e-9);
    }
}

@compute @workgroup_size(256)
fn main(@builtin(global_invocation_id) global_id: vec3<u32>,
        @builtin(local_invocation_id) local_id: vec3<u32>) {
    let i = global_id.x;
    var trace: array<array<f32, 4>, 2>;
    var out: array<f32, 4>;
    var acc = bitcast<f32>(0x7f800000u);
    node_0(&trace, &out);
    if (i >= params.n) {
        return;
    } else if (i == 3u) {
        acc = min(acc, out[0]);
    }
    shared_count[local_id.x] = mul_hi(i, params.seed);
    workgroupBarrier();
    results[i] = acc + inputs[i] + f32(vec2<u32>(i, 1u).y);
}
)";

// The message is streamed only when the check fails, so a regression shows the checker's reason.
TEST(CheckWgsl, AcceptsAWellFormedModule) {
  const Status status = check_wgsl(kValid);
  EXPECT_TRUE(status) << status.error().message();
}

// Each fault spliced into the valid module, with the stage that must refuse it.
struct Broken {
  // Label printed with each failure.
  const char* what;
  // from must occur in kValid; only its first occurrence is replaced by to.
  std::string from, to;
  const char* stage;  // "parse" or "validate"
};

// The split is deliberate: an unknown name such as q fails the parse stage, while an unknown
// function such as barrier() passes parsing and fails validation.
TEST(CheckWgsl, RefusesBrokenModulesAtTheRightStage) {
  const Broken cases[] = {
      {"missing semicolon", "let a_hi = a >> 16u;", "let a_hi = a >> 16u", "parse"},
      {"unbalanced brace", "fn mul_hi(a: u32, b: u32) -> u32 {",
       "fn mul_hi(a: u32, b: u32) -> u32 {{", "parse"},
      {"stray character", "let a_lo = a & 0xFFFFu;", "let a_lo = a $ 0xFFFFu;", "parse"},
      // Unknown identifiers fail the parse stage, as in the device compiler: non-finite
      // constants written as text among them.
      {"inf text", "1e38", "inf", "parse"},
      {"-inf text", "select(v0 / 2.0, 1e38,", "select(v0 / 2.0, f32(-inf),", "parse"},
      {"NaN text", "1e38", "NaN", "parse"},
      {"unknown name", "let a_hi = a >> 16u;", "let a_hi = q >> 16u;", "parse"},
      {"name used after its block", "results[i] = acc +", "results[i] = v0 +", "parse"},
      {"unknown name inside a bare block", "workgroupBarrier();",
       "{ let late = q; }\n    workgroupBarrier();", "parse"},
      {"unknown function", "workgroupBarrier();", "barrier();", "validate"},
      {"overflowing float", "1e38", "f32(1e39)", "validate"},
      {"overflowing integer", "0xFFFFu", "0x1FFFFFFFFu", "validate"},
      {"shift by the bit width", "a >> 16u", "a >> 32u", "validate"},
      {"constant index out of range", "(*trace)[1u][i]", "(*trace)[2u][i]", "validate"},
      {"mixed types", "a_hi * b + ", "a_hi * 1.5 + ", "validate"},
      {"assignment to a let", "(*out)[i] = select", "v0 = select", "validate"},
      {"write to read-only storage", "results[i] = acc", "inputs[i] = acc", "validate"},
      {"wrong argument type", "node_0(&trace, &out);", "node_0(&out, &out);", "validate"},
      {"duplicate binding", "@binding(2)", "@binding(1)", "validate"},
      {"missing workgroup size", "@compute @workgroup_size(256)", "@compute", "validate"},
      {"oversized workgroup", "@workgroup_size(256)", "@workgroup_size(512)", "validate"},
      {"redeclared local", "let a_hi = a >> 16u;", "let a_hi = a >> 16u; let a_lo = a;",
       "validate"},
      {"constant division by zero", "a_hi * b + ", "a_hi * b / 0u + ", "validate"},
      {"negated u32", "let a_hi = a >> 16u;", "let a_hi = -a;", "validate"},
  };
  for (const Broken& c : cases) {
    std::string text = kValid;
    // Each fragment is chosen to occur once or first where intended: "@binding(2)" becomes a
    // second binding 1, clashing with results.
    const std::size_t at = text.find(c.from);
    // Fails loudly if kValid is edited so a fragment no longer matches, instead of checking the
    // unmodified module.
    ASSERT_NE(at, std::string::npos) << c.what;
    text.replace(at, c.from.size(), c.to);
    const Status status = check_wgsl(text);
    ASSERT_FALSE(status) << c.what;
    // Every refusal is reported as a transpile error, whichever stage caught it.
    EXPECT_EQ(status.error().kind(), ErrorKind::Transpile) << c.what;
    // Only the prefix up to the stage name is fixed; the detail after it is left free.
    const std::string prefix =
        std::string("could not transpile to a GPU shader: generated shader did not ") + c.stage +
        ": ";
    EXPECT_TRUE(status.error().message().starts_with(prefix))
        << c.what << ": " << status.error().message();
  }
}

}  // namespace
}  // namespace tolvar::gpu
