#include "semantics/discrete/robustness.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "expr/expr_column.hpp"
#include "semantics/discrete/until_since.hpp"
#include "semantics/discrete/window.hpp"
#include "util/limits.hpp"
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

class DiscreteEvaluator {
 public:
  DiscreteEvaluator(std::span<const double> times, const SignalMap& signals)
      : times_(times), signals_(signals) {}

  // Left operand before right, so that the first error in evaluation order wins. The walk
  // stops at the probabilistic operator and reports it there.
  Result<Column> eval(const FormulaNode& root) {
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
      return {};
    }));
    return std::move(values.back());
  }

 private:
  // Replaces the operands' columns at the top of `values` by the node's column.
  void combine(const FormulaNode& f, std::vector<Column>& values) {
    if (is_binary_kind(f.kind)) {
      Column right = std::move(values.back());
      values.pop_back();
      binary(f, values.back(), right);
      return;
    }
    Column& v = values.back();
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
  }

  // The column of a binary node, written into `l`.
  void binary(const FormulaNode& f, Column& l, Column& r) {
    if (f.kind == FormulaKind::Until || f.kind == FormulaKind::Since) {
      if (f.kind == FormulaKind::Until)
        until_robustness(l, r, times_, f.interval, r);
      else
        since_robustness(l, r, times_, f.interval, r);
      l.swap(r);
      return;
    }
    connective(f, l, r);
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
// of them reads, so the nodes can be visited in any order: an explicit stack keeps deep trees off
// the call stack.
std::size_t required_horizon(const FormulaNode& root, std::size_t sample,
                             std::span<const double> t) {
  const std::size_t n = t.size();
  struct Visit {
    const FormulaNode* node;
    std::size_t i;
  };
  std::vector<Visit> todo{{&root, sample}};
  std::size_t horizon = 0;
  while (!todo.empty()) {
    const auto [node, i] = todo.back();
    todo.pop_back();
    const FormulaNode& f = *node;
    switch (f.kind) {
      case FormulaKind::Predicate:
        horizon = std::max(horizon, i);
        break;
      case FormulaKind::Not:
        todo.push_back({f.left.get(), i});
        break;
      case FormulaKind::And:
      case FormulaKind::Or:
      case FormulaKind::Implies:
      case FormulaKind::Since:
        todo.push_back({f.left.get(), i});
        todo.push_back({f.right.get(), i});
        break;
      case FormulaKind::Always:
      case FormulaKind::Eventually:
        horizon = std::max(horizon, i);
        todo.push_back({f.left.get(), window_end(f, i, t)});
        break;
      // A past window ends at (t_i - a) + slack, which reaches samples less than the slack ahead.
      case FormulaKind::Historically:
      case FormulaKind::Once:
        todo.push_back({f.left.get(), std::max(i, window_end(f, i, t))});
        break;
      case FormulaKind::Until: {
        const std::size_t e = window_end(f, i, t);
        horizon = std::max(horizon, i);
        todo.push_back({f.left.get(), e});
        todo.push_back({f.right.get(), e});
        break;
      }
      case FormulaKind::Next:
        todo.push_back({f.left.get(), std::min(i + 1, n - 1)});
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
