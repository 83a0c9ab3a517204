/*
 * Checks discrete-time robustness of temporal formulas: first-sample and every-sample values
 * worked out by hand, one-sample traces, the time slack, signed zeros, NaN, error messages and the
 * sample horizon a query needs. The second half evaluates each operator straight from its
 * definition in `reference` and compares it with `evaluate_discrete` and `discrete_robustness`.
 * Formulas and traces for that comparison come from the seeded `RandomFormulas` generator, and
 * `expect_direct_values` also checks prefixes of each trace. The last test builds the deepest
 * trees the builders accept and evaluates them on a worker-sized stack.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "formula/printer.hpp"
#include "semantics/discrete/robustness.hpp"
#include "semantics/formula_bank.hpp"
#include "util/limits.hpp"
#include "worker_stack.hpp"

namespace tolvar {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Small builders so each case reads like the formula it tests.
Expr var(const char* name) { return make_variable(name); }
Expr num(double v) { return make_literal(v); }
// Each builder unwraps its result with `.value()`, so every case in this file is expected to build
// without error.
Expr call(const char* name, std::vector<Expr> args) { return make_call(name, args).value(); }
Expr div(Expr a, Expr b) { return make_binary(BinaryOp::Div, a, b).value(); }
Formula pred(Expr l, Comparison op, Expr r) { return make_predicate(l, op, r).value(); }
Formula gt0(const char* name) { return pred(var(name), Comparison::Greater, num(0)); }
Formula unary(FormulaKind k, Formula f) { return make_unary(k, f).value(); }
Formula binary(FormulaKind k, Formula l, Formula r) { return make_binary(k, l, r).value(); }
// Leaving out the upper bound gives an unbounded interval, which `bound_of` below reads as
// +infinity.
Interval iv(double a, std::optional<double> b = std::nullopt) { return {a, b}; }
Formula temporal(FormulaKind k, Interval i, Formula f) { return make_temporal(k, i, f).value(); }
Formula temporal2(FormulaKind k, Interval i, Formula l, Formula r) {
  return make_temporal_binary(k, i, l, r).value();
}

Trace trace_of(std::vector<double> times, std::vector<NamedColumn> columns) {
  return build_trace(std::move(times), std::move(columns)).value();
}

// NaN counts as equal to NaN. Otherwise this is plain `==`, so 0 and -0 match; tests that care
// about the sign of a zero check `signbit` separately.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Pairs a formula with its expected robustness at the first sample.
struct FormulaValue {
  Formula formula;
  double expected;
};

// Times 0, 1, 2, 3 with x = 1, 3, -2, 5.
Trace four_samples() { return trace_of({0, 1, 2, 3}, {{"x", {1, 3, -2, 5}}}); }

// With x = 1, 3, -2, 5: always[1, 2] at time 0 reads samples 1 and 2, giving min(3, -2) = -2.
// eventually[0, 0.5] reads only sample 0, giving 1. The implication is max(-x0, x1) = max(-1, 3) =
// 3.
TEST(DiscreteRobustness, ValueAtFirstSample) {
  using K = FormulaKind;
  const FormulaValue cases[] = {
      {gt0("x"), 1},
      {temporal(K::Always, iv(0), gt0("x")), -2},
      {temporal(K::Eventually, iv(0), gt0("x")), 5},
      {temporal(K::Always, iv(0, 1), gt0("x")), 1},
      {temporal(K::Always, iv(1, 2), gt0("x")), -2},
      {temporal(K::Eventually, iv(0, 0.5), gt0("x")), 1},
      {temporal(K::Historically, iv(0), gt0("x")), 1},
      {unary(K::Next, gt0("x")), 3},
      {unary(K::Not, gt0("x")), -1},
      {binary(K::Implies, gt0("x"), unary(K::Next, gt0("x"))), 3},
  };
  Trace trace = four_samples();
  for (const auto& c : cases) EXPECT_EQ(discrete_robustness(*c.formula, trace), c.expected);
}

// A window with no samples gives +inf for a minimum and -inf for a maximum. For once[1, 2], sample
// 0 has no past samples (-inf), sample 2 sees samples 0 and 1 (max 3), and sample 3 sees samples 1
// and 2 (max(3, -2) = 3).
TEST(DiscreteRobustness, EverySample) {
  using K = FormulaKind;
  const struct {
    Formula formula;
    std::vector<double> expected;
  } cases[] = {
      {unary(K::Next, gt0("x")), {3, -2, 5, -kInf}},
      {temporal(K::Eventually, iv(1, 2), gt0("x")), {3, 5, 5, -kInf}},
      {temporal(K::Always, iv(1, 2), gt0("x")), {-2, -2, 5, kInf}},
      {temporal(K::Once, iv(1, 2), gt0("x")), {-kInf, 1, 3, 3}},
  };
  Trace trace = four_samples();
  for (const auto& c : cases)
    EXPECT_EQ(evaluate_discrete(*c.formula, trace.times, trace.signals), c.expected);
  // An empty time span yields an empty signal, not an error.
  EXPECT_EQ(evaluate_discrete(*gt0("x"), std::span<const double>(), trace.signals),
            std::vector<double>{});
}

// With one sample, every future window after time 0 is empty, so the results are the empty-max and
// empty-min values.
TEST(DiscreteRobustness, OneSampleTrace) {
  using K = FormulaKind;
  const FormulaValue cases[] = {
      {unary(K::Next, gt0("x")), -kInf},
      {temporal(K::Eventually, iv(1, 2), gt0("x")), -kInf},
      {temporal(K::Always, iv(1, 2), gt0("x")), kInf},
      {temporal2(K::Until, iv(1, 2), gt0("x"), gt0("y")), -kInf},
  };
  Trace trace = trace_of({0}, {{"x", {1}}, {"y", {1}}});
  for (const auto& c : cases) EXPECT_EQ(discrete_robustness(*c.formula, trace), c.expected);
}

TEST(DiscreteRobustness, WindowSlackKeepsRoundedNeighbour) {
  // 0.7 + 0.1 rounds to just below 0.8; the slack keeps sample 1 in the window.
  Trace trace = trace_of({0.7, 0.8}, {{"x", {1, -1}}});
  // The -1 can only come from sample 1, so the result would be 1 if the rounded window end dropped
  // that sample.
  EXPECT_EQ(discrete_robustness(*temporal(FormulaKind::Always, iv(0, 0.1), gt0("x")), trace), -1);
}

// In the held trace, until[0, inf) at sample 0 takes witness sample 2 (y = 4) with x over samples
// 0 and 1 at 1, so min(1, 4) = 1. The witnesses at samples 0 and 1 give y = -3. In the broken
// trace, x at sample 1 is -1, so the best is -1.
TEST(DiscreteRobustness, UntilAndSince) {
  using K = FormulaKind;
  auto until = [](Interval i) { return temporal2(K::Until, i, gt0("x"), gt0("y")); };
  Trace held = trace_of({0, 1, 2}, {{"x", {1, 1, -1}}, {"y", {-3, -3, 4}}});
  Trace broken = trace_of({0, 1, 2}, {{"x", {1, -1, -1}}, {"y", {-3, -3, 4}}});
  const struct {
    Formula formula;
    const Trace& trace;
    double expected;
  } cases[] = {
      {until(iv(0)), held, 1},     {until(iv(0, 5)), held, 1},
      {until(iv(0, 1)), held, -3}, {until(iv(0, 5)), broken, -1},
      {until(iv(1)), held, 1},     {temporal2(K::Since, iv(1, 2), gt0("x"), gt0("y")), held, -kInf},
  };
  for (const auto& c : cases) EXPECT_EQ(discrete_robustness(*c.formula, c.trace), c.expected);
  // Roles swapped: x is the witness and y must hold after it. At sample 2, witness sample 1 gives
  // min(y2 = 4, x1 = 1) = 1, which beats sample 2's own -1.
  auto since = temporal2(K::Since, iv(0), gt0("y"), gt0("x"));
  EXPECT_EQ(evaluate_discrete(*since, held.times, held.signals), (std::vector<double>{1, 1, 1}));
}

TEST(DiscreteRobustness, Errors) {
  using K = FormulaKind;
  // Divides by the literal zero, so the error shows at the first sample read.
  Formula divides = pred(div(var("x"), num(0)), Comparison::Greater, num(1));
  Formula probabilistic =
      make_probabilistic(ProbabilityComparison::GreaterEqual, 0.5, gt0("y")).value();
  Trace trace = trace_of({0, 1}, {{"x", {1, 2}}, {"y", {1, 0}}});
  const struct {
    Formula formula;
    const char* message;
  } cases[] = {
      {probabilistic,
       "the probabilistic operator `P` needs statistical evaluation; deterministic robustness is "
       "undefined for it"},
      {binary(K::And, divides, probabilistic), "division by zero while evaluating `x / 0`"},
      // P is refused where it stands; nothing inside its body is evaluated.
      {make_probabilistic(ProbabilityComparison::Less, 0.5, gt0("z")).value(),
       "the probabilistic operator `P` needs statistical evaluation; deterministic robustness is "
       "undefined for it"},
      // Sample by sample: the right term's missing variable at sample 0 comes before the
      // division by zero of the left term at sample 1.
      {pred(div(var("x"), var("y")), Comparison::Less, var("z")),
       "no value available for variable `z`; add a signal named `z` to the trace, or include it "
       "in the streaming update"},
      {binary(K::Or, gt0("w"), gt0("v")),
       "no value available for variable `w`; add a signal named `w` to the trace, or include it "
       "in the streaming update"},
      {pred(call("hypot", {var("z")}), Comparison::Less, num(1)),
       "unknown function `hypot` applied to 1 argument(s); supported functions are abs, sqrt, "
       "exp, ln, log, sin, cos, tan, floor, ceil, min, max"},
      {pred(call("min", {var("x")}), Comparison::Less, num(1)),
       "function `min` takes 2 argument(s) but got 1"},
  };
  // Both entry points must report the same first error, whether they read the whole trace or only
  // the samples the first value needs.
  for (const auto& c : cases) {
    auto all = evaluate_discrete(*c.formula, trace.times, trace.signals);
    ASSERT_FALSE(all.has_value());
    EXPECT_EQ(all.error().message(), c.message);
    auto first = discrete_robustness(*c.formula, trace);
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().message(), c.message);
  }
  // A trace with no samples has no first value, so this is an error rather than an infinity.
  auto empty = discrete_robustness(*gt0("x"), Trace{});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message(),
            "cannot evaluate robustness over an empty trace; add at least one timed sample first");
}

TEST(DiscreteRobustness, HorizonSparesSamplesBeyondIt) {
  // x / y divides by zero only at sample 3, which always[0, 1] at sample 0 never reads.
  Trace trace = trace_of({0, 1, 2, 3}, {{"x", {1, 2, 3, 4}}, {"y", {1, 1, 1, 0}}});
  Formula f = temporal(FormulaKind::Always, iv(0, 1),
                       pred(div(var("x"), var("y")), Comparison::Greater, num(0)));
  // Only samples 0 and 1 are read, giving min(1/1, 2/1) = 1.
  EXPECT_EQ(discrete_robustness(*f, trace), 1);
  // Evaluating every sample reaches the division by zero at sample 3.
  EXPECT_FALSE(evaluate_discrete(*f, trace.times, trace.signals).has_value());
}

// `required_horizon` gives the index of the last sample that the value at sample `at` reads,
// clamped to the trace. For example, eventually[1, 2.5] at sample 4 asks for times 5 to 6.5, and
// only sample 5 exists. Next of next at sample 4 would read sample 6, which clamps to 5.
TEST(DiscreteRobustness, RequiredHorizon) {
  using K = FormulaKind;
  const std::vector<double> t = {0, 1, 2, 3, 4, 5};
  const Formula shared = gt0("x");
  const struct {
    Formula formula;
    std::size_t at;
    std::size_t expected;
  } cases[] = {
      {gt0("x"), 2, 2},
      {temporal(K::Eventually, iv(1, 2), gt0("x")), 0, 2},
      {temporal(K::Eventually, iv(1, 2.5), gt0("x")), 4, 5},
      {temporal(K::Always, iv(0), gt0("x")), 0, 5},
      {temporal(K::Historically, iv(0, 3), gt0("x")), 1, 1},
      {unary(K::Next, unary(K::Next, gt0("x"))), 4, 5},
      {temporal2(K::Until, iv(0, 1), gt0("x"), unary(K::Next, gt0("y"))), 1, 3},
      {temporal2(K::Since, iv(0, 1), temporal(K::Eventually, iv(0, 1), gt0("x")), gt0("y")), 3, 4},
      {make_probabilistic(ProbabilityComparison::Greater, 0.5, gt0("x")).value(), 0, 5},
      // A shared operand answers the latest sample any of its parents reads.
      {binary(K::And, unary(K::Next, shared), temporal(K::Eventually, iv(0, 3), shared)), 0, 3},
      {binary(K::And, temporal(K::Eventually, iv(0, 3), shared), unary(K::Next, shared)), 0, 3},
  };
  // For the until case at sample 1, witnesses reach sample 2 and their `next` reads sample 3. For
  // the since case at sample 3, the left eventually[0, 1] reads sample 4. `P` reads the whole
  // trace.
  for (const auto& c : cases) EXPECT_EQ(required_horizon(*c.formula, c.at, t), c.expected);
  // A window that ends before the first time point clamps to sample 0.
  const std::vector<double> late = {10, 11};
  EXPECT_EQ(required_horizon(*temporal(K::Eventually, iv(0, 1), gt0("x")), 0, late), 1u);
  // A past window's slack reaches a sample closer than the slack ahead.
  const std::vector<double> close = {0, 1e-10, 1};
  EXPECT_EQ(required_horizon(*temporal(K::Once, iv(0), gt0("x")), 0, close), 1u);
}

// Equality that holds gives a negative zero and a holding inequality gives a positive zero, so the
// two stay apart by sign. sqrt(-1) makes the predicate NaN.
TEST(DiscreteRobustness, EqualityAndNaN) {
  using K = FormulaKind;
  Trace trace = trace_of({0}, {{"x", {1}}, {"n", {-1}}});
  Formula equal = pred(var("x"), Comparison::Equal, num(1));
  Formula not_equal = pred(var("x"), Comparison::NotEqual, num(1));
  Formula undefined = pred(call("sqrt", {var("n")}), Comparison::Greater, num(0));
  Formula two = pred(var("x"), Comparison::Greater, num(-1));
  EXPECT_TRUE(std::signbit(discrete_robustness(*equal, trace).value()));
  EXPECT_EQ(discrete_robustness(*equal, trace), 0);
  EXPECT_FALSE(std::signbit(discrete_robustness(*not_equal, trace).value()));
  EXPECT_TRUE(std::isnan(discrete_robustness(*undefined, trace).value()));
  // A NaN operand of `and` yields the other operand, here x - (-1) = 2. Only NaN on both sides
  // stays NaN.
  EXPECT_EQ(discrete_robustness(*binary(K::And, undefined, two), trace), 2);
  EXPECT_TRUE(std::isnan(discrete_robustness(*binary(K::Or, undefined, undefined), trace).value()));
}

// At sample 2 the window holds samples 1 and 2, and the NaN at sample 1 is itself the front, so
// the result is NaN rather than 7.
TEST(DiscreteRobustness, NaNHeldByWindowQueue) {
  // sqrt gives 5, NaN, 7: the NaN keeps 5 at the front until sample 0 leaves the window.
  Trace trace = trace_of({0, 1, 2}, {{"x", {25, -1, 49}}});
  Formula root = pred(call("sqrt", {var("x")}), Comparison::Greater, num(0));
  auto v =
      evaluate_discrete(*temporal(FormulaKind::Once, iv(0, 1), root), trace.times, trace.signals)
          .value();
  EXPECT_EQ(v[0], 5);
  EXPECT_EQ(v[1], 5);
  EXPECT_TRUE(std::isnan(v[2]));
}

TEST(DiscreteRobustness, UndefinedWitnessNeverSatisfiesUntilOrSince) {
  using K = FormulaKind;
  // psi is NaN everywhere: no sample is a witness, so every value is -inf, never +inf or a
  // bare minimum of phi.
  Trace trace = trace_of({0, 1, 2}, {{"x", {1, 2, 3}}, {"n", {-1, -1, -1}}});
  Formula psi = pred(call("sqrt", {var("n")}), Comparison::Greater, num(0));
  const Interval intervals[] = {iv(0), iv(0, 5), iv(1), iv(0, 1)};
  // The intervals cover unbounded, bounded, positive-lower and short windows, in both time
  // directions.
  for (const Interval& i : intervals)
    for (K kind : {K::Until, K::Since}) {
      auto v = evaluate_discrete(*temporal2(kind, i, gt0("x"), psi), trace.times, trace.signals);
      EXPECT_EQ(v.value(), std::vector<double>(3, -kInf));
    }
}

// ---------------------------------------------------------------------------------------------
// A direct evaluation of the definitions, sample by sample, to compare every operator against.

bool in_window(std::span<const double> t, std::size_t i, std::size_t j, double lo, double hi) {
  // Sample j is in sample i's window when its time lies in [t_i + lo, t_i + hi], widened by
  // `kTimeSlack` at both ends.
  return (t[i] + lo) - limits::kTimeSlack <= t[j] && t[j] <= (t[i] + hi) + limits::kTimeSlack;
}

double bound_of(const Interval& i) { return i.upper ? *i.upper : kInf; }

// Recomputes every subformula at every sample, with no reuse between shared operands. It is
// quadratic or worse, so it only suits the small and medium traces below.
std::vector<double> reference(const FormulaNode& f, std::span<const double> t, const SignalMap& s) {
  const std::size_t m = t.size();
  std::vector<double> out(m);
  using K = FormulaKind;
  switch (f.kind) {
    case K::Predicate:
      for (std::size_t i = 0; i < m; ++i)
        out[i] =
            comparison_robustness(f.predicate.op, evaluate_expr(*f.predicate.lhs, s, i).value(),
                                  evaluate_expr(*f.predicate.rhs, s, i).value());
      return out;
    case K::Not: {
      auto v = reference(*f.left, t, s);
      for (std::size_t i = 0; i < m; ++i) out[i] = -v[i];
      return out;
    }
    case K::And:
    case K::Or:
    case K::Implies: {
      auto l = reference(*f.left, t, s);
      auto r = reference(*f.right, t, s);
      for (std::size_t i = 0; i < m; ++i) {
        // Implication is `or` with the left side negated.
        double a = f.kind == K::Implies ? -l[i] : l[i];
        // A NaN left side always gives way to the right. A NaN right side loses every comparison,
        // so the left is kept; only two NaNs give NaN.
        bool take_r = std::isnan(a) || (f.kind == K::And ? r[i] < a : r[i] > a);
        out[i] = take_r ? r[i] : a;
      }
      return out;
    }
    case K::Next: {
      auto v = reference(*f.left, t, s);
      // `next` at the last sample has no successor and is -inf.
      for (std::size_t i = 0; i < m; ++i) out[i] = i + 1 < m ? v[i + 1] : -kInf;
      return out;
    }
    case K::Always:
    case K::Historically:
    case K::Eventually:
    case K::Once: {
      // The queue's front: the first sample in the window that no later sample up to the window
      // end has displaced (a later value at least as good, with no NaN between, displaces it).
      auto v = reference(*f.left, t, s);
      // Past operators mirror the window: once[a, b] at time t reads [t - b, t - a], and an
      // unbounded b becomes -inf.
      bool past = f.kind == K::Historically || f.kind == K::Once;
      bool is_min = f.kind == K::Always || f.kind == K::Historically;
      double lo = past ? -bound_of(f.interval) : f.interval.lower;
      double hi = past ? -f.interval.lower : bound_of(f.interval);
      auto displaces = [&](double later, double earlier) {
        return is_min ? later <= earlier : later >= earlier;
      };
      for (std::size_t i = 0; i < m; ++i) {
        // An empty window keeps the identity: +inf for a minimum, -inf for a maximum.
        out[i] = is_min ? kInf : -kInf;
        std::size_t end = 0;
        while (end < m && t[end] <= (t[i] + hi) + limits::kTimeSlack) ++end;
        for (std::size_t q = 0; q < end; ++q) {
          if (!in_window(t, i, q, lo, hi)) continue;
          bool kept = true;
          // The scan stops at the first NaN after q, so a NaN shields q from every later sample.
          // Because `<=` and `>=` accept ties, an equal later value replaces an earlier one, which
          // decides which signed zero wins.
          for (std::size_t k = q + 1; k < end && !std::isnan(v[k]) && kept; ++k)
            kept = std::isnan(v[q]) || !displaces(v[k], v[q]);
          if (kept) {
            out[i] = v[q];
            break;
          }
        }
      }
      return out;
    }
    case K::Until:
    case K::Since: {
      auto phi = reference(*f.left, t, s);
      auto psi = reference(*f.right, t, s);
      bool until = f.kind == K::Until;
      double a = f.interval.lower, b = bound_of(f.interval);
      // Only until or since over [0, inf) counts as unwindowed here.
      bool windowed = !(a <= 0 && !f.interval.upper);
      for (std::size_t i = 0; i < m; ++i) {
        out[i] = -kInf;
        // A bounded or positive-lower until whose window starts after the last time (plus slack)
        // stays -inf.
        if (until && windowed && t[m - 1] + limits::kTimeSlack < a + t[i]) continue;
        for (std::size_t j = 0; j < m; ++j) {
          bool candidate =
              until ? j >= i && in_window(t, i, j, a, b) : j <= i && in_window(t, i, j, -b, -a);
          // A NaN right operand is never a witness.
          if (!candidate || std::isnan(psi[j])) continue;
          double g = kInf;  // phi over [i, j) for until, (j, i] for since; NaN ignored
          for (std::size_t k = until ? i : j + 1; k < (until ? j : i + 1); ++k)
            if (phi[k] < g) g = phi[k];
          // The value is the best, over all witnesses, of the witness value capped by the worst
          // left value leading to it.
          out[i] = std::max(out[i], std::min(g, psi[j]));
        }
      }
      return out;
    }
    // `P` has no definition here; it falls through to the failure below, so the generators never
    // build it.
    case K::Probabilistic:
      break;
  }
  ADD_FAILURE() << "unexpected operator";
  return out;
}

// Seeded `mt19937` generator, so every run builds the same sequence of formulas and traces.
class RandomFormulas {
 public:
  // With `share`, subformulas and terms built earlier come back now and then, as builders in
  // programs reuse them.
  explicit RandomFormulas(unsigned seed, bool share = false) : rng_(seed), share_(share) {}

  Formula formula(int depth) {
    // With sharing on, one call in four returns a formula built earlier. The same object then sits
    // under several parents, making the tree a graph with shared nodes.
    if (share_ && !built_.empty() && pick(4) == 0)
      return built_[pick(static_cast<int>(built_.size()))];
    Formula f = fresh_formula(depth);
    // Nested calls go through `formula`, so every subformula is also added to the pool for reuse.
    if (share_) built_.push_back(f);
    return f;
  }

  Formula fresh_formula(int depth) {
    using K = FormulaKind;
    // Depth 0 always gives a predicate. Above that, choices 0 and 1 of the 13 give one too, and 12
    // falls to `default` as since.
    int choice = depth == 0 ? 0 : pick(13);
    switch (choice) {
      case 0:
      case 1:
        return predicate();
      case 2:
        return unary(K::Not, formula(depth - 1));
      case 3:
        return binary(K::And, formula(depth - 1), formula(depth - 1));
      case 4:
        return binary(K::Or, formula(depth - 1), formula(depth - 1));
      case 5:
        return binary(K::Implies, formula(depth - 1), formula(depth - 1));
      case 6:
        return unary(K::Next, formula(depth - 1));
      case 7:
        return temporal(K::Always, interval(), formula(depth - 1));
      case 8:
        return temporal(K::Eventually, interval(), formula(depth - 1));
      case 9:
        return temporal(K::Historically, interval(), formula(depth - 1));
      case 10:
        return temporal(K::Once, interval(), formula(depth - 1));
      case 11:
        return temporal2(K::Until, interval(), formula(depth - 1), formula(depth - 1));
      default:
        return temporal2(K::Since, interval(), formula(depth - 1), formula(depth - 1));
    }
  }

  // Times with gaps from far below the slack to a few units; small integer values, so ties,
  // signed zeros (x == c) and NaN (sqrt of a negative) all occur.
  Trace trace() {
    // Between 1 and 9 samples.
    std::size_t n = 1 + pick(9);
    static const double gaps[] = {1e-10, 0.5, 1, 1, 1.5, 2};
    // Starting at -1.5 half the time also tests negative times.
    std::vector<double> times = {pick(2) ? 0.0 : -1.5};
    while (times.size() < n) times.push_back(times.back() + gaps[pick(6)]);
    std::vector<NamedColumn> columns;
    for (const char* name : {"x", "y"}) {
      std::vector<double> v(n);
      // Values are -2 to 3, so ties and negative inputs to sqrt are common.
      for (double& e : v) e = static_cast<double>(pick(6)) - 2;
      columns.emplace_back(name, std::move(v));
    }
    return trace_of(std::move(times), std::move(columns));
  }

 private:
  // Uniform over 0 to n - 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  Formula predicate() {
    static const Comparison ops[] = {Comparison::Greater, Comparison::LessEqual, Comparison::Equal,
                                     Comparison::NotEqual};
    Expr lhs = var(pick(2) ? "x" : "y");
    // sqrt of a negative value gives NaN.
    if (pick(4) == 0) lhs = call("sqrt", {lhs});
    // The right side is y or one of -1, 0, 1.
    Expr rhs = pick(3) == 0 ? var("y") : num(pick(3) - 1.0);
    if (share_ && pick(3) == 0) {
      // Reuses `lhs` twice in the product, so the term itself has shared nodes.
      lhs = make_binary(BinaryOp::Sub, lhs, rhs).value();
      rhs = make_binary(BinaryOp::Mul, lhs, lhs).value();
    }
    return pred(lhs, ops[pick(4)], rhs);
  }

  Interval interval() {
    // Zero appears twice, so windows starting now are more likely.
    static const double lowers[] = {0, 0, 0.5, 1, 2};
    // A width of 0 gives a point window [a, a].
    static const double widths[] = {0, 0.5, 1, 3};
    double a = lowers[pick(5)];
    // One interval in three is unbounded.
    if (pick(3) == 0) return iv(a);
    return iv(a, a + widths[pick(4)]);
  }

  std::mt19937 rng_;
  bool share_;
  std::vector<Formula> built_;
};

// The whole signal, the value at the first sample and the signal over a prefix (which behaves
// as a trace that ends there) all equal the direct evaluation.
void expect_direct_values(const FormulaNode& f, const Trace& trace, int round) {
  std::vector<double> expected = reference(f, trace.times, trace.signals);
  std::vector<double> got = evaluate_discrete(f, trace.times, trace.signals).value();
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_TRUE(same(got[i], expected[i]))
        << "round " << round << " sample " << i << ": " << got[i] << " vs " << expected[i];
  ASSERT_TRUE(same(discrete_robustness(f, trace).value(), expected[0])) << "round " << round;
  // Prefix lengths run from 0 to the full length, so an empty prefix is tested too. The signals
  // keep their full length, so only the time span may set how many samples exist.
  std::span<const double> prefix(trace.times.data(), round % (trace.length() + 1));
  std::vector<double> cut = reference(f, prefix, trace.signals);
  std::vector<double> cut_got = evaluate_discrete(f, prefix, trace.signals).value();
  for (std::size_t i = 0; i < cut.size(); ++i)
    ASSERT_TRUE(same(cut_got[i], cut[i])) << "round " << round << " prefix sample " << i;
}

TEST(DiscreteRobustness, MatchesDirectEvaluationOfTheDefinitions) {
  // Fixed seed, with depths 1 to 3 cycling with the round.
  RandomFormulas random(20261214);
  for (int round = 0; round < 4000; ++round) {
    Formula f = random.formula(1 + round % 3);
    expect_direct_values(*f, random.trace(), round);
  }
}

TEST(DiscreteRobustness, SharedSubtreesMatchDirectEvaluation) {
  // Sharing on, with deeper trees (depths 2 to 5) so reused subformulas meet.
  RandomFormulas random(77, true);
  for (int round = 0; round < 2000; ++round) {
    Formula f = random.formula(2 + round % 4);
    expect_direct_values(*f, random.trace(), round);
  }
}

TEST(DiscreteRobustness, UntilAndSinceOverRisingSignalsMatchDirectEvaluation) {
  // A right operand that keeps rising below the left one defeats the early stop of the window
  // scan, which then hands the remaining samples to the witness procedures.
  using K = FormulaKind;
  std::mt19937 rng(11);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  static const double gaps[] = {1e-10, 0.5, 1, 1};
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = 30 + pick(50);
    std::vector<double> times = {0}, x(n), y(n);
    while (times.size() < n) times.push_back(times.back() + gaps[pick(4)]);
    for (std::size_t i = 0; i < n; ++i) {
      // x sits around 50 to 54 and drops near -10 about one time in twenty.
      x[i] = 50 + pick(5) - (pick(20) == 0 ? 60 : 0);
      // y rises with the sample index, with an occasional drop of 100.
      y[i] = static_cast<double>(i) - pick(3) - (pick(15) == 0 ? 100 : 0);  // sqrt: NaN there
    }
    Trace trace = trace_of(times, {{"x", x}, {"y", y}});
    Formula psi = pick(2) ? gt0("y") : pred(call("sqrt", {var("y")}), Comparison::Greater, num(1));
    // The lower bound is 0, 0.5 or 1; the extra factor makes 0 more likely.
    const double a = pick(3) * 0.5 * pick(2);
    // Bounded windows are 2 to 41 units wide, one in four unbounded.
    Interval interval = pick(4) == 0 ? iv(a) : iv(a, a + 2 + pick(40));
    Formula f = temporal2(pick(2) ? K::Until : K::Since, interval, gt0("x"), psi);
    std::vector<double> expected = reference(*f, trace.times, trace.signals);
    std::vector<double> got = evaluate_discrete(*f, trace.times, trace.signals).value();
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_TRUE(same(got[i], expected[i])) << "round " << round << " sample " << i;
  }
}

TEST(DiscreteRobustness, LongWindowsMatchDirectEvaluation) {
  // Windows and lags of hundreds of samples grow every buffer of the window kernels; the NaN
  // (sqrt of a negative) enters windows midway and later starts them.
  using K = FormulaKind;
  const std::size_t n = 400;
  std::vector<double> x(n), y(n);
  std::mt19937 rng(7);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = std::uniform_int_distribution<int>(-50, 50)(rng);
    // Only sample 310 is negative, so sqrt yields a single NaN there. The rest cycle through 0 to
    // 36.
    y[i] = i == 310 ? -1 : static_cast<double>(i % 37);
  }
  Trace trace = trace_of(indexed_trace(n).times, {{"x", x}, {"y", y}});
  Formula root = pred(call("sqrt", {var("y")}), Comparison::Greater, var("x"));
  const Formula formulas[] = {
      temporal(K::Once, iv(100, 250), gt0("x")), temporal(K::Historically, iv(0), gt0("x")),
      temporal(K::Always, iv(0, 150), gt0("x")), temporal(K::Eventually, iv(50), gt0("x")),
      temporal(K::Once, iv(70, 300), root),      temporal(K::Always, iv(0, 200), root),
  };
  for (const Formula& f : formulas) {
    std::vector<double> expected = reference(*f, trace.times, trace.signals);
    std::vector<double> got = evaluate_discrete(*f, trace.times, trace.signals).value();
    for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(same(got[i], expected[i])) << "sample " << i;
  }
}

// Evenly spaced samples let the window kernel take its fast runs; NaN (sqrt of a negative) now
// and then, in runs and at window starts, and zeros of both signs test them against the
// definitions.
TEST(DiscreteRobustness, EvenlySpacedWindowsWithNaNMatchDirectEvaluation) {
  using K = FormulaKind;
  std::mt19937 rng(5);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const double spacings[] = {1, 0.1, 0.25};
  for (int round = 0; round < 60; ++round) {
    const std::size_t n = 200 + pick(200);
    const double spacing = spacings[pick(3)];
    std::vector<double> times(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
      times[i] = static_cast<double>(i) * spacing;
      const int roll = pick(40);
      // One sample in forty is -1 (NaN under sqrt), one in forty is 0, and the rest are 0 to 8.
      y[i] = roll == 0 ? -1 : roll == 1 ? 0 : static_cast<double>(pick(9));
    }
    Trace trace = trace_of(times, {{"y", y}});
    Formula root = pred(call("sqrt", {var("y")}), pick(2) ? Comparison::Greater : Comparison::Less,
                        num(pick(3)));
    static const K kinds[] = {K::Always, K::Eventually, K::Historically, K::Once};
    const double a = pick(3) * spacing * pick(4);
    const Interval interval = pick(5) == 0 ? iv(a) : iv(a, a + spacing * pick(60));
    Formula f = temporal(kinds[pick(4)], interval, root);
    std::vector<double> expected = reference(*f, trace.times, trace.signals);
    std::vector<double> got = evaluate_discrete(*f, trace.times, trace.signals).value();
    // Here the sign of a zero must match as well, not just its value.
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_TRUE(same(got[i], expected[i]) && std::signbit(got[i]) == std::signbit(expected[i]))
          << "round " << round << " sample " << i << ": " << got[i] << " vs " << expected[i];
  }
}

// Every walk of discrete robustness, of a bank and of the formula queries fits the stack of a pool
// worker thread over the deepest trees the builders allow: a chain of `not`, a term as deep as a
// predicate's term may be, and chains of every operator with the deep side on the left or right.
TEST(DiscreteRobustness, DeepestTreesFitAWorkerStack) {
  // Runs the whole body on a stack of `kWorkerStackBytes`, so any walk that recurses too deeply
  // overflows it.
  testing::run_with_stack(testing::kWorkerStackBytes, [] {
    using K = FormulaKind;
    const Trace trace = trace_of({0, 1, 2}, {{"x", {1, -2, 3}}, {"y", {0, 2, 1}}});
    const std::size_t levels = limits::kMaxTreeDepth - 2;  // below a predicate's two levels

    Formula nots = gt0("x");
    for (std::size_t i = 0; i < levels; ++i) nots = unary(K::Not, nots);
    EXPECT_EQ(discrete_robustness(*nots, trace), 1);

    Expr quotient = var("x");
    for (std::size_t i = 0; i < levels; ++i) quotient = div(quotient, num(1));
    // At sample 0, x stays 1 through every division by 1, so 4 - 1 = 3.
    EXPECT_EQ(discrete_robustness(*pred(quotient, Comparison::Less, num(4)), trace), 3);
    // A zero divisor stops the deepest division's column; the error is still the first one.
    Expr by_zero = var("x");
    // y is 0 at sample 0, so the first division already divides by zero.
    for (std::size_t i = 0; i < levels; ++i) by_zero = div(by_zero, var("y"));
    EXPECT_EQ(discrete_robustness(*pred(by_zero, Comparison::Less, num(4)), trace).error().kind(),
              ErrorKind::DivisionByZero);

    using Grow = Formula (*)(Formula, Formula);
    // Each grower wraps the tree in one operator, some with the deep side on the left and some on
    // the right, and binary operators take y > 0 as the shallow side.
    const Grow growers[] = {
        [](Formula f, Formula) { return unary(K::Next, f); },
        [](Formula f, Formula) { return temporal(K::Always, iv(0, 1), f); },
        [](Formula f, Formula g) { return temporal2(K::Until, iv(0, 1), f, g); },
        [](Formula f, Formula) { return temporal(K::Historically, iv(0, 1), f); },
        [](Formula f, Formula g) { return binary(K::And, g, f); },
        [](Formula f, Formula) { return temporal(K::Once, iv(0), f); },
        [](Formula f, Formula g) { return temporal2(K::Since, iv(0), g, f); },
        [](Formula f, Formula) { return temporal(K::Eventually, iv(1), f); },
        [](Formula f, Formula g) { return binary(K::Implies, f, g); },
        [](Formula f, Formula g) { return binary(K::Or, g, f); },
        [](Formula f, Formula) { return unary(K::Not, f); },
    };
    Formula mixed = gt0("x");
    for (std::size_t i = 0; i < levels; ++i)
      mixed = growers[i % std::size(growers)](mixed, gt0("y"));
    EXPECT_TRUE(discrete_robustness(*mixed, trace).has_value());
    // The trace has three samples, so 2 is its last index.
    EXPECT_EQ(required_horizon(*mixed, 0, trace.times), 2u);
    EXPECT_EQ(formula_variables(*mixed), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(formula_is_temporal(*mixed));
    EXPECT_FALSE(format_formula(*mixed).empty());

    FormulaBank bank;
    for (const Formula& f : {nots, mixed}) bank.entries.push_back({"deep", f});
    // The bank is evaluated under both time semantics and gives one result per entry.
    for (TimeSemantics semantics : {TimeSemantics::Discrete, TimeSemantics::Dense})
      EXPECT_EQ(bank_robustness(bank, trace, semantics).value().size(), 2u);
  });
}

}  // namespace
}  // namespace tolvar
