/*
 * Evaluates the smooth robustness of a formula as one column of values per node, over the trace's
 * samples. SmoothEvaluator holds the times, signals, soft kind and temperature, and folds the
 * formula bottom-up through fold_distinct_post_order. node_signal computes each node's column from
 * its operands' columns, and a visitor, if given, is shown each column. Predicates compare term
 * columns sample by sample, negation and next rewrite their operand's column, windows, until and
 * since go to the smooth temporal routines, and and, or and implies combine sample by sample with
 * soft extrema. Each public function builds a fresh evaluator, and the value form reads the root's
 * first sample.
 */
#include "synthesis/smooth/smooth_robustness.hpp"

#include <array>
#include <limits>

#include "expr/expr_column.hpp"
#include "synthesis/smooth/smooth_temporal.hpp"
#include "synthesis/smooth/soft_extrema.hpp"
#include "util/stop_blocks.hpp"
#include "util/tree_walk.hpp"

namespace tolvar {

namespace {

using Column = std::vector<double>;

class SmoothEvaluator {
 public:
  SmoothEvaluator(std::span<const double> times, const SignalMap& signals, SoftKind kind,
                  double temperature)
      : times_(times), signals_(signals), kind_(kind), temperature_(temperature) {}

  // Each distinct node once, operands first, left before right, so that the first error in
  // evaluation order wins. The walk does not descend into `P`, which is refused where it stands.
  // Over a long trace a node cut short by a request to stop goes no further.
  Result<Column> eval(const FormulaNode& root, const SmoothSignalVisitor* visit) {
    // Returning an empty pair for P keeps the walk from evaluating its operands; the node itself
    // then fails in node_signal.
    auto operands = [](const FormulaNode& f) {
      if (f.kind == FormulaKind::Probabilistic) return std::array<const FormulaNode*, 2>{};
      return formula_operands(f);
    };
    // Stop requests are polled only when the trace has at least kItemsBetweenStopAsks samples, so
    // short traces skip polling altogether.
    const bool long_trace = times_.size() >= kItemsBetweenStopAsks;
    return fold_distinct_post_order<Column>(
        root, operands,
        [&](const FormulaNode& f, std::span<OperandValue<Column>> values) -> Result<Column> {
          Column signal = TRY(node_signal(f, values));
          // A stop request becomes this node's error after its column is computed, so the visitor
          // does not see that column.
          if (long_trace) TRY_STATUS(poll_stop());
          if (visit) (*visit)(f, signal);
          return signal;
        });
  }

 private:
  // The node's signal from its operands' signals (taken over where no other parent reads them).
  Result<Column> node_signal(const FormulaNode& f, std::span<OperandValue<Column>> operands) const {
    switch (f.kind) {
      case FormulaKind::Predicate:
        return predicate(f.predicate);
      case FormulaKind::Probabilistic:
        return fail(EngineError::probabilistic_operator());
      case FormulaKind::Not: {
        Column v = operands[0].take();
        for (double& x : v) x = -x;
        return v;
      }
      case FormulaKind::Next: {
        Column v = operands[0].take();
        next(v);
        return v;
      }
      case FormulaKind::Always:
      case FormulaKind::Eventually:
      case FormulaKind::Historically:
      case FormulaKind::Once:
        // Windows only read their operand, so it is passed by reference rather than taken.
        return window(f, operands[0].value);
      case FormulaKind::And:
      case FormulaKind::Or:
      case FormulaKind::Implies:
      case FormulaKind::Until:
      case FormulaKind::Since:
        // The left operand is passed whole, so binary can take it for the pointwise connectives
        // but only read it for until and since.
        return binary(f, operands[0], operands[1].value);
    }
    // Reached only for a kind that none of the cases names; it yields an empty column.
    return Column();
  }

  Result<Column> predicate(const Predicate& p) const {
    const std::size_t n = times_.size();
    ColumnArena arena;
    ColumnView l, r;
    // Both sides become columns of n values backed by the arena, which stays alive until
    // combine_columns has read l and r.
    TRY_STATUS(evaluate_term_columns(*p.lhs, *p.rhs, signals_, n, arena, l, r));
    Column out(n);
    combine_columns(l, r, n, out.data(),
                    [op = p.op](double a, double b) { return comparison_robustness(op, a, b); });
    return out;
  }

  // The last sample has no next one: -inf.
  static void next(Column& v) {
    if (v.empty()) return;
    // For example, [1, 2, 3] becomes [2, 3, -inf].
    std::copy(v.begin() + 1, v.end(), v.begin());
    v.back() = -std::numeric_limits<double>::infinity();
  }

  Column window(const FormulaNode& f, const Column& v) const {
    Column out(v.size());
    smooth_window(v, times_, smooth_window_of(f.kind, f.interval), kind_, temperature_, out);
    return out;
  }

  Column binary(const FormulaNode& f, OperandValue<Column>& left, const Column& r) const {
    const std::size_t n = r.size();
    // Until and since read the left signal across many samples, so they only read it and write a
    // fresh column.
    if (f.kind == FormulaKind::Until || f.kind == FormulaKind::Since) {
      Column out(n);
      if (f.kind == FormulaKind::Until)
        smooth_until(left.value, r, times_, f.interval, kind_, temperature_, out);
      else
        smooth_since(left.value, r, times_, f.interval, kind_, temperature_, out);
      return out;
    }
    // And, or and implies work sample by sample, so the left column is reused to hold the result.
    Column l = left.take();
    for (std::size_t i = 0; i < n; ++i) {
      if (f.kind == FormulaKind::And)
        l[i] = soft_min_pair(l[i], r[i], kind_, temperature_);
      else if (f.kind == FormulaKind::Or)
        l[i] = soft_max_pair(l[i], r[i], kind_, temperature_);
      else
        l[i] = soft_implies_pair(l[i], r[i], kind_, temperature_);
    }
    return l;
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
  // The null visitor means no node's column is reported.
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
  // Checked first, because values[0] below needs at least one sample.
  if (trace.empty()) return fail(EngineError::empty_trace());
  std::vector<double> values =
      TRY(smooth_robustness_signal(formula, trace.times, trace.signals, kind, temperature));
  return values[0];
}

}  // namespace tolvar
