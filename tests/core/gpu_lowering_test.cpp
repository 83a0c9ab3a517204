/*
 * Tests the lowering of parsed formulas to WGSL text. lower_formula_wgsl appends numbered let
 * statements to a LoweringScope and returns the name of the last value. Predicates become signed
 * margins and connectives become min, max or negation of those margins. evaluate_formula_text
 * builds the bounded vec2 text used by counting shaders, and lower_temporal_wgsl emits one
 * function per node plus the calls between them. A shared set of generated modules must pass both
 * check_wgsl and the device compiler, and both must refuse the same deliberately broken copies.
 * Noise-slot tests pin the family code and the six parameters for each distribution.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "formula_fixtures.hpp"
#include "gpu/check_wgsl.hpp"
#include "gpu/count_module.hpp"
#include "gpu/formula_lowering.hpp"
#include "gpu/webgpu_device.hpp"
#include "gpu_test_support.hpp"
#include "noise/noise_checks.hpp"

namespace tolvar::gpu {
namespace {

using testing::must_parse;

TEST(FormulaLowering, PredicateStatements) {
  // A fresh scope numbers values from v0, which the expected names rely on.
  LoweringScope scope;
  // The binding's template replaces $0 with the variable's index, so x at index 0 reads state[0u].
  const Result<std::string> name =
      lower_formula_wgsl(scope, *must_parse("x > 2"), VariableBinding{{"x"}, "state[$0u]"});
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "v2");
  // The literal 2 becomes f32(2.0), and x > 2 becomes x minus 2, which is positive exactly when
  // the predicate holds.
  EXPECT_EQ(scope.statements,
            "    let v0 = state[0u];\n    let v1 = f32(2.0);\n    let v2 = v0 - v1;\n");
}

TEST(FormulaLowering, TermAndConnectiveExpressions) {
  const struct {
    const char* formula;
    const char* statement;
  } cases[] = {
      {"x / y > 0", "    let v2 = select(v0 / v1, 1e38, abs(v1) < 1e-9);\n"},
      {"x % y > 0", "    let v2 = select(v0 % v1, 0.0, abs(v1) < 1e-9);\n"},
      {"x ^ y > 0", "    let v2 = pow(v0, v1);\n"},
      {"sqrt(x) > 0", "    let v1 = sqrt(max(v0, 0.0));\n"},
      {"exp(x) > 0", "    let v1 = exp(clamp(v0, -87.0, 87.0));\n"},
      {"ln(x) > 0", "    let v1 = log(max(v0, 1e-38));\n"},
      {"log(x) > 0", "    let v1 = log(max(v0, 1e-38)) / 2.302585093;\n"},
      {"min(x, y) > 0", "    let v2 = min(v0, v1);\n"},
      {"x < 0.00001", "    let v2 = v1 - v0;\n"},
      {"x == y", "    let v2 = -abs(v0 - v1);\n"},
      {"x != y", "    let v2 = abs(v0 - v1);\n"},
      {"not x > 0", "    let v3 = -v2;\n"},
      {"x > 0 implies y > 0", "    let v6 = max(-v2, v5);\n"},
  };
  // Only the operator's own statement is matched, because numbering follows operand order. For
  // implies, x > 0 takes v0 to v2 and y > 0 takes v3 to v5, so the result is v6. Division by a
  // divisor whose magnitude is under 1e-9 yields 1e38, modulo yields 0, and log10 divides the
  // natural log by ln 10.
  for (const auto& c : cases) {
    LoweringScope scope;
    ASSERT_TRUE(lower_formula_wgsl(scope, *must_parse(c.formula), {{"x", "y"}, "state[$0u]"}))
        << c.formula;
    EXPECT_NE(scope.statements.find(c.statement), std::string::npos) << c.formula << "\n"
                                                                     << scope.statements;
  }
  // The literal 0.00001 is written in its short form, 1e-5.
  LoweringScope scope;
  ASSERT_TRUE(lower_formula_wgsl(scope, *must_parse("x < 0.00001"), {{"x"}, "state[$0u]"}));
  EXPECT_NE(scope.statements.find("f32(1e-5)"), std::string::npos);
}

// The counting shaders' text: every value carries its bound, literals the bound of their
// conversion to 32 bits.
TEST(FormulaLowering, BoundedExpressions) {
  const struct {
    const char* formula;
    const char* statement;
  } cases[] = {
      {"x > 2", "    let v1 = vec2<f32>(f32(2.0), 0.0);\n"},
      {"x > 0.1", "    let v1 = vec2<f32>(f32(0.1), 7.450580596923828e-9);\n"},
      {"x > 2", "    let v2 = t_sub(v0, v1);\n"},
      {"x < y", "    let v2 = t_sub(v1, v0);\n"},
      {"x / y > 0", "    let v2 = t_div(v0, v1);\n"},
      {"x % y > 0", "    let v2 = t_mod(v0, v1);\n"},
      {"x ^ y > 0", "    let v2 = t_pow(v0, v1);\n"},
      {"log(x) > 0", "    let v1 = t_log10(v0);\n"},
      {"ceil(x) > 0", "    let v1 = t_ceil(v0);\n"},
      {"max(x, y) > 0", "    let v2 = t_max(v0, v1);\n"},
      {"x == y", "    let v2 = t_neg(t_abs(t_sub(v0, v1)));\n"},
      {"x != y", "    let v2 = t_abs(t_sub(v0, v1));\n"},
      {"not x > 0", "    let v3 = t_neg(v2);\n"},
      {"x > 0 and y > 0", "    let v6 = t_min(v2, v5);\n"},
      {"x > 0 implies y > 0", "    let v6 = t_max(t_neg(v2), v5);\n"},
  };
  for (const auto& c : cases) {
    const Result<std::string> text = evaluate_formula_text(*must_parse(c.formula), {"x", "y"});
    ASSERT_TRUE(text) << c.formula;
    // Every text takes a state array sized to the two variables, returns a value paired with its
    // bound, and reads x at sample 0 through cell_value.
    EXPECT_TRUE(
        text->starts_with("fn evaluate_formula(state: array<f32, 2>) -> vec2<f32> {\n"
                          "    let v0 = cell_value(0u, 0u, state[0u]);\n"))
        << *text;
    EXPECT_NE(text->find(c.statement), std::string::npos) << c.formula << "\n" << *text;
  }
}

// The binding lists only x, so z is unknown. pow is not a supported name, min with one argument
// fails as an unknown function, and temporal operators fail with Transpile, including one nested
// under and.
TEST(FormulaLowering, Errors) {
  const struct {
    const char* formula;
    ErrorKind kind;
    const char* message;
  } cases[] = {
      {"z > 0", ErrorKind::UnknownVariable, nullptr},
      {"pow(x, 2) > 0", ErrorKind::UnknownFunction, nullptr},
      {"min(x) > 0", ErrorKind::UnknownFunction, nullptr},
      {"eventually[1, 2](x > 0)", ErrorKind::Transpile,
       "could not transpile to a GPU shader: the GPU path cannot evaluate `eventually` here; run "
       "this formula on the CPU monitor"},
      {"x > 0 and always(x > 0)", ErrorKind::Transpile, nullptr},
  };
  for (const auto& c : cases) {
    LoweringScope scope;
    const Result<std::string> r =
        lower_formula_wgsl(scope, *must_parse(c.formula), {{"x"}, "state[$0u]"});
    ASSERT_FALSE(r) << c.formula;
    EXPECT_EQ(r.error().kind(), c.kind) << c.formula;
    // A null message means only the error kind is checked.
    if (c.message) {
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
}

TEST(TemporalLowering, NodesInPostOrder) {
  // samples sets the length of every node's array, here 4.
  TemporalLowering lowering{.samples = 4, .variables = {"x", "y"}};
  const Result<std::string> root =
      lower_temporal_wgsl(lowering, *must_parse("always[0, 5](x < 3) and y > 0"));
  ASSERT_TRUE(root);
  // Post-order numbers x < 3 as n0, always as n1, y > 0 as n2, and the root and as n3.
  EXPECT_EQ(*root, "n3");
  EXPECT_EQ(lowering.nodes, 4u);
  // Atomic nodes read the trace, and the bounded always also reads the sample times. Each output
  // array is declared just before the call that fills it.
  EXPECT_EQ(lowering.calls,
            "    var n0: array<f32, 4>;\n    node_0(trace, &n0);\n"
            "    var n1: array<f32, 4>;\n    node_1(times, &n0, &n1);\n"
            "    var n2: array<f32, 4>;\n    node_2(trace, &n2);\n"
            "    var n3: array<f32, 4>;\n    node_3(&n1, &n2, &n3);\n");
  EXPECT_NE(lowering.functions.find(
                "fn node_3(c0: ptr<function, array<f32, 4>>, c1: ptr<function, array<f32, 4>>, "
                "out: ptr<function, array<f32, 4>>) {\n    for (var i = 0u; i < 4u; i = i + 1u) {\n"
                "        (*out)[i] = cell_min((*c0)[i], (*c1)[i]);\n    }\n}\n\n"),
            std::string::npos);
  // The window accumulator starts at CELL_INF.
  EXPECT_NE(lowering.functions.find("var acc = CELL_INF;"), std::string::npos);
  // The window [0, 5] is offset by the current sample's time and tested against each other sample
  // time tj.
  EXPECT_NE(lowering.functions.find("if (tj >= (*times)[i] + f32(0.0) && tj <= (*times)[i] + "
                                    "f32(5.0)) {"),
            std::string::npos);
  // An atomic node loops over all samples, reading variable 0 at sample i through cell_value.
  EXPECT_NE(
      lowering.functions.find("fn node_0(trace: ptr<function, array<array<f32, 4>, 2>>, out: "
                              "ptr<function, array<f32, 4>>) {\n    for (var i = 0u; i < 4u; "
                              "i = i + 1u) {\n    let v0 = cell_value(0u, i, (*trace)[0u][i]);\n"),
      std::string::npos);
  EXPECT_NE(lowering.functions.find("        (*out)[i] = to_cell(v2);\n"), std::string::npos);
}

// The modules the counting path generates for a spread of formulas.
std::vector<std::string> generated_modules() {
  // Five atemporal formulas, which use every supported function, are built with two variables.
  // Seven temporal ones cover each temporal operator, with 8 samples and two variables.
  std::vector<std::string> modules;
  for (const char* text :
       {"x > 2", "x / y > 0.5 or not (y <= 1)", "exp(x) - ln(y) == 0",
        "x % 2 != 1 implies min(x, y) ^ 2 >= floor(ceil(abs(sin(x)+cos(y)+tan(x))))",
        "sqrt(x) > log(y)"}) {
    Result<std::string> f = evaluate_formula_text(*must_parse(text), {"x", "y"});
    EXPECT_TRUE(f) << text;
    modules.push_back(atemporal_count_module(*f, 2));
  }
  for (const char* text :
       {"always[0, 5](x < 3) and y > 0", "eventually(x > 1)", "x > 0 until[0.5, 2] y > 0",
        "(x > 0) since y > 0", "historically[0, 1](x > 0) or once[1, 2](y < 0)", "next (x > 0)",
        "not (eventually[0, 1](x > 0)) implies y > 0"}) {
    TemporalLowering lowering{.samples = 8, .variables = {"x", "y"}};
    Result<std::string> root = lower_temporal_wgsl(lowering, *must_parse(text));
    EXPECT_TRUE(root) << text;
    modules.push_back(temporal_count_module(evaluate_temporal_text(lowering, *root), 8, 2));
  }
  return modules;
}

TEST(CountModule, EveryGeneratedModulePassesTheChecker) {
  for (const std::string& module : generated_modules()) {
    const Status status = check_wgsl(module);
    EXPECT_TRUE(status) << status.error().message() << "\n" << module;
  }
}

// The device compiler's verdict on a text: its first error, or none.
std::optional<std::string> device_verdict(const DeviceRun& run, const std::string& text) {
  // Scopes wrap the module creation so compile errors are captured. A successful pop gives
  // nullopt; otherwise its error text is returned.
  push_error_scopes(run);
  ShaderModule module = create_shader_module(run, "tolvar test shader", text);
  auto popped = pop_error_scopes(run);
  if (popped) return std::nullopt;
  return std::move(popped.error());
}

TEST(CountModule, TheDeviceCompilerAgreesWithTheChecker) {
  TOLVAR_REQUIRE_GPU();
  std::optional<AdapterRun> adapter = gpu_adapter();
  ASSERT_TRUE(adapter);
  GpuResult<DeviceRun> run = request_device(std::move(*adapter), std::nullopt);
  ASSERT_TRUE(run);
  const std::vector<std::string> modules = generated_modules();
  // The device must accept every module the checker accepted.
  for (const std::string& module : modules) EXPECT_EQ(device_verdict(*run, module), std::nullopt);
  // Broken versions of a generated module: refused by both.
  const std::pair<std::string, std::string> breaks[] = {
      {"let a_hi = a >> 16u;", "let a_hi = a >> 32u;"},
      {"let a_hi = a >> 16u;", "let a_hi = a >> 16u"},
      {"f32(2.0)", "f32(inf)"},
      {"f32(2.0)", "f32(1e39)"},
      {"var state: array<f32, 2>;", "var state: array<f32, 2>; let bad = state[2u];"},
      {"results[i] = t_outcome(evaluate_formula(state));",
       "base_state[i] = t_outcome(evaluate_formula(state));"},
      {"return p0;", "return slot;"},
  };
  // Each break edits modules[0], the x > 2 module, replacing only the first match. The assert
  // fails if the generator's text no longer contains the original fragment.
  for (const auto& [from, to] : breaks) {
    std::string text = modules[0];
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    EXPECT_FALSE(check_wgsl(text)) << to;
    EXPECT_NE(device_verdict(*run, text), std::nullopt) << to;
  }
  // Every device error must have gone to a scope, leaving the uncaptured flag unset.
  EXPECT_FALSE(run->uncaptured->raised);
}

// Gaussian maps to code 1 and uniform to code 4. Parameters fill the leading slots and the rest
// stay 0.
TEST(NoiseSlots, FamilyCodesAndParameters) {
  const NoiseSlot gaussian = *gpu_noise_slot(*make_gaussian(1.5, 0.25));
  EXPECT_EQ(gaussian.code, 1.0f);
  EXPECT_EQ(gaussian.params, (std::array<float, 6>{1.5f, 0.25f, 0, 0, 0, 0}));
  const NoiseSlot uniform = *gpu_noise_slot(*make_uniform(-1, 2));
  EXPECT_EQ(uniform.code, 4.0f);
  EXPECT_EQ(uniform.params, (std::array<float, 6>{-1.0f, 2.0f, 0, 0, 0, 0}));
}

// A truncated normal whose density is flat across its interval is a uniform draw on it; any
// other is drawn by inversion, mirrored when the interval lies mostly above the mean.
TEST(NoiseSlots, TruncatedNormalsUniformWhereFlatElseByInversion) {
  // phi is the standard normal CDF, computed with erfc.
  const auto phi = [](double x) { return static_cast<float>(0.5 * std::erfc(-x / std::sqrt(2))); };
  // A scale of 1e8 makes the density flat over [2, 4], so the slot becomes a uniform draw on 2 to
  // 4.
  const NoiseSlot flat = *gpu_noise_slot(NoiseModel{noise::TruncatedNormal{3, 1e8, 2, 4}});
  EXPECT_EQ(flat.code, 4.0f);
  EXPECT_EQ(flat.params, (std::array<float, 6>{2.0f, 4.0f, 0, 0, 0, 0}));
  // With mean 0 and scale 2, the interval [2, 4] standardizes to [1, 2], which lies above the
  // mean. Mirrored it becomes [-2, -1], which gives params[4] and params[5], with params[1]
  // holding the negated scale -2. params[2] is the CDF at -2 and params[3] is the mass between -2
  // and -1.
  const NoiseSlot mirrored = *gpu_noise_slot(NoiseModel{noise::TruncatedNormal{0, 2, 2, 4}});
  EXPECT_EQ(mirrored.code, 10.0f);
  EXPECT_EQ(mirrored.params[0], 0.0f);
  EXPECT_EQ(mirrored.params[1], -2.0f);
  EXPECT_FLOAT_EQ(mirrored.params[2], phi(-2));
  EXPECT_FLOAT_EQ(mirrored.params[3], phi(-1) - phi(-2));
  EXPECT_EQ(mirrored.params[4], -2.0f);
  EXPECT_EQ(mirrored.params[5], -1.0f);
}

}  // namespace
}  // namespace tolvar::gpu
