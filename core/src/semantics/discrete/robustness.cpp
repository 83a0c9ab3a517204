#include "semantics/discrete/robustness.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "expr/expr_column.hpp"
#include "semantics/discrete/until_since.hpp"
#include "semantics/discrete/window.hpp"
#include "util/limits.hpp"
#include "util/stop_blocks.hpp"
#include "util/tree_walk.hpp"

namespace tolvar {

namespace {

using Column = std::vector<double>;

// The comparison's robustness for every sample, written inline so the loop has no call in it.
void predicate_column(Comparison op, ColumnView l, ColumnView r, std::size_t m, double* out) {
  switch (op) {
    case Comparison::Less:
    case Comparison::LessEqual:
      return combine_columns(l, r, m, out, [](double a, double b) { return b - a; });
    case Comparison::Greater:
    case Comparison::GreaterEqual:
      return combine_columns(l, r, m, out, [](double a, double b) { return a - b; });
    case Comparison::Equal:
      return combine_columns(l, r, m, out, [](double a, double b) { return -std::fabs(a - b); });
    case Comparison::NotEqual:
      return combine_columns(l, r, m, out, [](double a, double b) { return std::fabs(a - b); });
  }
}

// The walk stops at the probabilistic operator and reports it there.
std::array<const FormulaNode*, 2> discrete_operands(const FormulaNode& f) {
  if (f.kind == FormulaKind::Probabilistic) return {};
  return formula_operands(f);
}

class DiscreteEvaluator {
 public:
  DiscreteEvaluator(std::span<const double> times, const SignalMap& signals)
      : times_(times), signals_(signals) {}

  // Left operand before right, so that the first error in evaluation order wins. A long trace
  // asks between nodes whether the call is to stop: a node is one pass over the trace.
  Result<Column> eval(const FormulaNode& root) {
    const bool long_trace = times_.size() >= kItemsBetweenStopAsks;
    return fold_distinct_post_order<Column>(
        root, discrete_operands,
        [&](const FormulaNode& f, std::span<OperandValue<Column>> operands) -> Result<Column> {
          if (long_trace) TRY_STATUS(poll_stop());
          if (f.kind == FormulaKind::Probabilistic)
            return fail(EngineError::probabilistic_operator());
          if (f.kind == FormulaKind::Predicate) return predicate(f.predicate);
          return combine(f, operands);
        });
  }

 private:
  // The node's column from its operands' columns, written over the left one's.
  Column combine(const FormulaNode& f, std::span<OperandValue<Column>> operands) {
    Column v = operands[0].take();
    if (is_binary_kind(f.kind)) {
      binary(f, v, operands[1]);
      return v;
    }
    const std::size_t m = times_.size();
    switch (f.kind) {
      case FormulaKind::Not:
        for (double& x : v) x = -x;
        break;
      case FormulaKind::Always:
      case FormulaKind::Historically:
        window(f, v, Extremum::Min);
        break;
      case FormulaKind::Eventually:
      case FormulaKind::Once:
        window(f, v, Extremum::Max);
        break;
      case FormulaKind::Next:
        if (m > 0) {
          std::copy(v.begin() + 1, v.end(), v.begin());
          v[m - 1] = -std::numeric_limits<double>::infinity();
        }
        break;
      case FormulaKind::Predicate:  // a leaf of the walk
      case FormulaKind::And:        // binary: taken above
      case FormulaKind::Or:
      case FormulaKind::Implies:
      case FormulaKind::Until:
      case FormulaKind::Since:
      case FormulaKind::Probabilistic:  // refused by the walk
        break;
    }
    return v;
  }

  // The column of a binary node, written into `l`.
  void binary(const FormulaNode& f, Column& l, OperandValue<Column>& right) {
    if (f.kind == FormulaKind::Until || f.kind == FormulaKind::Since) {
      Column r = right.take();
      if (f.kind == FormulaKind::Until)
        until_robustness(l, r, times_, f.interval, r);
      else
        since_robustness(l, r, times_, f.interval, r);
      l.swap(r);
      return;
    }
    connective(f, l, right.value);
  }

  Result<Column> predicate(const Predicate& p) {
    const std::size_t m = times_.size();
    ColumnArena arena;
    ColumnView l, r;
    TRY_STATUS(evaluate_term_columns(*p.lhs, *p.rhs, signals_, m, arena, l, r));
    Column out(m);
    predicate_column(p.op, l, r, m, out.data());
    return out;
  }

  static void connective(const FormulaNode& f, Column& l, const Column& r) {
    const std::size_t m = l.size();
    switch (f.kind) {
      case FormulaKind::And:
        for (std::size_t i = 0; i < m; ++i) l[i] = nan_ignoring_min(l[i], r[i]);
        break;
      case FormulaKind::Or:
        for (std::size_t i = 0; i < m; ++i) l[i] = nan_ignoring_max(l[i], r[i]);
        break;
      case FormulaKind::Implies:  // (not l) or r
        for (std::size_t i = 0; i < m; ++i) l[i] = nan_ignoring_max(-l[i], r[i]);
        break;
      case FormulaKind::Predicate:  // not connectives
      case FormulaKind::Not:
      case FormulaKind::Always:
      case FormulaKind::Eventually:
      case FormulaKind::Until:
      case FormulaKind::Next:
      case FormulaKind::Since:
      case FormulaKind::Historically:
      case FormulaKind::Once:
      case FormulaKind::Probabilistic:
        break;
    }
  }

  void window(const FormulaNode& f, Column& v, Extremum mode) {
    window_extremum(v, times_, window_offsets(f.kind, f.interval), mode, scratch_);
  }

  std::span<const double> times_;
  const SignalMap& signals_;
  WindowScratch scratch_;
};

// The last index j with t_j <= (t_i + hi) + slack, the last sample the window of sample i reaches,
// or 0 when even t_0 lies beyond it.
std::size_t window_end(const FormulaNode& f, std::size_t i, std::span<const double> t) {
  const double hi = window_offsets(f.kind, f.interval).hi;
  if (std::isinf(hi)) return t.size() - 1;
  const double bound = (t[i] + hi) + limits::kTimeSlack;
  std::size_t count = std::upper_bound(t.begin(), t.end(), bound) - t.begin();
  return count == 0 ? 0 : count - 1;
}

}  // namespace

Result<std::vector<double>> evaluate_discrete(const FormulaNode& formula,
                                              std::span<const double> times,
                                              const SignalMap& signals) {
  DiscreteEvaluator evaluator(times, signals);
  return evaluator.eval(formula);
}

// Every node asks its operands about the samples it reads and the answer is the largest index any
// of them reads. What a node reads only grows with the sample it is asked about, so each distinct
// node is answered once, for the latest sample any of its parents asks: parents before their
// operands, the reverse of the post-order.
std::size_t required_horizon(const FormulaNode& root, std::size_t sample,
                             std::span<const double> t) {
  const std::size_t n = t.size();
  DistinctPostOrder<FormulaNode> order;
  std::vector<const FormulaNode*> nodes;
  order.walk(root, discrete_operands, [&](const FormulaNode& f) { nodes.push_back(&f); });
  std::vector<std::size_t> asked(nodes.size(), 0);
  asked.back() = sample;
  auto ask = [&](const Formula& operand, std::size_t i) {
    std::size_t& latest = asked[order.position(operand.get())];
    latest = std::max(latest, i);
  };
  std::size_t horizon = 0;
  for (std::size_t k = nodes.size(); k-- > 0;) {
    const FormulaNode& f = *nodes[k];
    const std::size_t i = asked[k];
    switch (f.kind) {
      case FormulaKind::Predicate:
        horizon = std::max(horizon, i);
        break;
      case FormulaKind::Not:
        ask(f.left, i);
        break;
      case FormulaKind::And:
      case FormulaKind::Or:
      case FormulaKind::Implies:
      case FormulaKind::Since:
        ask(f.left, i);
        ask(f.right, i);
        break;
      case FormulaKind::Always:
      case FormulaKind::Eventually:
        horizon = std::max(horizon, i);
        ask(f.left, window_end(f, i, t));
        break;
      // A past window ends at (t_i - a) + slack, which reaches samples less than the slack ahead.
      case FormulaKind::Historically:
      case FormulaKind::Once:
        ask(f.left, std::max(i, window_end(f, i, t)));
        break;
      case FormulaKind::Until: {
        const std::size_t e = window_end(f, i, t);
        horizon = std::max(horizon, i);
        ask(f.left, e);
        ask(f.right, e);
        break;
      }
      case FormulaKind::Next:
        ask(f.left, std::min(i + 1, n - 1));
        break;
      case FormulaKind::Probabilistic:
        horizon = std::max(horizon, n - 1);
        break;
    }
  }
  return horizon;
}

Result<double> discrete_robustness(const FormulaNode& formula, const Trace& trace) {
  if (trace.empty()) return fail(EngineError::empty_trace());
  std::size_t k = required_horizon(formula, 0, trace.times);
  std::span<const double> prefix(trace.times.data(), k + 1);
  std::vector<double> values = TRY(evaluate_discrete(formula, prefix, trace.signals));
  return values[0];
}

}  // namespace tolvar
