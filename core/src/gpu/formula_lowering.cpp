#include "gpu/formula_lowering.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "util/number_text.hpp"
#include "util/tree_walk.hpp"

namespace tolvar::gpu {

std::string fill_template(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '$' && at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9') {
      const std::size_t k = static_cast<std::size_t>(text[++at] - '0');
      out += *(values.begin() + k);
    } else {
      out += text[at];
    }
  }
  return out;
}

std::string emit(LoweringScope& scope, std::string_view expression) {
  std::string name = fmt::format("v{}", scope.counter++);
  fmt::format_to(std::back_inserter(scope.statements), "    let {} = {};\n", name, expression);
  return name;
}

std::string pop_value(std::vector<std::string>& values) {
  std::string value = std::move(values.back());
  values.pop_back();
  return value;
}

namespace {

std::string float_text(double value) { return structure_number_text(value); }

constexpr std::string_view kUnaryTemplates[] = {"abs($0)",
                                                "sqrt(max($0, 0.0))",
                                                "exp(clamp($0, -87.0, 87.0))",
                                                "log(max($0, 1e-38))",
                                                "log(max($0, 1e-38)) / 2.302585093",
                                                "sin($0)",
                                                "cos($0)",
                                                "tan($0)",
                                                "floor($0)",
                                                "ceil($0)"};

Result<std::string> term_expression(const ExprNode& term, const VariableBinding& binding,
                                    std::vector<std::string>& values) {
  switch (term.kind) {
    case ExprKind::Literal:
      return fmt::format("f32({})", float_text(term.value));
    case ExprKind::Variable: {
      const auto it = std::find(binding.names.begin(), binding.names.end(), term.name);
      if (it == binding.names.end()) return fail(EngineError::unknown_variable(term.name));
      return fill_template(binding.slot_form, {std::to_string(it - binding.names.begin())});
    }
    case ExprKind::Binary: {
      const std::string right = pop_value(values), left = pop_value(values);
      switch (term.op) {
        case BinaryOp::Add:
          return fill_template("$0 + $1", {left, right});
        case BinaryOp::Sub:
          return fill_template("$0 - $1", {left, right});
        case BinaryOp::Mul:
          return fill_template("$0 * $1", {left, right});
        case BinaryOp::Div:
          return fill_template("select($0 / $1, 1e38, abs($1) < 1e-9)", {left, right});
        case BinaryOp::Mod:
          return fill_template("select($0 % $1, 0.0, abs($1) < 1e-9)", {left, right});
        case BinaryOp::Pow:
          return fill_template("pow($0, $1)", {left, right});
      }
      break;
    }
    case ExprKind::Call: {
      const int index = function_index(term.name);
      if (index < 0 || function_arity(index) != term.operands.size())
        return fail(EngineError::unknown_function(term.name, term.operands.size()));
      if (index >= kFunctionMin) {
        const std::string right = pop_value(values), left = pop_value(values);
        return fill_template(index == kFunctionMin ? "min($0, $1)" : "max($0, $1)", {left, right});
      }
      return fill_template(kUnaryTemplates[index], {pop_value(values)});
    }
  }
  return fail(EngineError::unknown_function(term.name, term.operands.size()));
}

// Operands of a call are lowered only once its name and count are known to be good.
std::span<const Expr> lowered_operands(const ExprNode& term) { return evaluated_operands(term); }

const char* operator_word(FormulaKind kind) {
  return kind == FormulaKind::Probabilistic ? "the probabilistic operator P"
                                            : facts_of(kind).keyword.data();
}

}  // namespace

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
    const bool atemporal = !is_temporal(node.kind) && node.kind != FormulaKind::Probabilistic;
    return atemporal ? formula_operands(node) : std::array<const FormulaNode*, 2>{};
  };
  TRY_STATUS(walk_post_order(formula, children, [&](const FormulaNode& node) -> Status {
    std::string expression;
    switch (node.kind) {
      case FormulaKind::Predicate: {
        const std::string lhs = TRY(lower_term_wgsl(scope, *node.predicate.lhs, binding));
        const std::string rhs = TRY(lower_term_wgsl(scope, *node.predicate.rhs, binding));
        switch (node.predicate.op) {
          case Comparison::Less:
          case Comparison::LessEqual:
            expression = fill_template("$0 - $1", {rhs, lhs});
            break;
          case Comparison::Greater:
          case Comparison::GreaterEqual:
            expression = fill_template("$0 - $1", {lhs, rhs});
            break;
          case Comparison::Equal:
            expression = fill_template("-abs($0 - $1)", {lhs, rhs});
            break;
          case Comparison::NotEqual:
            expression = fill_template("abs($0 - $1)", {lhs, rhs});
            break;
        }
        break;
      }
      case FormulaKind::Not:
        expression = fill_template("-$0", {pop_value(values)});
        break;
      case FormulaKind::And:
      case FormulaKind::Or:
      case FormulaKind::Implies: {
        const std::string right = pop_value(values), left = pop_value(values);
        const std::string_view form = node.kind == FormulaKind::And  ? "min($0, $1)"
                                      : node.kind == FormulaKind::Or ? "max($0, $1)"
                                                                     : "max(-$0, $1)";
        expression = fill_template(form, {left, right});
        break;
      }
      default:
        return fail(EngineError::transpile(fmt::format(
            "the GPU path cannot evaluate `{}` here; run this formula on the CPU monitor",
            operator_word(node.kind))));
    }
    values.push_back(emit(scope, expression));
    return {};
  }));
  return pop_value(values);
}

namespace {

enum class NodeShape : std::uint8_t { Atomic, Pointwise, Window, UntilSince, Next };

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

constexpr std::string_view kAtomicNode =
    R"(fn node_$0(trace: ptr<function, array<array<f32, $1>, $2>>, out: ptr<function, array<f32, $1>>) {
    for (var i = 0u; i < $1u; i = i + 1u) {
$3        (*out)[i] = $4;
    }
}

)";
constexpr std::string_view kAtomicCall =
    "    var n$0: array<f32, $1>;\n    node_$0(trace, &n$0);\n";
constexpr std::string_view kPointwiseNode =
    R"(fn node_$0($1out: ptr<function, array<f32, $2>>) {
    for (var i = 0u; i < $2u; i = i + 1u) {
        (*out)[i] = $3;
    }
}

)";
constexpr std::string_view kPointwiseCall = "    var n$0: array<f32, $1>;\n    node_$0($2&n$0);\n";
constexpr std::string_view kWindowNode =
    R"(fn node_$0(times: ptr<function, array<f32, $1>>, child: ptr<function, array<f32, $1>>, out: ptr<function, array<f32, $1>>) {
    for (var i = 0u; i < $1u; i = i + 1u) {
        var acc = bitcast<f32>($2);
        for (var j = 0u; j < $1u; j = j + 1u) {
            let tj = (*times)[j];
            if ($3) { acc = $4(acc, (*child)[j]); }
        }
        (*out)[i] = acc;
    }
}

)";
constexpr std::string_view kWindowCall =
    "    var n$0: array<f32, $1>;\n    node_$0(times, &$2, &n$0);\n";
constexpr std::string_view kUntilNode =
    R"(fn node_$0(times: ptr<function, array<f32, $1>>, lphi: ptr<function, array<f32, $1>>, rpsi: ptr<function, array<f32, $1>>, out: ptr<function, array<f32, $1>>) {
    for (var i = 0u; i < $1u; i = i + 1u) {
        let ws = (*times)[i] + f32($2);
        var best = bitcast<f32>(0xff800000u);
        if (ws <= (*times)[$1u - 1u]) {
            var min_phi = bitcast<f32>(0x7f800000u);
            for (var j = i; j < $1u; j = j + 1u) {
                if (j > i) { min_phi = $3(min_phi, (*lphi)[j - 1u]); }
$4                if ((*times)[j] >= ws - 1e-9) { best = $5(best, $3((*rpsi)[j], min_phi)); }
            }
        }
        (*out)[i] = best;
    }
}

)";
constexpr std::string_view kUntilBreak =
    "            if ((*times)[j] > (*times)[i] + f32($0) + 1e-9) { break; }\n";
constexpr std::string_view kSinceNode =
    R"(fn node_$0(times: ptr<function, array<f32, $1>>, lphi: ptr<function, array<f32, $1>>, rpsi: ptr<function, array<f32, $1>>, out: ptr<function, array<f32, $1>>) {
    for (var i = 0u; i < $1u; i = i + 1u) {
        let we = (*times)[i] - f32($2);
        var best = bitcast<f32>(0xff800000u);
        if (we >= (*times)[0u]) {
            var min_phi = bitcast<f32>(0x7f800000u);
            for (var jj = 0u; jj <= i; jj = jj + 1u) {
                let j = i - jj;
                if (jj > 0u) { min_phi = $3(min_phi, (*lphi)[j + 1u]); }
$4                if ((*times)[j] <= we + 1e-9) { best = $5(best, $3((*rpsi)[j], min_phi)); }
            }
        }
        (*out)[i] = best;
    }
}

)";
constexpr std::string_view kSinceBreak =
    "            if ((*times)[j] < (*times)[i] - f32($0) - 1e-9) { break; }\n";
constexpr std::string_view kBinaryCall =
    "    var n$0: array<f32, $1>;\n    node_$0(times, &$2, &$3, &n$0);\n";
constexpr std::string_view kNextNode =
    R"(fn node_$0(child: ptr<function, array<f32, $1>>, out: ptr<function, array<f32, $1>>) {
    for (var i = 0u; i + 1u < $1u; i = i + 1u) {
        (*out)[i] = (*child)[i + 1u];
    }
    (*out)[$1u - 1u] = bitcast<f32>(0xff800000u);
}

)";
constexpr std::string_view kNextCall = "    var n$0: array<f32, $1>;\n    node_$0(&$2, &n$0);\n";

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

Result<std::string> lower_temporal_wgsl(TemporalLowering& lowering, const FormulaNode& formula) {
  TemporalLowering work = lowering;
  const std::string samples = std::to_string(work.samples);
  const std::string variables = std::to_string(work.variables.size());
  std::vector<std::string> values;
  const auto children = [](const FormulaNode& node) {
    return shape_of(node) == NodeShape::Atomic ? std::array<const FormulaNode*, 2>{}
                                               : formula_operands(node);
  };
  TRY_STATUS(walk_post_order(formula, children, [&](const FormulaNode& node) -> Status {
    const std::string number = std::to_string(work.nodes);
    switch (shape_of(node)) {
      case NodeShape::Atomic: {
        LoweringScope scope;
        const std::string result = TRY(
            lower_formula_wgsl(scope, node, VariableBinding{work.variables, "(*trace)[$0u][i]"}));
        work.functions +=
            fill_template(kAtomicNode, {number, samples, variables, scope.statements, result});
        work.calls += fill_template(kAtomicCall, {number, samples});
        break;
      }
      case NodeShape::Pointwise: {
        const bool unary = node.kind == FormulaKind::Not;
        std::vector<std::string> operands;
        operands.push_back(pop_value(values));
        if (!unary) operands.insert(operands.begin(), pop_value(values));
        std::string params, args;
        for (std::size_t k = 0; k < operands.size(); ++k) {
          params += fmt::format("c{}: ptr<function, array<f32, {}>>, ", k, samples);
          args += fill_template("&$0, ", {operands[k]});
        }
        const std::string_view expression =
            unary                           ? "-(*c0)[i]"
            : node.kind == FormulaKind::And ? "min((*c0)[i], (*c1)[i])"
            : node.kind == FormulaKind::Or  ? "max((*c0)[i], (*c1)[i])"
                                            : "max(-(*c0)[i], (*c1)[i])";
        work.functions += fill_template(kPointwiseNode, {number, params, samples, expression});
        work.calls += fill_template(kPointwiseCall, {number, samples, args});
        break;
      }
      case NodeShape::Window: {
        const bool minimum =
            node.kind == FormulaKind::Always || node.kind == FormulaKind::Historically;
        work.functions +=
            fill_template(kWindowNode, {number, samples, minimum ? "0x7f800000u" : "0xff800000u",
                                        window_condition(node), minimum ? "min" : "max"});
        work.calls += fill_template(kWindowCall, {number, samples, pop_value(values)});
        break;
      }
      case NodeShape::UntilSince: {
        const std::string right = pop_value(values), left = pop_value(values);
        const bool until = node.kind == FormulaKind::Until;
        const std::string stop = node.interval.upper
                                     ? fill_template(until ? kUntilBreak : kSinceBreak,
                                                     {float_text(*node.interval.upper)})
                                     : std::string();
        work.functions +=
            fill_template(until ? kUntilNode : kSinceNode,
                          {number, samples, float_text(node.interval.lower), "min", stop, "max"});
        work.calls += fill_template(kBinaryCall, {number, samples, left, right});
        break;
      }
      case NodeShape::Next:
        work.functions += fill_template(kNextNode, {number, samples});
        work.calls += fill_template(kNextCall, {number, samples, pop_value(values)});
        break;
    }
    values.push_back(fill_template("n$0", {number}));
    ++work.nodes;
    return {};
  }));
  lowering = std::move(work);
  return pop_value(values);
}

Result<std::string> evaluate_formula_text(const FormulaNode& formula,
                                          const std::vector<std::string>& variables) {
  LoweringScope scope;
  const std::string result =
      TRY(lower_formula_wgsl(scope, formula, VariableBinding{variables, "state[$0u]"}));
  return fmt::format("fn evaluate_formula(state: array<f32, {}>) -> f32 {{\n{}    return {};\n}}",
                     variables.size(), scope.statements, result);
}

std::string evaluate_temporal_text(const TemporalLowering& lowering, std::string_view root) {
  return lowering.functions +
         fill_template(
             "fn evaluate_temporal(trace: ptr<function, array<array<f32, $0>, $1>>, times: "
             "ptr<function, array<f32, $0>>) -> f32 {\n$2    return $3[0];\n}",
             {std::to_string(lowering.samples), std::to_string(lowering.variables.size()),
              lowering.calls, root});
}

}  // namespace tolvar::gpu
