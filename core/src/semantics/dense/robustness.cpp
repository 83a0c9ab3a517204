/*
 * Computes dense-time robustness by one post-order walk over the formula. Predicates become
 * piecewise-linear signals from the trace samples. Each operator node combines its operands'
 * signals through the pwl.hpp operations. The walk ends at the first error or stop request.
 * is_linear_expr guards predicates, because only linear terms are sampled as breakpoints. The
 * public functions read the root signal at the first trace time or at every trace time.
 * violation_intervals turns samples into runs of negative robustness.
 */
#include "semantics/dense/robustness.hpp"

#include <limits>
#include <span>

#include "expr/expr_column.hpp"
#include "util/stop_request.hpp"
#include "util/tree_walk.hpp"

namespace tolvar {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr const char* kNonlinearPredicate =
    "dense-time evaluation needs linear predicates; rewrite it or use discrete robustness";
constexpr const char* kNextInDenseTime = "next in dense time; use discrete robustness for it";

enum class Linearity { Constant, Linear, Nonlinear };

// A node from its operands' classes.
Linearity combine(const ExprNode& expr, std::span<OperandValue<Linearity>> operands) {
  switch (expr.kind) {
    // Literals are constant and variables are linear.
    case ExprKind::Literal:
      return Linearity::Constant;
    case ExprKind::Variable:
      return Linearity::Linear;
    // A call is constant only when all its arguments are; otherwise it is nonlinear.
    case ExprKind::Call:
      for (const OperandValue<Linearity>& operand : operands)
        if (operand.value != Linearity::Constant) return Linearity::Nonlinear;
      return Linearity::Constant;
    case ExprKind::Binary:
      break;
  }
  const Linearity l = operands[0].value, r = operands[1].value;
  // Two constant operands give a constant under any operator, so 2 ^ 3 is constant while x ^ 2 is
  // not.
  if (l == Linearity::Constant && r == Linearity::Constant) return Linearity::Constant;
  if (l == Linearity::Nonlinear || r == Linearity::Nonlinear) return Linearity::Nonlinear;
  switch (expr.op) {
    case BinaryOp::Add:
    case BinaryOp::Sub:
      return Linearity::Linear;
    case BinaryOp::Mul:  // one side must be constant: x * y is not linear
      return l == Linearity::Constant || r == Linearity::Constant ? Linearity::Linear
                                                                  : Linearity::Nonlinear;
    // A division is linear only when the divisor is constant: x / 2 is linear, 2 / x is not.
    case BinaryOp::Div:
      return r == Linearity::Constant ? Linearity::Linear : Linearity::Nonlinear;
    case BinaryOp::Mod:
    case BinaryOp::Pow:
      return Linearity::Nonlinear;
  }
  return Linearity::Nonlinear;
}

// One post-order walk gives both answers.
Linearity classify(const ExprNode& root) {
  return fold_distinct_post_order<Linearity>(root, expr_operands, combine);
}

Result<PwlSignal> dense_predicate(const Predicate& predicate, std::span<const double> times,
                                  const SignalMap& signals) {
  if (!is_linear_expr(*predicate.lhs) || !is_linear_expr(*predicate.rhs))
    return fail(EngineError::unsupported(kNonlinearPredicate));
  const std::size_t n = times.size();
  ColumnArena arena;
  ColumnView l, r;
  TRY_STATUS(evaluate_term_columns(*predicate.lhs, *predicate.rhs, signals, n, arena, l, r));
  TRY_STATUS(poll_stop());  // each pass below takes fresh memory for the whole trace
  std::vector<double> difference(n);
  // The difference l - r is the robustness of l > r.
  combine_columns(l, r, n, difference.data(), [](double a, double b) { return a - b; });
  TRY_STATUS(poll_stop());
  switch (predicate.op) {
    case Comparison::Equal:
    case Comparison::NotEqual: {
      // Equality gets -|d| and inequality gets |d|; |d| bends at the zero crossings, so pwl_abs
      // inserts them.
      PwlSignal out = pwl_abs(times, difference, predicate.op == Comparison::Equal);
      TRY_STATUS(poll_stop());  // cut short by a request to stop, it goes no further
      return out;
    }
    case Comparison::Less:
    case Comparison::LessEqual:
      // Less negates the difference to r - l. Strict and non-strict comparisons give the same
      // signal.
      for (double& d : difference) d = -d;
      break;
    case Comparison::Greater:
    case Comparison::GreaterEqual:
      break;
  }
  // Trace times are strictly increasing, so the samples are already the breakpoints.
  PwlSignal out;
  out.times.assign(times.begin(), times.end());
  out.values = std::move(difference);
  return out;
}

}  // namespace

bool is_constant_expr(const ExprNode& expr) { return classify(expr) == Linearity::Constant; }

bool is_linear_expr(const ExprNode& expr) { return classify(expr) != Linearity::Nonlinear; }

namespace {

// The signal of an operator node from its operands' signals (left first).
PwlSignal apply_operator(const FormulaNode& formula, PwlSignal l, PwlSignal r) {
  const Interval& iv = formula.interval;
  switch (formula.kind) {
    case FormulaKind::Not:
      // Implication uses max(-l, r), the same as Or applied to Not l.
      return pwl_negate(l);
    case FormulaKind::And:
      return pwl_min(l, r);
    case FormulaKind::Or:
      return pwl_max(l, r);
    case FormulaKind::Implies:
      return pwl_max(pwl_negate(l), r);
    case FormulaKind::Always:
    case FormulaKind::Eventually:
      // Future windows look at [t + lower, t + upper]; without an upper bound the window runs to
      // +inf.
      return pwl_window_extremum(l, formula.kind == FormulaKind::Always, iv.lower,
                                 iv.upper.value_or(kInf));
    case FormulaKind::Historically:
    case FormulaKind::Once:
      // Past windows mirror the bounds. For example, [2, 5] becomes offsets [-5, -2], and a
      // missing upper bound becomes -inf.
      return pwl_window_extremum(l, formula.kind == FormulaKind::Historically,
                                 iv.upper ? -*iv.upper : -kInf, -iv.lower);
    case FormulaKind::Until:
      return dense_until(l, r, iv);
    case FormulaKind::Since:
      return dense_since(l, r, iv);
    case FormulaKind::Predicate:
    case FormulaKind::Next:
    case FormulaKind::Probabilistic:
      break;
  }
  // Predicate, Next and Probabilistic are handled before this call, so this return is not reached
  // for them.
  return l;
}

// The walk stops at the operators that have no dense-time meaning and reports them there.
std::array<const FormulaNode*, 2> dense_operands(const FormulaNode& f) {
  // An empty array means no operands, so the walk does not descend into these nodes. The callback
  // then reports them.
  if (f.kind == FormulaKind::Next || f.kind == FormulaKind::Probabilistic) return {};
  return formula_operands(f);
}

// Left operand first, so the first error in evaluation order is the one reported.
Result<PwlSignal> robustness_signal(const FormulaNode& root, std::span<const double> times,
                                    const SignalMap& signals) {
  return fold_distinct_post_order<PwlSignal>(
      root, dense_operands,
      [&](const FormulaNode& f, std::span<OperandValue<PwlSignal>> operands) -> Result<PwlSignal> {
        switch (f.kind) {
          case FormulaKind::Predicate:
            return dense_predicate(f.predicate, times, signals);
          case FormulaKind::Next:
            return fail(EngineError::unsupported(kNextInDenseTime));
          case FormulaKind::Probabilistic:
            return fail(EngineError::probabilistic_operator());
          case FormulaKind::Not:  // taken by apply_operator
          case FormulaKind::And:
          case FormulaKind::Or:
          case FormulaKind::Implies:
          case FormulaKind::Always:
          case FormulaKind::Eventually:
          case FormulaKind::Until:
          case FormulaKind::Since:
          case FormulaKind::Historically:
          case FormulaKind::Once:
            break;
        }
        // take moves the operand's signal out, so each operand signal is consumed here.
        PwlSignal l = operands[0].take();
        PwlSignal r = is_binary_kind(f.kind) ? operands[1].take() : PwlSignal{};
        PwlSignal signal = apply_operator(f, std::move(l), std::move(r));
        TRY_STATUS(poll_stop());  // an operation cut short by a request to stop goes no further
        return signal;
      });
}

}  // namespace

Result<PwlSignal> dense_robustness(const FormulaNode& formula, std::span<const double> times,
                                   const SignalMap& signals) {
  // Every signal operation reads a first breakpoint.
  if (times.empty()) return fail(EngineError::empty_trace());
  return robustness_signal(formula, times, signals);
}

Result<double> dense_robustness_value(const FormulaNode& formula, const Trace& trace) {
  if (trace.empty()) return fail(EngineError::empty_trace());
  PwlSignal signal = TRY(dense_robustness(formula, trace.times, trace.signals));
  // The root signal's value at the first trace time.
  return pwl_value_at(signal, trace.times.front());
}

Result<std::vector<double>> dense_robustness_samples(const FormulaNode& formula,
                                                     const Trace& trace) {
  if (trace.empty()) return fail(EngineError::empty_trace());
  PwlSignal signal = TRY(dense_robustness(formula, trace.times, trace.signals));
  // The trace times ascend, so one forward cursor reads them all (offset 0: pwl_value_at).
  std::vector<double> values = pwl_shifted_values(signal, trace.times, 0.0);
  TRY_STATUS(poll_stop());
  return values;
}

std::vector<ViolationSpan> violation_intervals(std::span<const double> times,
                                               std::span<const double> values) {
  const std::size_t n = std::min(times.size(), values.size());
  std::vector<ViolationSpan> spans;
  bool open = false;
  std::size_t start = 0;
  for (std::size_t j = 0; j < n; ++j) {
    // NaN is not negative, so it closes a run.
    bool negative = values[j] < 0;
    if (negative && !open) {
      open = true;
      start = j;
    } else if (!negative && open) {
      open = false;
      // A span runs from the first to the last negative sample of a run. For values {1, -1, -2, 3,
      // -1} at times 0 to 4, the spans are (1, 2) and (4, 4).
      spans.push_back({times[start], times[j - 1]});
    }
  }
  if (open) spans.push_back({times[start], times[n - 1]});
  return spans;
}

}  // namespace tolvar
