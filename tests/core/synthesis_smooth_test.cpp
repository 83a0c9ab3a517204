/*
 * Checks smooth robustness bit for bit against a Reference that evaluates each operator's
 * definition directly, recursing into operands and scanning every sample for windows, over random
 * formulas, traces, soft kinds and temperatures. It then checks that LogSumExp robustness
 * approaches the discrete robustness as the temperature grows. It pins edge cases: single samples,
 * empty windows, until past the end and the time slack. It checks that both soft kinds give the
 * same error messages in left-to-right order, and that the deepest allowed trees evaluate on a
 * worker thread's stack.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "semantics/discrete/robustness.hpp"
#include "synthesis/autodiff/smooth_gradient.hpp"
#include "synthesis/smooth/smooth_robustness.hpp"
#include "synthesis/smooth/soft_extrema.hpp"
#include "synthesis_fixtures.hpp"
#include "util/limits.hpp"
#include "worker_stack.hpp"

namespace tolvar {
namespace {

using namespace testing;
using K = FormulaKind;

constexpr SoftKind kLse = SoftKind::LogSumExp;
constexpr SoftKind kMean = SoftKind::ArithmeticGeometricMean;

// Defaults to LogSumExp at temperature 10 and unwraps the result, so it is meant only for formulas
// that evaluate.
Signal smooth(const Formula& f, const Trace& trace, SoftKind kind = kLse, double k = 10) {
  return smooth_robustness_signal(*f, trace.times, trace.signals, kind, k).value();
}

// ---------------------------------------------------------------------------------------------
// The definitions evaluated directly: operands recursively, windows by scanning every sample.

struct Reference {
  // Held by reference, so a Reference must not outlive its trace; the tests build it as a
  // temporary.
  const Trace& trace;
  SoftKind kind;
  double k;

  std::size_t n() const { return trace.length(); }
  double t(std::size_t i) const { return trace.times[i]; }

  // Returns one value per sample, computed bottom-up from the operands' full signals.
  Signal eval(const FormulaNode& f) const {
    Signal out(n());
    switch (f.kind) {
      case K::Predicate:
        for (std::size_t i = 0; i < n(); ++i)
          out[i] = comparison_robustness(f.predicate.op,
                                         evaluate_expr(*f.predicate.lhs, trace.signals, i).value(),
                                         evaluate_expr(*f.predicate.rhs, trace.signals, i).value());
        return out;
      case K::Not: {
        const Signal v = eval(*f.left);
        for (std::size_t i = 0; i < n(); ++i) out[i] = -v[i];
        return out;
      }
      case K::And:
      case K::Or:
      case K::Implies: {
        const Signal l = eval(*f.left), r = eval(*f.right);
        for (std::size_t i = 0; i < n(); ++i)
          out[i] = f.kind == K::And  ? soft_min_pair(l[i], r[i], kind, k)
                   : f.kind == K::Or ? soft_max_pair(l[i], r[i], kind, k)
                                     : soft_max_pair(-l[i], r[i], kind, k);
        return out;
      }
      case K::Next: {
        const Signal v = eval(*f.left);
        // The last sample has no successor and gets -inf.
        for (std::size_t i = 0; i < n(); ++i) out[i] = i + 1 < n() ? v[i + 1] : -kInf;
        return out;
      }
      case K::Always:
      case K::Eventually:
      case K::Historically:
      case K::Once: {
        const Signal v = eval(*f.left);
        // An unbounded interval reaches to +inf.
        const double upper = f.interval.upper ? *f.interval.upper : kInf;
        const bool past = f.kind == K::Historically || f.kind == K::Once;
        // Past operators mirror the window backwards: Once over [1, 2] at time 5 scans the samples
        // in [3, 4].
        const double lo = past ? -upper : f.interval.lower, hi = past ? -f.interval.lower : upper;
        const bool is_max = f.kind == K::Eventually || f.kind == K::Once;
        for (std::size_t i = 0; i < n(); ++i) {
          Signal window;
          for (std::size_t j = 0; j < n(); ++j)
            if (t(j) >= (t(i) + lo) - limits::kTimeSlack &&
                t(j) <= (t(i) + hi) + limits::kTimeSlack)
              window.push_back(v[j]);
          // An empty window gives -inf for the soft maximum and +inf for the soft minimum.
          out[i] = is_max ? soft_max_slice(window, kind, k) : soft_min_slice(window, kind, k);
        }
        return out;
      }
      case K::Until:
      case K::Since: {
        const Signal phi = eval(*f.left), psi = eval(*f.right);
        for (std::size_t i = 0; i < n(); ++i)
          out[i] = f.kind == K::Until ? until_at(phi, psi, f.interval, i)
                                      : since_at(phi, psi, f.interval, i);
        return out;
      }
      case K::Probabilistic:
        // The random formulas exclude this operator; reaching it fails the test.
        break;
    }
    ADD_FAILURE() << "unexpected operator";
    return out;
  }

  // The soft minimum of phi over the samples from `from` up to, not including, `to` (or down
  // to, not including, for since), folded one sample at a time.
  double prefix(const Signal& phi, std::size_t from, std::size_t to) const {
    // LogSumExp folds pairwise from +inf so the rounding matches a running minimum; the mean kind
    // takes the whole slice at once.
    if (kind == kLse) {
      double p = kInf;
      // The step direction follows from < to; when from equals to the prefix is empty and stays
      // +inf.
      for (std::size_t l = from; l != to; l = from < to ? l + 1 : l - 1)
        p = fold_soft_min(p, phi[l], k);
      return p;
    }
    Signal folded;
    for (std::size_t l = from; l != to; l = from < to ? l + 1 : l - 1) folded.push_back(phi[l]);
    return soft_min_slice(folded, kind, k);
  }

  double until_at(const Signal& phi, const Signal& psi, const Interval& iv, std::size_t j) const {
    const double a = iv.lower, b = iv.upper ? *iv.upper : kInf;
    // If the window opens after the last sample time (beyond 1e-12), until is -inf.
    if (t(j) + a > t(n() - 1) + 1e-12) return -kInf;
    Signal candidates;
    for (std::size_t l = j; l < n() && t(l) <= (b + t(j)) + 1e-12; ++l)
      if (t(l) >= (t(j) + a) - 1e-12)
        candidates.push_back(soft_min_pair(psi[l], prefix(phi, j, l), kind, k));
    return soft_max_slice(candidates, kind, k);
  }

  double since_at(const Signal& phi, const Signal& psi, const Interval& iv, std::size_t g) const {
    // An unbounded since reaches back to -inf; a bounded one starts 1e-12 before t(g) minus the
    // upper bound.
    const double a = iv.lower, start = iv.upper ? (t(g) - *iv.upper) - 1e-12 : -kInf;
    Signal candidates;
    // Counts l down from g to 0 and stops once a sample falls before the window start.
    for (std::size_t l = g + 1; l-- > 0 && t(l) >= start;)
      if (t(l) <= (t(g) - a) + 1e-12)
        candidates.push_back(soft_min_pair(psi[l], prefix(phi, g, l), kind, k));
    return soft_max_slice(candidates, kind, k);
  }
};

// Rounds cycle depth with round % 3 and kind with round % 2, so all six pairs of kind and
// temperature recur; same_bits rejects any change in the order of floating-point operations.
TEST(SmoothRobustness, MatchesDirectEvaluationOfTheDefinitions) {
  RandomSmoothCases random(20261215);
  const double temperatures[] = {0.5, 3, 50};
  for (int round = 0; round < 3000; ++round) {
    const Formula f = random.formula(1 + round % 3, true);
    const Trace trace = random.trace();
    const SoftKind kind = round % 2 ? kLse : kMean;
    const double k = temperatures[round % 3];
    const Signal expected = Reference{trace, kind, k}.eval(*f);
    const Signal got = smooth(f, trace, kind, k);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_TRUE(same_bits(got[i], expected[i]))
          << "round " << round << " sample " << i << ": " << got[i] << " vs " << expected[i];
  }
}

// The soft operators are within ln(m) / k of the exact ones and do not widen a difference, so
// the smooth robustness approaches the discrete one as the temperature grows. (Until and since
// bound their candidates with a slack of 1e-12, the discrete ones with 1e-9: the traces keep
// their samples further apart.)
TEST(SmoothRobustness, TendsToTheExactRobustness) {
  RandomSmoothCases random(7);
  for (int round = 0; round < 1000; ++round) {
    const Formula f = random.formula(1 + round % 3, true);
    const Trace trace = random.trace(9, true);
    const double exact = discrete_robustness(*f, trace).value();
    const double n = static_cast<double>(trace.length());
    for (double k : {1e2, 1e4, 1e6}) {
      const double got = smooth_robustness_value(*f, trace, kLse, k).value();
      // An infinite exact robustness must be matched exactly, not within the bound.
      if (std::isinf(exact)) {
        EXPECT_EQ(got, exact) << "round " << round;
      } else {
        // At most one error of ln(n + 1) / k per soft operation on the longest chain of them.
        const double bound = 3 * (n + 2) * std::log(n + 1) / k + 1e-12;
        EXPECT_NEAR(got, exact, bound) << "round " << round << " at temperature " << k;
      }
    }
  }
}

TEST(SmoothRobustness, EdgeCases) {
  const Trace one = trace_of({0}, {{"x", {2}}, {"y", {-1}}});
  const Trace four = trace_of({0, 1, 2, 3}, {{"x", {1, 3, -2, 5}}, {"y", {0, 0, 4, 1}}});
  const Trace close = trace_of({0, 1 - 0.5e-9, 3}, {{"x", {1, -1, -7}}});
  // Two equal values at temperature 10 give v ± ln(2) / 10.
  const double ln2 = std::log(2.0);
  const struct {
    Formula formula;
    const Trace& trace;
    double expected;
  } cases[] = {
      // One sample: no next sample, the window and until hold the sample itself.
      {unary(K::Next, gt("x", 0)), one, -kInf},
      {temporal(K::Always, iv(0), gt("x", 0)), one, 2},
      {temporal(K::Eventually, iv(0, 4), gt("x", 0)), one, 2},
      {temporal2(K::Until, iv(0), gt("x", 0), gt("y", 0)), one, -1},
      {temporal2(K::Since, iv(0), gt("x", 0), gt("y", 0)), one, -1},
      // Two equal operands: ln(2) / k away from them.
      {binary(K::And, gt("x", 0), gt("x", 0)), one, 2 - ln2 / 10},
      {binary(K::Or, gt("x", 0), gt("x", 0)), one, 2 + ln2 / 10},
      // Empty windows.
      {temporal(K::Always, iv(5, 10), gt("x", 0)), four, kInf},
      {temporal(K::Eventually, iv(5, 10), gt("x", 0)), four, -kInf},
      {temporal(K::Historically, iv(5, 10), gt("x", 0)), four, kInf},
      {temporal(K::Once, iv(5, 10), gt("x", 0)), four, -kInf},
      // Until past the end, and a lower bound that reaches the last time within 1e-12.
      {temporal2(K::Until, iv(3 + 2e-12), gt("x", 0), gt("y", 0)), four, -kInf},
      {temporal2(K::Until, iv(3 + 0.5e-12), gt("x", 0), gt("y", 0)), four,
       soft_min_pair(1, Reference{four, kLse, 10}.prefix({1, 3, -2, 5}, 0, 3), kLse, 10)},
      {temporal2(K::Since, iv(1), gt("x", 0), gt("y", 0)), one, -kInf},
      // A sample half the slack outside the nominal window is inside it.
      {temporal(K::Always, iv(0, 1), gt("x", 0)), close, soft_min_slice(Signal{1, -1}, kLse, 10)},
  };
  for (const auto& c : cases) {
    // Every case runs LogSumExp at temperature 10; same_bits also tells -inf from +inf exactly.
    SCOPED_TRACE(::testing::PrintToString(c.expected));
    EXPECT_TRUE(
        same_bits(smooth_robustness_value(*c.formula, c.trace, kLse, 10).value(), c.expected));
  }
}

TEST(SmoothRobustness, Errors) {
  const Trace trace = trace_of({0, 1}, {{"x", {1, 2}}, {"y", {1, 0}}});
  const Formula p =
      make_probabilistic(ProbabilityComparison::GreaterEqual, 0.5, gt("x", 0)).value();
  const Formula divides = pred(arith(BinaryOp::Div, var("x"), var("y")), Comparison::Less, num(1));
  const std::string unknown_w =
      "no value available for variable `w`; add a signal named `w` to the trace, or include it "
      "in the streaming update";
  const std::string probabilistic =
      "the probabilistic operator `P` needs statistical evaluation; deterministic robustness is "
      "undefined for it";
  const struct {
    Formula formula;
    std::string message;
  } cases[] = {
      {p, probabilistic},
      {binary(K::And, gt("x", 0), p), probabilistic},  // after the left operand was evaluated
      {binary(K::And, gt("w", 0), p), unknown_w},
      {binary(K::Or, p, gt("w", 0)), probabilistic},
      {divides, "division by zero while evaluating `x / y`"},
      {temporal(K::Always, iv(0), pred(call("hypot", {var("x")}), Comparison::Less, num(1))),
       "unknown function `hypot` applied to 1 argument(s); supported functions are abs, sqrt, "
       "exp, ln, log, sin, cos, tan, floor, ceil, min, max"},
  };
  // Each case must give the same message under both soft kinds. The errors follow left-to-right
  // evaluation: an unknown w on the left is reported before a probabilistic right operand, and a
  // probabilistic left operand before an unknown w on the right.
  for (const auto& c : cases)
    for (SoftKind kind : {kLse, kMean}) {
      auto got = smooth_robustness_value(*c.formula, trace, kind, 10);
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), c.message);
    }
  // An empty trace is refused rather than giving an empty signal.
  auto empty = smooth_robustness_value(*gt("x", 0), Trace{}, kLse, 10);
  EXPECT_EQ(empty.error().message(),
            "cannot evaluate robustness over an empty trace; add at least one timed sample first");
}

// Smooth robustness and its gradient walk the deepest trees the builders allow on the stack of
// a pool worker thread.
TEST(SmoothRobustness, DeepestTreesFitAWorkerStack) {
  // Runs on a stack the size of a pool worker's, so recursion deeper than that stack fails here.
  run_with_stack(kWorkerStackBytes, [] {
    const Trace trace = trace_of({0, 1, 2}, {{"x", {1, -2, 3}}, {"y", {0, 2, 1}}});
    // Two levels below the depth limit, the deepest these builders accept.
    const std::size_t levels = limits::kMaxTreeDepth - 2;
    Formula chain = gt("x", 0);
    // Cycles through Not, Always and Or so recursion passes through the unary, window and binary
    // paths.
    for (std::size_t i = 0; i < levels; ++i)
      chain = i % 3 == 0   ? unary(K::Not, chain)
              : i % 3 == 1 ? temporal(K::Always, iv(0, 1), chain)
                           : binary(K::Or, gt("y", 0), chain);
    EXPECT_TRUE(smooth_robustness_value(*chain, trace, kLse, 10).has_value());
    EXPECT_TRUE(smooth_value_and_gradient(*chain, trace, {}).has_value());

    Expr quotient = var("x");
    // Dividing by 1 keeps x, so at sample 0, where x = 1, the robustness of quotient < 4 is 3 and
    // its derivative with respect to x is -1.
    for (std::size_t i = 0; i < levels; ++i) quotient = arith(BinaryOp::Div, quotient, num(1));
    const Formula deep_term = pred(quotient, Comparison::Less, num(4));
    EXPECT_EQ(smooth_robustness_value(*deep_term, trace, kLse, 10), 3);
    EXPECT_EQ(smooth_value_and_gradient(*deep_term, trace, {})->gradients.at("x")[0], -1);
  });
}

}  // namespace
}  // namespace tolvar
