/*
 * Tests the lowering of simulation models to WGSL for the splitting path. lower_sim_expr_wgsl
 * turns a SimExpr tree into let statements. build_model_functions appends advance, init_state and
 * psi_margin after the random library and the draw_residual text. build_splitting_module wraps
 * these into a full module with a state width and dt. Error tests check that lowering messages
 * pass through unchanged, that non-finite constants fail at the generated shader's parse stage,
 * and that an oversized shader is refused by its length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "formula_fixtures.hpp"
#include "gpu/shader_library.hpp"
#include "gpu/sim_lowering.hpp"
#include "gpu/splitting_module.hpp"
#include "gpu_splitting_fixtures.hpp"

namespace tolvar::gpu {
namespace {

using testing::must_parse;

// Statements and the result name are joined into one string so each case compares the whole
// output. A failed lowering leaves an empty name.
std::string lowered(const SimExpr& expr) {
  LoweringScope scope;
  const Result<std::string> name = lower_sim_expr_wgsl(scope, *expr);
  EXPECT_TRUE(name);
  return scope.statements + "-> " + name.value_or("");
}

TEST(SimLowering, ExpressionStatements) {
  // prev(1) lowers to (*prev)[1u], the previous value of the second variable.
  const SimExpr x = make_sim_prev(1);
  const struct {
    SimExpr expr;
    const char* text;
  } cases[] = {
      {make_sim_time(), "    let v0 = t;\n-> v0"},
      {make_sim_const(0.1), "    let v0 = f32(0.1);\n-> v0"},
      {make_sim_const(2.5e-5), "    let v0 = f32(2.5e-5);\n-> v0"},
      {sim_op(SimExprKind::Sub, x, make_sim_noise(2)),
       "    let v0 = (*prev)[1u];\n    let v1 = draw_residual(2u, rng);\n    let v2 = v0 - v1;\n"
       "-> v2"},
      {sim_op(SimExprKind::Div, x, make_sim_time()),
       "    let v0 = (*prev)[1u];\n    let v1 = t;\n"
       "    let v2 = select(v0 / v1, 1e38, abs(v1) < 1e-9);\n-> v2"},
      {sim_call("pow", {x, make_sim_const(2)}),
       "    let v0 = (*prev)[1u];\n    let v1 = f32(2.0);\n    let v2 = pow(v0, v1);\n-> v2"},
      {sim_call("max", {make_sim_time(), x}),
       "    let v0 = t;\n    let v1 = (*prev)[1u];\n    let v2 = max(v0, v1);\n-> v2"},
      {sim_call("ln", {x}), "    let v0 = (*prev)[1u];\n    let v1 = log(max(v0, 1e-38));\n-> v1"},
      {sim_call("log", {x}),
       "    let v0 = (*prev)[1u];\n    let v1 = log(max(v0, 1e-38)) / 2.302585093;\n-> v1"},
      {sim_call("exp", {x}),
       "    let v0 = (*prev)[1u];\n    let v1 = exp(clamp(v0, -87.0, 87.0));\n-> v1"},
      {sim_call("sqrt", {x}), "    let v0 = (*prev)[1u];\n    let v1 = sqrt(max(v0, 0.0));\n-> v1"},
      {sim_call("floor", {x}), "    let v0 = (*prev)[1u];\n    let v1 = floor(v0);\n-> v1"},
  };
  // Noise index 2 becomes draw_residual(2u, rng). Division, log, exp and sqrt get the same guards
  // as the formula path.
  for (const auto& c : cases) EXPECT_EQ(lowered(c.expr), c.text);
}

// A call with a wrong argument count fails with a message naming the function and the count,
// including zero arguments.
TEST(SimLowering, CallsWithoutATextFailAfterTheirArguments) {
  const struct {
    SimExpr expr;
    const char* message;
  } cases[] = {
      {sim_call("pow", {make_sim_time()}),
       "the splitting path cannot lower `pow` with 1 arguments"},
      {sim_call("sin", {make_sim_time(), make_sim_time()}),
       "the splitting path cannot lower `sin` with 2 arguments"},
      {sim_call("hypot", {}), "the splitting path cannot lower `hypot` with 0 arguments"},
  };
  for (const auto& c : cases) {
    LoweringScope scope;
    const Result<std::string> name = lower_sim_expr_wgsl(scope, *c.expr);
    ASSERT_FALSE(name);
    // Every lowering error carries the shared transpile prefix.
    EXPECT_EQ(name.error().message(),
              std::string("could not transpile to a GPU shader: ") + c.message);
  }
}

// The functions after the shared random library: advance shares one scope across the
// variables, init_state and psi_margin start afresh.
TEST(SimLowering, ModelFunctionsGolden) {
  // The variables are ordered y then x, so x is index 1 and the predicate reads (*state)[1u].
  const SimModel model =
      make_sim_model({"y", "x"}, 1, 4, {make_sim_const(1), make_sim_noise(0)},
                     {sim_op(SimExprKind::Add, make_sim_prev(0), make_sim_noise(0)),
                      sim_op(SimExprKind::Mul, make_sim_prev(1), make_sim_time())},
                     {make_gaussian(0, 1).value()})
          .value();
  const Result<std::string> text = build_model_functions(model, *must_parse("x < 8"));
  ASSERT_TRUE(text) << text.error().message();
  // The model functions must follow the library text byte for byte.
  const std::string library = random_library_text() + draw_residual_text();
  ASSERT_EQ(text->substr(0, library.size()), library);
  // advance numbers v0 to v5 across both outputs, while init_state restarts at v0 and binds t to
  // 0.0. psi_margin returns 8 minus x, which is positive while x < 8 holds.
  EXPECT_EQ(text->substr(library.size()), R"wgsl(
fn advance(prev: ptr<function, array<f32, 2>>, t: f32, rng: ptr<function, u32>) -> array<f32, 2> {
    var out: array<f32, 2>;
    let v0 = (*prev)[0u];
    let v1 = draw_residual(0u, rng);
    let v2 = v0 + v1;
    let v3 = (*prev)[1u];
    let v4 = t;
    let v5 = v3 * v4;
    out[0u] = v2;
    out[1u] = v5;
    return out;
}

fn init_state(rng: ptr<function, u32>) -> array<f32, 2> {
    let t = 0.0;
    var out: array<f32, 2>;
    let v0 = f32(1.0);
    let v1 = draw_residual(0u, rng);
    out[0u] = v0;
    out[1u] = v1;
    return out;
}

fn psi_margin(state: ptr<function, array<f32, 2>>) -> f32 {
    let v0 = (*state)[1u];
    let v1 = f32(8.0);
    let v2 = v1 - v0;
    return v2;
}
)wgsl");
}

// From two draws on, a function makes them in one loop, in the order the nodes come, so that
// device compilers inline the sampler once.
TEST(SimLowering, TwoDrawsOrMoreComeFromOneLoop) {
  // advance draws noise 1, then 0, then 1 in node order. That gives slots (1, 0, 1) with three
  // separate draws, and the repeated slot is not shared.
  const SimModel model =
      make_sim_model({"x", "y"}, 1, 4, {make_sim_const(0), make_sim_const(0)},
                     {sim_op(SimExprKind::Add, make_sim_noise(1), make_sim_prev(0)),
                      sim_op(SimExprKind::Mul, make_sim_noise(0), make_sim_noise(1))},
                     {make_gaussian(0, 1).value(), make_gaussian(0, 2).value()})
          .value();
  const Result<std::string> text = build_model_functions(model, *must_parse("x < 8"));
  ASSERT_TRUE(text) << text.error().message();
  const std::size_t at = text->find("fn advance(");
  ASSERT_NE(at, std::string::npos);
  // The slice runs from the signature through the closing line; the + 3 keeps the final newline.
  EXPECT_EQ(
      text->substr(at, text->find("\n}\n", at) + 3 - at),
      R"wgsl(fn advance(prev: ptr<function, array<f32, 2>>, t: f32, rng: ptr<function, u32>) -> array<f32, 2> {
    var out: array<f32, 2>;
    var slots = array<u32, 3>(1u, 0u, 1u);
    var draws: array<f32, 3>;
    for (var k = 0u; k < 3u; k = k + 1u) { draws[k] = draw_residual(slots[k], rng); }
    let v0 = draws[0u];
    let v1 = (*prev)[0u];
    let v2 = v0 + v1;
    let v3 = draws[1u];
    let v4 = draws[2u];
    let v5 = v3 * v4;
    out[0u] = v2;
    out[1u] = v5;
    return out;
}
)wgsl");
  // init_state uses no noise, so no draw_residual follows its start.
  EXPECT_EQ(text->find("draw_residual(", text->find("fn init_state(")), std::string::npos);
}

TEST(SplittingModule, WidthFollowsTheModelAndDtIsWrittenInBothKernels) {
  const struct {
    const char* predicate;
    double dt;
    const char* dt_text;
  } cases[] = {
      {"x < 8", 0.1, "f32(0.1)"},
      {"1 > 0", 1, "f32(1.0)"},  // reads no variable: the state is still the model's
  };
  // Width stays 1 even for a predicate that reads no variable. dt appears in both the f32(k) and
  // f32(k - 1u) time lines, and 1 is printed as f32(1.0).
  for (const auto& c : cases) {
    const Result<SplittingModule> module =
        build_splitting_module(gaussian_walk(0.5, 4, c.dt), *must_parse(c.predicate));
    ASSERT_TRUE(module) << module.error().message();
    EXPECT_EQ(module->width, 1u);
    EXPECT_TRUE(module->wgsl.starts_with("struct Params {\n    n_particles: u32,"));
    EXPECT_NE(module->wgsl.find(std::string("let t = f32(k) * ") + c.dt_text + ";"),
              std::string::npos);
    EXPECT_NE(module->wgsl.find(std::string("let t = f32(k - 1u) * ") + c.dt_text + ";"),
              std::string::npos);
  }
}

TEST(SplittingModule, LoweringErrorsPassUnchanged) {
  const SimModel walk = gaussian_walk(0.5, 4);
  // pow_one copies walk and replaces its advance with a one-argument pow.
  SimModel pow_one = walk;
  pow_one.advance = {sim_call("pow", {make_sim_prev(0)})};
  const struct {
    const SimModel& model;
    const char* predicate;
    const char* message;
  } cases[] = {
      {walk, "z < 1",
       "no value available for variable `z`; add a signal named `z` to the trace, or include it "
       "in the streaming update"},
      {walk, "eventually(x > 0)",
       "could not transpile to a GPU shader: the GPU path cannot evaluate `eventually` here; run "
       "this formula on the CPU monitor"},
      {walk, "foo(x) > 0",
       "unknown function `foo` applied to 1 argument(s); supported functions are abs, sqrt, exp, "
       "ln, log, sin, cos, tan, floor, ceil, min, max"},
      {pow_one, "x < 1",
       "could not transpile to a GPU shader: the splitting path cannot lower `pow` with 1 "
       "arguments"},
  };
  // Variable, temporal, function-name and model-lowering errors reach the module result with their
  // messages unchanged.
  for (const auto& c : cases) {
    const Result<SplittingModule> module =
        build_splitting_module(c.model, *must_parse(c.predicate));
    ASSERT_FALSE(module) << c.predicate;
    EXPECT_EQ(module.error().message(), c.message);
  }
}

TEST(SplittingModule, NonFiniteConstantsFailTheParseStage) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* where;
    double value;
    const char* name;
  } cases[] = {
      {"init", inf, "inf"},      {"init", -inf, "inf"},      {"init", std::nan(""), "NaN"},
      {"advance", inf, "inf"},   {"advance", -inf, "inf"},   {"advance", std::nan(""), "NaN"},
      {"predicate", inf, "inf"}, {"predicate", -inf, "inf"}, {"predicate", std::nan(""), "NaN"},
  };
  // Each case places the non-finite value in exactly one of init, advance or the predicate.
  for (const auto& c : cases) {
    SimModel model = gaussian_walk(0.5, 4);
    Formula predicate = must_parse("x < 1");
    if (std::string_view(c.where) == "init") model.init = {make_sim_const(c.value)};
    if (std::string_view(c.where) == "advance")
      model.advance = {sim_op(SimExprKind::Add, make_sim_prev(0), make_sim_const(c.value))};
    if (std::string_view(c.where) == "predicate")
      predicate =
          make_predicate(make_variable("x"), Comparison::Less, make_literal(c.value)).value();
    const Result<SplittingModule> module = build_splitting_module(model, *predicate);
    ASSERT_FALSE(module) << c.where;
    // Negative infinity also reports the undefined name inf.
    EXPECT_TRUE(module.error().message().starts_with(
        std::string("could not transpile to a GPU shader: generated shader did not parse: no "
                    "definition in scope for `") +
        c.name + "` at line "))
        << c.where << ": " << module.error().message();
  }
}

// Two chains of 5000 additions make about 10000 statements. At about 30 bytes each that is near
// 300000 bytes, past the 262144 limit.
TEST(SplittingModule, ALongerShaderThanTheLimitIsRefusedBeforeItIsChecked) {
  SimModel model = gaussian_walk(0.5, 4);
  // Two chains below the depth limit, about 30 bytes a statement.
  const auto chain = [] {
    SimExpr sum = make_sim_prev(0);
    // The chain is left-deep, adding t once per step on top of prev(0).
    for (int k = 0; k < 5000; ++k) sum = sim_op(SimExprKind::Add, std::move(sum), make_sim_time());
    return sum;
  };
  model.advance = {sim_op(SimExprKind::Add, chain(), chain())};
  const Result<SplittingModule> module = build_splitting_module(model, *must_parse("x < 1"));
  ASSERT_FALSE(module);
  const std::string message = module.error().message();
  EXPECT_TRUE(
      message.starts_with("could not transpile to a GPU shader: the splitting shader would be "))
      << message;
  // The message reports the size against the limit without any checker output, since the length
  // test comes first.
  EXPECT_TRUE(
      message.ends_with(" bytes, past the limit of 262144; shorten the model's `init` and "
                        "`advance` expressions or the predicate"))
      << message;
}

}  // namespace
}  // namespace tolvar::gpu
