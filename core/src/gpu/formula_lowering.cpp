/*
 * Lowers parsed terms and formulas to WGSL source text. Terms and atemporal formulas are walked in
 * post-order: each node pops its operands' value names from a stack, appends one `let` statement
 * to a LoweringScope through emit, and pushes its own name. The statements therefore read in
 * dependency order, and the root's name is the result. Plain forms compute in f32, while bounded
 * forms use vec2 values and t_ helpers. Temporal formulas become one WGSL function per node over
 * whole-trace arrays, with atemporal subtrees lowered per sample through lower_formula_wgsl;
 * evaluate_temporal_text joins the functions and their calls into one entry point.
 */
#include "gpu/formula_lowering.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "gpu/bounded_values.hpp"
#include "gpu/shader_library.hpp"
#include "stochastic/sim_clamps.hpp"
#include "stochastic/sim_division.hpp"
#include "util/limits.hpp"
#include "util/number_text.hpp"
#include "util/tree_walk.hpp"

namespace tolvar::gpu {

// Names come from a per-scope counter, so they are unique within a scope. For example, with
// counter 3, `a + b` appends `    let v3 = a + b;` and returns v3.
std::string emit(LoweringScope& scope, std::string_view expression) {
  std::string name = fmt::format("v{}", scope.counter++);
  fmt::format_to(std::back_inserter(scope.statements), "    let {} = {};\n", name, expression);
  return name;
}

// The stack must not be empty. Post-order pushes a left operand before its right one, so callers
// pop the right operand first.
std::string pop_value(std::vector<std::string>& values) {
  std::string value = std::move(values.back());
  values.pop_back();
  return value;
}

namespace {

std::string float_text(double value) { return structure_number_text(value); }

// The expressions of the term operators and functions, in BinaryOp and Function order; `$2`
// and `$3` in a binary form are the protected division's quotient and smallest divisor, `$2` to
// `$4` in a call the exponential's clamp and the logarithms' floor.
struct TermForms {
  // `$0` is the literal's text and `$1` the bound of its 32-bit conversion; only the bounded form
  // uses `$1`.
  std::string_view literal;
  std::array<std::string_view, kBinaryOps.size()> binary;
  std::array<std::string_view, kFunctions.size()> call;
};

// Plain f32 text, as a simulation computes: a divisor near zero gives a fixed value instead of
// an error (stochastic/sim_division.hpp), and the functions clamp where the processor's
// simulation clamps too (stochastic/sim_clamps.hpp).
constexpr TermForms kPlainTerms = {
    "f32($0)",
    {"$0 + $1", "$0 - $1", "$0 * $1", "select($0 / $1, $2, abs($1) < $3)",
     "select($0 % $1, 0.0, abs($1) < $3)", "pow($0, $1)"},
    {"abs($0)", "sqrt(max($0, 0.0))", "exp(clamp($0, $2, $3))", "log(max($0, $4))",
     "log(max($0, $4)) / 2.302585093", "sin($0)", "cos($0)", "tan($0)", "floor($0)", "ceil($0)",
     "min($0, $1)", "max($0, $1)", "pow($0, $1)"},
};

// Bounded text: a literal with the bound of its conversion to 32 bits.
constexpr TermForms kBoundedTerms = {
    "vec2<f32>(f32($0), $1)",
    {"t_add($0, $1)", "t_sub($0, $1)", "t_mul($0, $1)", "t_div($0, $1)", "t_mod($0, $1)",
     "t_pow($0, $1)"},
    {"t_abs($0)", "t_sqrt($0)", "t_exp($0)", "t_ln($0)", "t_log10($0)", "t_sin($0)", "t_cos($0)",
     "t_tan($0)", "t_floor($0)", "t_ceil($0)", "t_min($0, $1)", "t_max($0, $1)", "t_pow($0, $1)"},
};

// Fills the form with the operands and the division constants. `select(a, b, c)` yields b when c
// holds, so a plain `left / right` becomes kSimNearZeroQuotient whenever |right| is below
// kSimSmallestDivisor, and a plain modulo becomes 0.0.
std::string binary_text(const TermForms& forms, BinaryOp op, std::string_view left,
                        std::string_view right) {
  return fill_template(
      forms.binary[static_cast<std::size_t>(op)],
      {left, right, float_text(kSimNearZeroQuotient), float_text(kSimSmallestDivisor)});
}

// A call of function `index` on one or two operands.
std::string call_text(const TermForms& forms, std::size_t index, std::string_view first,
                      std::string_view second) {
  // Unary functions get an empty second operand. The plain forms clamp exp's argument to
  // ±kSimExpArgumentBound, floor the logarithms' argument at kSimSmallestLogArgument, raise sqrt's
  // argument to at least 0, and take log10 as the natural log over ln 10.
  return fill_template(forms.call[index],
                       {first, second, float_text(-kSimExpArgumentBound),
                        float_text(kSimExpArgumentBound), float_text(kSimSmallestLogArgument)});
}

// The robustness of the comparisons and connectives.
struct FormulaForms {
  std::string_view difference;  // lhs - rhs, or rhs - lhs for < and <=
  // equal peaks at 0 when both sides match and is negative otherwise, and not_equal is its
  // negation. implication is max(-a, b), the robustness of "not a, or b".
  std::string_view equal, not_equal, negation, conjunction, disjunction, implication;
};

// A positive robustness means satisfied: x < 3 with x = 1 lowers to 3 - 1 = 2.
constexpr FormulaForms kPlainFormulas = {"$0 - $1",     "-abs($0 - $1)", "abs($0 - $1)", "-$0",
                                         "min($0, $1)", "max($0, $1)",   "max(-$0, $1)"};
// The same connectives over bounded vec2 values, computed through the t_ helpers.
constexpr FormulaForms kBoundedFormulas = {"t_sub($0, $1)",        "t_neg(t_abs(t_sub($0, $1)))",
                                           "t_abs(t_sub($0, $1))", "t_neg($0)",
                                           "t_min($0, $1)",        "t_max($0, $1)",
                                           "t_max(t_neg($0), $1)"};

// Both selectors pick the bounded forms only for TermArithmetic::Bounded, and the plain forms for
// any other value.
const TermForms& term_forms(const VariableBinding& binding) {
  return binding.arithmetic == TermArithmetic::Bounded ? kBoundedTerms : kPlainTerms;
}

const FormulaForms& formula_forms(const VariableBinding& binding) {
  return binding.arithmetic == TermArithmetic::Bounded ? kBoundedFormulas : kPlainFormulas;
}

// Builds one node's expression text from the node itself and from the names of its operands, which
// the walk has already pushed onto `values`.
Result<std::string> term_expression(const ExprNode& term, const VariableBinding& binding,
                                    std::vector<std::string>& values) {
  const TermForms& forms = term_forms(binding);
  switch (term.kind) {
    case ExprKind::Literal:
      return fill_template(forms.literal,
                           {float_text(term.value), float_text(conversion_bound(term.value))});
    case ExprKind::Variable: {
      // A name maps to its first position in binding.names: with names {x, y}, y fills slot_form's
      // `$0` with 1.
      const auto it = std::find(binding.names.begin(), binding.names.end(), term.name);
      if (it == binding.names.end()) return fail(EngineError::unknown_variable(term.name));
      return fill_template(binding.slot_form, {std::to_string(it - binding.names.begin())});
    }
    case ExprKind::Binary: {
      const std::string right = pop_value(values), left = pop_value(values);
      return binary_text(forms, term.op, left, right);
    }
    case ExprKind::Call: {
      // An unknown name (a negative index) or a wrong operand count is reported before any operand
      // is popped.
      const int index = function_index(term.name);
      if (index < 0 || function_arity(index) != term.operands.size())
        return fail(EngineError::unknown_function(term.name, term.operands.size()));
      const auto at = static_cast<std::size_t>(index);
      // Functions from kFunctionMin onward take two operands, popped right first; the others take
      // one.
      if (index >= kFunctionMin) {
        const std::string right = pop_value(values), left = pop_value(values);
        return call_text(forms, at, left, right);
      }
      return call_text(forms, at, pop_value(values), {});
    }
  }
  // Reached only for a kind outside the enumerators.
  return fail(EngineError::unknown_function(term.name, term.operands.size()));
}

// Operands of a call are lowered only once its name and count are known to be good.
std::span<const Expr> lowered_operands(const ExprNode& term) { return evaluated_operands(term); }

const char* operator_word(FormulaKind kind) {
  // Every kind except P is named in messages by its keyword from facts_of.
  return kind == FormulaKind::Probabilistic ? "the probabilistic operator P"
                                            : facts_of(kind).keyword.data();
}

}  // namespace

// Plain f32 text of one binary operation, with the same protected division as lowered terms.
std::string plain_binary_text(BinaryOp op, std::string_view left, std::string_view right) {
  return binary_text(kPlainTerms, op, left, right);
}

std::string plain_call_text(Function function, std::string_view first, std::string_view second) {
  return call_text(kPlainTerms, static_cast<std::size_t>(function), first, second);
}

// Example: `x + 2` with x in slot 0 emits the variable, the literal and the sum as three
// statements, then returns the last name. A failing node stops the walk, and its error is
// returned.
Result<std::string> lower_term_wgsl(LoweringScope& scope, const ExprNode& term,
                                    const VariableBinding& binding) {
  std::vector<std::string> values;
  TRY_STATUS(walk_post_order(term, &lowered_operands, [&](const ExprNode& node) -> Status {
    std::string expression = TRY(term_expression(node, binding, values));
    values.push_back(emit(scope, expression));
    return {};
  }));
  return pop_value(values);
}

Result<std::string> lower_formula_wgsl(LoweringScope& scope, const FormulaNode& formula,
                                       const VariableBinding& binding) {
  std::vector<std::string> values;
  // A temporal or probabilistic node is refused as soon as it is reached, before its operands.
  const auto children = [](const FormulaNode& node) {
    return is_atemporal_kind(node.kind) ? formula_operands(node)
                                        : std::array<const FormulaNode*, 2>{};
  };
  const FormulaForms& forms = formula_forms(binding);
  TRY_STATUS(walk_post_order(formula, children, [&](const FormulaNode& node) -> Status {
    std::string expression;
    switch (node.kind) {
      case FormulaKind::Predicate: {
        // Each side's statements are emitted into the same scope before the comparison's own, so
        // the names exist where they are used. Each term uses its own value stack, apart from this
        // formula stack.
        const std::string lhs = TRY(lower_term_wgsl(scope, *node.predicate.lhs, binding));
        const std::string rhs = TRY(lower_term_wgsl(scope, *node.predicate.rhs, binding));
        switch (node.predicate.op) {
          case Comparison::Less:
          case Comparison::LessEqual:
            // Less and LessEqual swap the operands, so the difference is still positive when the
            // comparison holds.
            expression = fill_template(forms.difference, {rhs, lhs});
            break;
          case Comparison::Greater:
          case Comparison::GreaterEqual:
            expression = fill_template(forms.difference, {lhs, rhs});
            break;
          case Comparison::Equal:
            expression = fill_template(forms.equal, {lhs, rhs});
            break;
          case Comparison::NotEqual:
            expression = fill_template(forms.not_equal, {lhs, rhs});
            break;
        }
        break;
      }
      case FormulaKind::Not:
        expression = fill_template(forms.negation, {pop_value(values)});
        break;
      case FormulaKind::And:
      case FormulaKind::Or:
      case FormulaKind::Implies: {
        // The right operand is popped first, as in terms.
        const std::string right = pop_value(values), left = pop_value(values);
        const std::string_view form = node.kind == FormulaKind::And  ? forms.conjunction
                                      : node.kind == FormulaKind::Or ? forms.disjunction
                                                                     : forms.implication;
        expression = fill_template(form, {left, right});
        break;
      }
      case FormulaKind::Always:
      case FormulaKind::Eventually:
      case FormulaKind::Until:
      case FormulaKind::Next:
      case FormulaKind::Since:
      case FormulaKind::Historically:
      case FormulaKind::Once:
      case FormulaKind::Probabilistic:
        return fail(EngineError::transpile(fmt::format(
            "the GPU path cannot evaluate `{}` here; run this formula on the CPU monitor",
            operator_word(node.kind))));
    }
    // Every accepted node becomes one more `let` statement, and its parent pops that statement's
    // name.
    values.push_back(emit(scope, expression));
    return {};
  }));
  return pop_value(values);
}

namespace {

// Atomic marks a subtree without temporal operators, lowered per sample as one formula. Pointwise
// marks a connective with a temporal operand. The other shapes follow their operator.
enum class NodeShape : std::uint8_t { Atomic, Pointwise, Window, UntilSince, Next };

// A connective is Atomic only when none of its operands is temporal, so a whole atemporal subtree
// collapses into one Atomic node. Probabilistic counts as Atomic and is then refused by
// lower_formula_wgsl.
NodeShape shape_of(const FormulaNode& node) {
  switch (node.kind) {
    case FormulaKind::Not:
      return formula_is_temporal(*node.left) ? NodeShape::Pointwise : NodeShape::Atomic;
    case FormulaKind::And:
    case FormulaKind::Or:
    case FormulaKind::Implies:
      return formula_is_temporal(*node.left) || formula_is_temporal(*node.right)
                 ? NodeShape::Pointwise
                 : NodeShape::Atomic;
    case FormulaKind::Always:
    case FormulaKind::Eventually:
    case FormulaKind::Historically:
    case FormulaKind::Once:
      return NodeShape::Window;
    case FormulaKind::Until:
    case FormulaKind::Since:
      return NodeShape::UntilSince;
    case FormulaKind::Next:
      return NodeShape::Next;
    case FormulaKind::Predicate:
    case FormulaKind::Probabilistic:
      return NodeShape::Atomic;
  }
  return NodeShape::Atomic;
}

// Node arrays hold plain floats: CELL_INF and -CELL_INF stand in for the infinities and
// CELL_NAN for NaN (gpu/bounded_values.hpp); an atomic node turns its bounded values into cells.
constexpr std::string_view kAtomicNode =
    R"(fn node_$0(trace: ptr<function, array<array<f32, $1>, $2>>, out: ptr<function, array<f32, $1>>) {
    for (var i = 0u; i < $1u; i = i + 1u) {
$3        (*out)[i] = to_cell($4);
    }
}

)";
// In kAtomicNode, `$0` is the node number, `$1` the sample count, `$2` the variable count, `$3`
// the scope's statements and `$4` the root value. The call declares n$0 and fills it for every
// sample.
constexpr std::string_view kAtomicCall =
    "    var n$0: array<f32, $1>;\n    node_$0(trace, &n$0);\n";
// `$1` is the operand parameter list, with each parameter ending in `, ` so the output parameter
// follows directly. `$3` is the per-sample expression over c0 and c1.
constexpr std::string_view kPointwiseNode =
    R"(fn node_$0($1out: ptr<function, array<f32, $2>>) {
    for (var i = 0u; i < $2u; i = i + 1u) {
        (*out)[i] = $3;
    }
}

)";
// `$2` holds the operands' `&name, ` arguments, matching that parameter list.
constexpr std::string_view kPointwiseCall = "    var n$0: array<f32, $1>;\n    node_$0($2&n$0);\n";
// As the processor's window: the extremum from the window's first sample up to its first NaN,
// NaN when that first sample is NaN.
constexpr std::string_view kWindowNode =
    R"(fn node_$0(times: ptr<function, array<f32, $1>>, child: ptr<function, array<f32, $1>>, out: ptr<function, array<f32, $1>>) {
    for (var i = 0u; i < $1u; i = i + 1u) {
        var acc = $2;
        var open = true;
        var first = true;
        for (var j = 0u; j < $1u; j = j + 1u) {
            let tj = (*times)[j];
            if ($3) {
                let x = (*child)[j];
                if (open && x == CELL_NAN) {
                    open = false;
                    if (first) { acc = CELL_NAN; }
                } else if (open) {
                    acc = $4(acc, x);
                }
                first = false;
            }
        }
        (*out)[i] = acc;
    }
}

)";
// In kWindowNode, `$2` is the extremum's identity, `$3` the window test on tj, and `$4` either min
// or max. Each sample scans the whole trace, taking L × L steps. An empty window leaves the
// identity: +CELL_INF for always, -CELL_INF for eventually. For always, child values [2, NaN, 1]
// inside the window give 2, while [NaN, 1] gives NaN.
constexpr std::string_view kWindowCall =
    "    var n$0: array<f32, $1>;\n    node_$0(times, &$2, &n$0);\n";
// Until and since skip a NaN of the left operand in the running minimum; a NaN of the right
// operand is no witness. `$4` here and `$1` in the breaks are the time slack of window bounds.
constexpr std::string_view kUntilNode =
    R"(fn node_$0(times: ptr<function, array<f32, $1>>, lphi: ptr<function, array<f32, $1>>, rpsi: ptr<function, array<f32, $1>>, out: ptr<function, array<f32, $1>>) {
    for (var i = 0u; i < $1u; i = i + 1u) {
        let ws = (*times)[i] + f32($2);
        var best = -CELL_INF;
        if (ws <= (*times)[$1u - 1u]) {
            var min_phi = CELL_INF;
            for (var j = i; j < $1u; j = j + 1u) {
                if (j > i) { min_phi = cell_min(min_phi, (*lphi)[j - 1u]); }
$3                if ((*times)[j] >= ws - $4 && (*rpsi)[j] != CELL_NAN) { best = max(best, min((*rpsi)[j], min_phi)); }
            }
        }
        (*out)[i] = best;
    }
}

)";
// In kUntilNode, `$2` is the lower bound a, and a sample whose ws = t_i + a lies past the last
// time gets -CELL_INF. min_phi covers lphi[i..j-1]. Example: with times [0, 1, 2], a = 1 and i =
// 0, j = 0 fails t_j >= 1 - slack, j = 1 offers min(rpsi[1], lphi[0]), and j = 2 offers
// min(rpsi[2], lphi[0], lphi[1]). With an upper bound b, this break ends the scan past t_i + b
// plus slack.
constexpr std::string_view kUntilBreak =
    "            if ((*times)[j] > (*times)[i] + f32($0) + $1) { break; }\n";
// The mirror of until: j runs back from i to 0 through jj, and min_phi covers lphi[j+1..i]. A
// sample whose we = t_i - a lies before the first time gets -CELL_INF.
constexpr std::string_view kSinceNode =
    R"(fn node_$0(times: ptr<function, array<f32, $1>>, lphi: ptr<function, array<f32, $1>>, rpsi: ptr<function, array<f32, $1>>, out: ptr<function, array<f32, $1>>) {
    for (var i = 0u; i < $1u; i = i + 1u) {
        let we = (*times)[i] - f32($2);
        var best = -CELL_INF;
        if (we >= (*times)[0u]) {
            var min_phi = CELL_INF;
            for (var jj = 0u; jj <= i; jj = jj + 1u) {
                let j = i - jj;
                if (jj > 0u) { min_phi = cell_min(min_phi, (*lphi)[j + 1u]); }
$3                if ((*times)[j] <= we + $4 && (*rpsi)[j] != CELL_NAN) { best = max(best, min((*rpsi)[j], min_phi)); }
            }
        }
        (*out)[i] = best;
    }
}

)";
// Ends the backward scan once t_j falls below t_i - b - slack.
constexpr std::string_view kSinceBreak =
    "            if ((*times)[j] < (*times)[i] - f32($0) - $1) { break; }\n";
// Until and since are both called with times, then the left operand array, then the right.
constexpr std::string_view kBinaryCall =
    "    var n$0: array<f32, $1>;\n    node_$0(times, &$2, &$3, &n$0);\n";
// Each sample takes its successor's value. The last sample has no successor and gets -CELL_INF.
constexpr std::string_view kNextNode =
    R"(fn node_$0(child: ptr<function, array<f32, $1>>, out: ptr<function, array<f32, $1>>) {
    for (var i = 0u; i + 1u < $1u; i = i + 1u) {
        (*out)[i] = (*child)[i + 1u];
    }
    (*out)[$1u - 1u] = -CELL_INF;
}

)";
constexpr std::string_view kNextCall = "    var n$0: array<f32, $1>;\n    node_$0(&$2, &n$0);\n";

// Future windows keep t_j in [t_i + a, t_i + b] and past windows in [t_i - b, t_i - a]; without b,
// the far side is open. Example: always over [1, 3] at t_i = 2 keeps 3 <= t_j <= 5.
std::string window_condition(const FormulaNode& node) {
  const Interval& bound = node.interval;
  const std::string a = float_text(bound.lower);
  if (is_future_temporal(node.kind)) {
    if (bound.upper)
      return fill_template("tj >= (*times)[i] + f32($0) && tj <= (*times)[i] + f32($1)",
                           {a, float_text(*bound.upper)});
    return fill_template("tj >= (*times)[i] + f32($0)", {a});
  }
  if (bound.upper)
    return fill_template("tj >= (*times)[i] - f32($0) && tj <= (*times)[i] - f32($1)",
                         {float_text(*bound.upper), a});
  return fill_template("tj <= (*times)[i] - f32($0)", {a});
}

}  // namespace

// Works on a copy and writes it back only when every node has lowered, so a failure leaves
// `lowering` unchanged. Node numbers continue from lowering.nodes, so a second call on the same
// lowering numbers its functions after the first call's.
Result<std::string> lower_temporal_wgsl(TemporalLowering& lowering, const FormulaNode& formula) {
  TemporalLowering work = lowering;
  const std::string samples = std::to_string(work.samples);
  const std::string variables = std::to_string(work.variables.size());
  std::vector<std::string> values;
  // Atomic nodes are leaves here, so their whole subtree goes to lower_formula_wgsl in one piece.
  const auto children = [](const FormulaNode& node) {
    return shape_of(node) == NodeShape::Atomic ? std::array<const FormulaNode*, 2>{}
                                               : formula_operands(node);
  };
  TRY_STATUS(walk_post_order(formula, children, [&](const FormulaNode& node) -> Status {
    const std::string number = std::to_string(work.nodes);
    switch (shape_of(node)) {
      case NodeShape::Atomic: {
        // Each atomic node gets a fresh scope, so its `let` names only need to be unique within
        // its own function. The slot form reads variable `$0` at sample i.
        LoweringScope scope;
        const std::string result = TRY(lower_formula_wgsl(
            scope, node,
            VariableBinding{work.variables, "cell_value($0u, i, (*trace)[$0u][i])",
                            TermArithmetic::Bounded}));
        work.functions +=
            fill_template(kAtomicNode, {number, samples, variables, scope.statements, result});
        work.calls += fill_template(kAtomicCall, {number, samples});
        break;
      }
      case NodeShape::Pointwise: {
        const bool unary = node.kind == FormulaKind::Not;
        std::vector<std::string> operands;
        operands.push_back(pop_value(values));
        // The left operand is inserted in front, so c0 is the left operand and c1 the right;
        // implication lowers to max(-c0, c1).
        if (!unary) operands.insert(operands.begin(), pop_value(values));
        std::string params, args;
        for (std::size_t k = 0; k < operands.size(); ++k) {
          params += fmt::format("c{}: ptr<function, array<f32, {}>>, ", k, samples);
          args += fill_template("&$0, ", {operands[k]});
        }
        const std::string_view expression =
            unary                           ? "cell_neg((*c0)[i])"
            : node.kind == FormulaKind::And ? "cell_min((*c0)[i], (*c1)[i])"
            : node.kind == FormulaKind::Or  ? "cell_max((*c0)[i], (*c1)[i])"
                                            : "cell_max(cell_neg((*c0)[i]), (*c1)[i])";
        work.functions += fill_template(kPointwiseNode, {number, params, samples, expression});
        work.calls += fill_template(kPointwiseCall, {number, samples, args});
        break;
      }
      case NodeShape::Window: {
        // Always and historically take the minimum starting from +CELL_INF; eventually and once
        // take the maximum starting from -CELL_INF.
        const bool minimum =
            node.kind == FormulaKind::Always || node.kind == FormulaKind::Historically;
        work.functions +=
            fill_template(kWindowNode, {number, samples, minimum ? "CELL_INF" : "-CELL_INF",
                                        window_condition(node), minimum ? "min" : "max"});
        work.calls += fill_template(kWindowCall, {number, samples, pop_value(values)});
        break;
      }
      case NodeShape::UntilSince: {
        const std::string right = pop_value(values), left = pop_value(values);
        const bool until = node.kind == FormulaKind::Until;
        const std::string slack = float_text(limits::kTimeSlack);
        // Without an upper bound, no break is inserted, and the scan runs to the trace's end, or
        // to its start for since.
        const std::string stop = node.interval.upper
                                     ? fill_template(until ? kUntilBreak : kSinceBreak,
                                                     {float_text(*node.interval.upper), slack})
                                     : std::string();
        work.functions +=
            fill_template(until ? kUntilNode : kSinceNode,
                          {number, samples, float_text(node.interval.lower), stop, slack});
        work.calls += fill_template(kBinaryCall, {number, samples, left, right});
        break;
      }
      case NodeShape::Next:
        work.functions += fill_template(kNextNode, {number, samples});
        work.calls += fill_template(kNextCall, {number, samples, pop_value(values)});
        break;
    }
    // Each node's result is its array n<number>, which the parent's call passes by address.
    values.push_back(fill_template("n$0", {number}));
    ++work.nodes;
    return {};
  }));
  lowering = std::move(work);
  return pop_value(values);
}

// Evaluates an atemporal formula on one state vector at sample index 0 and returns the root's
// bounded value. A temporal operator makes it return an error.
Result<std::string> evaluate_formula_text(const FormulaNode& formula,
                                          const std::vector<std::string>& variables) {
  LoweringScope scope;
  const std::string result = TRY(lower_formula_wgsl(
      scope, formula,
      VariableBinding{variables, "cell_value($0u, 0u, state[$0u])", TermArithmetic::Bounded}));
  return fmt::format(
      "fn evaluate_formula(state: array<f32, {}>) -> vec2<f32> {{\n{}    return {};\n}}",
      variables.size(), scope.statements, result);
}

// `root` must be a name returned by lower_temporal_wgsl for this lowering. The calls run in
// post-order, so every operand array is filled before it is used, and the robustness at the first
// sample, index 0, is returned.
std::string evaluate_temporal_text(const TemporalLowering& lowering, std::string_view root) {
  return lowering.functions +
         fill_template(
             "fn evaluate_temporal(trace: ptr<function, array<array<f32, $0>, $1>>, times: "
             "ptr<function, array<f32, $0>>) -> f32 {\n$2    return $3[0];\n}",
             {std::to_string(lowering.samples), std::to_string(lowering.variables.size()),
              lowering.calls, root});
}

}  // namespace tolvar::gpu
