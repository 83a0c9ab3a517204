/*
 * Computes discrete-time robustness by evaluating a formula into one column per subformula, with
 * one value per sample time. Predicates come from their two terms, connectives combine columns
 * pointwise, and temporal operators run window and until/since helpers over their operands'
 * columns. required_horizon walks the formula to find the last sample that the value at a given
 * sample can read. discrete_robustness uses it to evaluate only that prefix of the trace and
 * returns the value at the first sample.
 */
#include "semantics/discrete.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "expr/expr_column.hpp"
#include "semantics/until_since.hpp"
#include "semantics/window.hpp"
#include "util/limits.hpp"

namespace tolvar {

namespace {

using Column = std::vector<double>;

// The comparison's robustness for every sample, written inline so the loop has no call in it.
void predicate_column(Comparison op, ColumnView l, ColumnView r, std::size_t m, double* out) {
  // Robustness is positive when the comparison holds: for Less with a = 2 and b = 5 it is 5 - 2 =
  // 3. Equal scores at most 0, reaching 0 only when the terms match.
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

// Sample by sample, left term before right: finds the first term error in evaluation order.
[[gnu::noinline]] Status predicate_by_sample(const Predicate& p, const SignalMap& signals,
                                             std::size_t m, double* out) {
  // Runs only when column evaluation failed; TRY returns at the first term error, so samples after
  // it are left unwritten.
  for (std::size_t i = 0; i < m; ++i) {
    double l = TRY(evaluate_expr(*p.lhs, signals, i));
    double r = TRY(evaluate_expr(*p.rhs, signals, i));
    out[i] = comparison_robustness(p.op, l, r);
  }
  return {};
}

class DiscreteEvaluator {
 public:
  DiscreteEvaluator(std::span<const double> times, const SignalMap& signals)
      : times_(times), signals_(signals) {}

  Result<Column> eval(const FormulaNode& f) {
    const std::size_t m = times_.size();
    switch (f.kind) {
      case FormulaKind::Predicate:
        return predicate(f.predicate);
      case FormulaKind::Not: {
        Column v = TRY(eval(*f.left));
        // Negation flips the sign, so NaN stays NaN and infinities swap.
        for (double& x : v) x = -x;
        return v;
      }
      case FormulaKind::And:
      case FormulaKind::Or:
      case FormulaKind::Implies:
        return connective(f);
      case FormulaKind::Always:
      case FormulaKind::Historically:
        return window(f, Extremum::Min);
      case FormulaKind::Eventually:
      case FormulaKind::Once:
        return window(f, Extremum::Max);
      case FormulaKind::Next: {
        Column v = TRY(eval(*f.left));
        // Each value moves one sample earlier; the last sample has no successor and gets -inf, and
        // an empty column is left untouched.
        if (m > 0) {
          std::copy(v.begin() + 1, v.end(), v.begin());
          v[m - 1] = -std::numeric_limits<double>::infinity();
        }
        return v;
      }
      case FormulaKind::Until:
      case FormulaKind::Since: {
        Column phi = TRY(eval(*f.left));
        Column psi = TRY(eval(*f.right));
        // The result is written back into psi, which is returned as the operator's column.
        if (f.kind == FormulaKind::Until)
          until_robustness(phi, psi, times_, f.interval, psi);
        else
          since_robustness(phi, psi, times_, f.interval, psi);
        return psi;
      }
      case FormulaKind::Probabilistic:
        // Probabilistic operators have no discrete robustness here and report an error.
        return fail(EngineError::probabilistic_operator());
    }
    return fail(EngineError::probabilistic_operator());
  }

 private:
  Result<Column> predicate(const Predicate& p) {
    const std::size_t m = times_.size();
    Column out(m);
    ColumnArena arena;
    ColumnView l, r;
    // Both terms are tried as whole columns first; if either cannot be, the whole predicate is
    // redone sample by sample, which fills out or reports the first term error.
    if (evaluate_expr_column(*p.lhs, signals_, m, arena, l) &&
        evaluate_expr_column(*p.rhs, signals_, m, arena, r)) {
      predicate_column(p.op, l, r, m, out.data());
      return out;
    }
    TRY_STATUS(predicate_by_sample(p, signals_, m, out.data()));
    return out;
  }

  // NaN-ignoring minimum and maximum; on a tie the left value stays.
  Result<Column> connective(const FormulaNode& f) {
    Column l = TRY(eval(*f.left));
    Column r = TRY(eval(*f.right));
    const std::size_t m = l.size();
    switch (f.kind) {
      case FormulaKind::And:
        // A NaN on the left is replaced by r, while a NaN on the right fails the comparison and
        // leaves l, so the result is NaN only when both are.
        for (std::size_t i = 0; i < m; ++i)
          if (std::isnan(l[i]) || r[i] < l[i]) l[i] = r[i];
        break;
      case FormulaKind::Or:
        for (std::size_t i = 0; i < m; ++i)
          if (std::isnan(l[i]) || r[i] > l[i]) l[i] = r[i];
        break;
      default:  // Implies: (not l) or r
        for (std::size_t i = 0; i < m; ++i) {
          // Example: l = 2, r = -1 gives u = -2; r > u, so the result is -1.
          double u = -l[i];
          l[i] = std::isnan(u) || r[i] > u ? r[i] : u;
        }
        break;
    }
    return l;
  }

  Result<Column> window(const FormulaNode& f, Extremum mode) {
    Column v = TRY(eval(*f.left));
    // scratch_ is shared by every window in the formula, so its buffers carry over between
    // subformulas.
    window_extremum(v, times_, window_offsets(f.kind, f.interval), mode, scratch_);
    return v;
  }

  std::span<const double> times_;
  const SignalMap& signals_;
  WindowScratch scratch_;
};

// The last index j with t_j <= (t_i + hi) + slack, the last sample the window of sample i reaches,
// or 0 when even t_0 lies beyond it.
std::size_t window_end(const FormulaNode& f, std::size_t i, std::span<const double> t) {
  const double hi = window_offsets(f.kind, f.interval).hi;
  // An unbounded window reaches the last sample.
  if (std::isinf(hi)) return t.size() - 1;
  const double bound = (t[i] + hi) + limits::kTimeSlack;
  // Example: times {0, 1, 2, 3}, i = 0, hi = 1.5: upper_bound counts 2 samples, so the window ends
  // at index 1.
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

// discrete_robustness checks that the trace is non-empty before calling this, since Next and
// Probabilistic use n - 1.
std::size_t required_horizon(const FormulaNode& f, std::size_t i, std::span<const double> t) {
  const std::size_t n = t.size();
  switch (f.kind) {
    case FormulaKind::Predicate:
      return i;
    case FormulaKind::Not:
      return required_horizon(*f.left, i, t);
    case FormulaKind::And:
    case FormulaKind::Or:
    case FormulaKind::Implies:
    case FormulaKind::Since:
      // Since looks only backward, so it needs its operands no further than their own horizons at
      // i.
      return std::max(required_horizon(*f.left, i, t), required_horizon(*f.right, i, t));
    case FormulaKind::Always:
    case FormulaKind::Eventually:
      // The operand must be known up to the window's last sample, and never less far than sample i
      // itself.
      return std::max(i, required_horizon(*f.left, window_end(f, i, t), t));
    // A past window ends at (t_i - a) + slack, which reaches samples less than the slack ahead.
    case FormulaKind::Historically:
    case FormulaKind::Once:
      return required_horizon(*f.left, std::max(i, window_end(f, i, t)), t);
    case FormulaKind::Until: {
      std::size_t e = window_end(f, i, t);
      return std::max({i, required_horizon(*f.left, e, t), required_horizon(*f.right, e, t)});
    }
    case FormulaKind::Next:
      // Next reads sample i + 1, clamped to the last sample.
      return required_horizon(*f.left, std::min(i + 1, n - 1), t);
    case FormulaKind::Probabilistic:
      return n - 1;
  }
  return n - 1;
}

Result<double> discrete_robustness(const FormulaNode& formula, const Trace& trace) {
  if (trace.empty()) return fail(EngineError::empty_trace());
  std::size_t k = required_horizon(formula, 0, trace.times);
  // Only the first k + 1 samples are evaluated; the signals are passed whole, while column lengths
  // follow the prefix.
  std::span<const double> prefix(trace.times.data(), k + 1);
  std::vector<double> values = TRY(evaluate_discrete(formula, prefix, trace.signals));
  return values[0];
}

}  // namespace tolvar
