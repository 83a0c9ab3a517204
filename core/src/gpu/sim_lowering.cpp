/*
 * Turns a stochastic model's `init` and `advance` expressions and a predicate into WGSL function
 * text. Each expression tree is walked children first; node_expression builds one node's text from
 * the operand temporaries on a value stack, and emit binds it in the scope and returns the name
 * that goes back on the stack. lower_state lowers every expression of one function into a shared
 * scope, decides from the Noise count whether draws come from one loop, and writes `out[i]` lines.
 * build_model_functions joins the random library, draw_residual and the three filled templates.
 */
#include "gpu/sim_lowering.hpp"

#include <fmt/format.h>

#include <vector>

#include "expr/expr_kinds.hpp"
#include "gpu/shader_library.hpp"
#include "util/number_text.hpp"
#include "util/tree_walk.hpp"

namespace tolvar::gpu {
namespace {

// The function must exist and take exactly as many arguments as the node has operands, or the call
// is a transpile error.
Result<std::string> call_expression(const SimExprNode& call, std::vector<std::string>& values) {
  const std::optional<Function> function = function_named(call.name);
  if (!function || facts_of(*function).arity != call.operands.size())
    return fail(
        EngineError::transpile(fmt::format("the splitting path cannot lower `{}` with {} arguments",
                                           call.name, call.operands.size())));
  if (call.operands.size() == 2) {
    // Operands were pushed left then right, so the right one is on top and is popped first: for
    // f(a, b) the stack ends `..., a, b`.
    const std::string right = pop_value(values), left = pop_value(values);
    return plain_call_text(*function, left, right);
  }
  return plain_call_text(*function, pop_value(values), {});
}

// Slot indices are gathered across every expression of one scope, so with Noise slots 3 then 1 the
// list is [3, 1] and the nodes read `draws[0u]` then `draws[1u]`.
std::string noise_expression(const SimExprNode& node, NoiseReads* reads) {
  if (reads == nullptr || !reads->from_loop)
    return fmt::format("draw_residual({}u, rng)", node.index);
  reads->slots.push_back(node.index);
  return fmt::format("draws[{}u]", reads->slots.size() - 1);
}

Result<std::string> node_expression(const SimExprNode& node, std::vector<std::string>& values,
                                    NoiseReads* reads) {
  // Pops right before left for the same reason as a two-argument call.
  const auto arithmetic = [&](BinaryOp op) {
    const std::string right = pop_value(values), left = pop_value(values);
    return plain_binary_text(op, left, right);
  };
  switch (node.kind) {
    case SimExprKind::Prev:
      return fmt::format("(*prev)[{}u]", node.index);
    case SimExprKind::Time:
      return std::string("t");
    case SimExprKind::Const:
      return fmt::format("f32({})", structure_number_text(node.value));
    case SimExprKind::Add:
      return arithmetic(BinaryOp::Add);
    case SimExprKind::Sub:
      return arithmetic(BinaryOp::Sub);
    case SimExprKind::Mul:
      return arithmetic(BinaryOp::Mul);
    case SimExprKind::Div:
      return arithmetic(BinaryOp::Div);
    case SimExprKind::Noise:
      return noise_expression(node, reads);
    case SimExprKind::Call:
      return call_expression(node, values);
  }
  // Reached only for a kind outside the enumerators listed above.
  return fail(EngineError::transpile("the splitting path met an unknown expression"));
}

// The loop that makes a function's draws, before its statements.
std::string draw_loop(const std::vector<std::uint64_t>& slots) {
  // Slots [3, 1] give the list "3u, 1u" and arrays of size 2.
  std::string list;
  for (std::uint64_t slot : slots)
    fmt::format_to(std::back_inserter(list), "{}{}u", list.empty() ? "" : ", ", slot);
  return fmt::format(
      "    var slots = array<u32, {0}>({1});\n"
      "    var draws: array<f32, {0}>;\n"
      "    for (var k = 0u; k < {0}u; k = k + 1u) {{ draws[k] = draw_residual(slots[k], rng); }}\n",
      slots.size(), list);
}

// The statements of every expression in one scope (the draw loop first, when there is one),
// and the lines that store each temporary in slot i of `out`.
Status lower_state(LoweringScope& scope, const std::vector<SimExpr>& expressions,
                   std::string& out_lines) {
  // The count spans all of this function's expressions, so two single draws in different
  // expressions still use the loop.
  NoiseReads reads{.from_loop = noise_occurrences(expressions) >= 2, .slots = {}};
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    // All expressions share one scope, so temporaries accumulate and expression i's result lands
    // in `out[i]`.
    const std::string name = TRY(lower_sim_expr_wgsl(scope, *expressions[i], &reads));
    fmt::format_to(std::back_inserter(out_lines), "    out[{}u] = {};\n", i, name);
  }
  // The loop goes in only after lowering, since the slot list is complete only then, and at the
  // front, since statements read `draws`.
  if (reads.from_loop) scope.statements.insert(0, draw_loop(reads.slots));
  return {};
}

// $0 is the state width, $1 the scope's statements, $2 the `out[i]` lines.
constexpr std::string_view kAdvance = R"wgsl(
fn advance(prev: ptr<function, array<f32, $0>>, t: f32, rng: ptr<function, u32>) -> array<f32, $0> {
    var out: array<f32, $0>;
$1$2    return out;
}
)wgsl";

// `t` is bound to zero so a Time node, lowered as `t`, also compiles here.
constexpr std::string_view kInitState = R"wgsl(
fn init_state(rng: ptr<function, u32>) -> array<f32, $0> {
    let t = 0.0;
    var out: array<f32, $0>;
$1$2    return out;
}
)wgsl";

// $1 holds the predicate's statements and $2 the temporary of its margin.
constexpr std::string_view kPsiMargin = R"wgsl(
fn psi_margin(state: ptr<function, array<f32, $0>>) -> f32 {
$1    return $2;
}
)wgsl";

}  // namespace

// Every Noise node the post-order walk visits adds one.
std::uint64_t noise_occurrences(const std::vector<SimExpr>& expressions) {
  std::uint64_t count = 0;
  for (const SimExpr& expr : expressions)
    walk_post_order(*expr, &sim_operands, [&](const SimExprNode& node) {
      if (node.kind == SimExprKind::Noise) ++count;
    });
  return count;
}

Result<std::string> lower_sim_expr_wgsl(LoweringScope& scope, const SimExprNode& expr,
                                        NoiseReads* reads) {
  std::vector<std::string> values;
  // The first failing node stops the walk and its error is returned.
  TRY_STATUS(walk_post_order(expr, &sim_operands, [&](const SimExprNode& node) -> Status {
    std::string expression = TRY(node_expression(node, values, reads));
    values.push_back(emit(scope, expression));
    return {};
  }));
  // After the walk, the root's temporary is the last value on the stack.
  return pop_value(values);
}

Result<std::string> build_model_functions(const SimModel& model, const FormulaNode& predicate) {
  const std::string width = std::to_string(model.variables.size());
  std::string text = random_library_text();
  text += draw_residual_text();

  // Each function gets its own scope, so temporaries stay local to its body.
  LoweringScope advance;
  std::string advance_out;
  TRY_STATUS(lower_state(advance, model.advance, advance_out));
  text += fill_template(kAdvance, {width, advance.statements, advance_out});

  LoweringScope init;
  std::string init_out;
  TRY_STATUS(lower_state(init, model.init, init_out));
  text += fill_template(kInitState, {width, init.statements, init_out});

  LoweringScope psi;
  const std::string margin =
      TRY(lower_formula_wgsl(psi, predicate, VariableBinding{model.variables, "(*state)[$0u]"}));
  text += fill_template(kPsiMargin, {width, psi.statements, margin});
  return text;
}

}  // namespace tolvar::gpu
