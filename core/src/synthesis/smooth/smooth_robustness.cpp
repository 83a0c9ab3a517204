#include "synthesis/smooth/smooth_robustness.hpp"

#include <array>
#include <limits>

#include "expr/expr_column.hpp"
#include "synthesis/smooth/smooth_temporal.hpp"
#include "synthesis/smooth/soft_extrema.hpp"
#include "util/tree_walk.hpp"

namespace tolvar {

namespace {

using Column = std::vector<double>;

class SmoothEvaluator {
 public:
  SmoothEvaluator(std::span<const double> times, const SignalMap& signals, SoftKind kind,
                  double temperature)
      : times_(times), signals_(signals), kind_(kind), temperature_(temperature) {}

  // The walk does not descend into `P`, which is refused where it stands, after every operand
  // before it in evaluation order.
  Result<Column> eval(const FormulaNode& root, const SmoothSignalVisitor* visit) {
    std::vector<Column> values;
    auto operands = [](const FormulaNode& f) {
      if (f.kind == FormulaKind::Probabilistic) return std::array<const FormulaNode*, 2>{};
      return formula_operands(f);
    };
    TRY_STATUS(walk_post_order(root, operands, [&](const FormulaNode& f) -> Status {
      TRY_STATUS(leave(f, values));
      if (visit) (*visit)(f, values.back());
      return {};
    }));
    return std::move(values.back());
  }

 private:
  // Replaces the operands' signals at the top of `values` by the node's signal.
  Status leave(const FormulaNode& f, std::vector<Column>& values) const {
    switch (f.kind) {
      case FormulaKind::Predicate:
        values.push_back(TRY(predicate(f.predicate)));
        return {};
      case FormulaKind::Probabilistic:
        return fail(EngineError::probabilistic_operator());
      case FormulaKind::Not:
        for (double& x : values.back()) x = -x;
        return {};
      case FormulaKind::Next:
        next(values.back());
        return {};
      case FormulaKind::Always:
      case FormulaKind::Eventually:
      case FormulaKind::Historically:
      case FormulaKind::Once:
        window(f, values.back());
        return {};
      case FormulaKind::And:
      case FormulaKind::Or:
      case FormulaKind::Implies:
      case FormulaKind::Until:
      case FormulaKind::Since: {
        Column right = std::move(values.back());
        values.pop_back();
        binary(f, values.back(), right);
        return {};
      }
    }
    return {};
  }

  Result<Column> predicate(const Predicate& p) const {
    const std::size_t n = times_.size();
    ColumnArena arena;
    ColumnView l, r;
    TRY_STATUS(evaluate_term_columns(*p.lhs, *p.rhs, signals_, n, arena, l, r));
    Column out(n);
    combine_columns(l, r, n, out.data(),
                    [op = p.op](double a, double b) { return comparison_robustness(op, a, b); });
    return out;
  }

  // The last sample has no next one: -inf.
  static void next(Column& v) {
    if (v.empty()) return;
    std::copy(v.begin() + 1, v.end(), v.begin());
    v.back() = -std::numeric_limits<double>::infinity();
  }

  void window(const FormulaNode& f, Column& v) const {
    Column out(v.size());
    smooth_window(v, times_, smooth_window_of(f.kind, f.interval), kind_, temperature_, out);
    v.swap(out);
  }

  // The signal of a binary node, written into `l`.
  void binary(const FormulaNode& f, Column& l, const Column& r) const {
    const std::size_t n = l.size();
    if (f.kind == FormulaKind::Until || f.kind == FormulaKind::Since) {
      Column out(n);
      if (f.kind == FormulaKind::Until)
        smooth_until(l, r, times_, f.interval, kind_, temperature_, out);
      else
        smooth_since(l, r, times_, f.interval, kind_, temperature_, out);
      l.swap(out);
      return;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (f.kind == FormulaKind::And)
        l[i] = soft_min_pair(l[i], r[i], kind_, temperature_);
      else if (f.kind == FormulaKind::Or)
        l[i] = soft_max_pair(l[i], r[i], kind_, temperature_);
      else
        l[i] = soft_implies_pair(l[i], r[i], kind_, temperature_);
    }
  }

  std::span<const double> times_;
  const SignalMap& signals_;
  SoftKind kind_;
  double temperature_;
};

}  // namespace

Result<std::vector<double>> smooth_robustness_signal(const FormulaNode& formula,
                                                     std::span<const double> times,
                                                     const SignalMap& signals, SoftKind kind,
                                                     double temperature) {
  return SmoothEvaluator(times, signals, kind, temperature).eval(formula, nullptr);
}

Result<std::vector<double>> smooth_robustness_signal(const FormulaNode& formula,
                                                     std::span<const double> times,
                                                     const SignalMap& signals, SoftKind kind,
                                                     double temperature,
                                                     const SmoothSignalVisitor& visit) {
  return SmoothEvaluator(times, signals, kind, temperature).eval(formula, &visit);
}

Result<double> smooth_robustness_value(const FormulaNode& formula, const Trace& trace,
                                       SoftKind kind, double temperature) {
  if (trace.empty()) return fail(EngineError::empty_trace());
  std::vector<double> values =
      TRY(smooth_robustness_signal(formula, trace.times, trace.signals, kind, temperature));
  return values[0];
}

}  // namespace tolvar
