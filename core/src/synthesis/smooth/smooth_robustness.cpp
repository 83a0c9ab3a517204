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
      if (f.kind == FormulaKind::Probabilistic) return fail(EngineError::probabilistic_operator());
      if (f.kind == FormulaKind::Predicate)
        values.push_back(TRY(predicate(f.predicate)));
      else
        combine(f, values);
      if (visit) (*visit)(f, values.back());
      return {};
    }));
    return std::move(values.back());
  }

 private:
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

  // Replaces the operands' signals at the top of `values` by the node's signal.
  void combine(const FormulaNode& f, std::vector<Column>& values) const {
    if (is_binary_kind(f.kind)) {
      Column right = std::move(values.back());
      values.pop_back();
      binary(f, values.back(), right);
      return;
    }
    Column& v = values.back();
    switch (f.kind) {
      case FormulaKind::Not:
        for (double& x : v) x = -x;
        break;
      case FormulaKind::Next:
        if (!v.empty()) {
          std::copy(v.begin() + 1, v.end(), v.begin());
          v.back() = -std::numeric_limits<double>::infinity();
        }
        break;
      default: {  // the windows
        Column out(v.size());
        smooth_window(v, times_, smooth_window_of(f.kind, f.interval), kind_, temperature_, out);
        v.swap(out);
      }
    }
  }

  // The signal of a binary node, written into `l`.
  void binary(const FormulaNode& f, Column& l, const Column& r) const {
    const std::size_t n = l.size();
    switch (f.kind) {
      case FormulaKind::And:
        for (std::size_t i = 0; i < n; ++i) l[i] = soft_min_pair(l[i], r[i], kind_, temperature_);
        return;
      case FormulaKind::Or:
        for (std::size_t i = 0; i < n; ++i) l[i] = soft_max_pair(l[i], r[i], kind_, temperature_);
        return;
      case FormulaKind::Implies:
        for (std::size_t i = 0; i < n; ++i)
          l[i] = soft_implies_pair(l[i], r[i], kind_, temperature_);
        return;
      default: {  // until and since
        Column out(n);
        if (f.kind == FormulaKind::Until)
          smooth_until(l, r, times_, f.interval, kind_, temperature_, out);
        else
          smooth_since(l, r, times_, f.interval, kind_, temperature_, out);
        l.swap(out);
      }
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
