// The streaming monitor against the offline discrete robustness, over random traces and random
// monitorable formulas, and over the deepest trees the builders allow.
//
// Where the two semantics meet: samples evenly spaced and every time bound a whole number of
// samples, so that the window a streaming verdict reports on starts at a sample; values without
// NaN (stream windows skip a NaN while the offline window queue keeps it); and only samples
// whose windows lie inside the trace, since offline windows are cut at its last sample while
// the stream waits for the samples it lacks.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "formula/parser.hpp"
#include "formula/printer.hpp"
#include "monitor/stream_monitor.hpp"
#include "semantics/discrete/robustness.hpp"
#include "semantics/stream/monitorability.hpp"
#include "util/limits.hpp"
#include "worker_stack.hpp"

namespace tolvar {
namespace {

using K = FormulaKind;

Formula pred(Expr l, Comparison op, Expr r) { return make_predicate(l, op, r).value(); }
Formula gt0(const char* name) {
  return pred(make_variable(name), Comparison::Greater, make_literal(0));
}

class MonitorableFormulas {
 public:
  // With `divisions`, some predicates divide by y, which is zero now and then: steps fail.
  explicit MonitorableFormulas(unsigned seed, bool divisions = false)
      : rng_(seed), divisions_(divisions) {}

  // Future-time operators only where the rules allow them: not inside until, since, next or a
  // past-time operator. Bounds are whole numbers of samples `spacing` apart.
  Formula formula(int depth, bool future, double spacing) {
    if (depth == 0) return predicate();
    auto sub = [&](bool f) { return formula(depth - 1, f, spacing); };
    for (;;) {
      switch (pick(12)) {
        case 0:
          return predicate();
        case 1:
          return make_unary(K::Not, sub(future)).value();
        case 2:
          return make_binary(K::And, sub(future), sub(future)).value();
        case 3:
          return make_binary(K::Or, sub(future), sub(future)).value();
        case 4:
          return make_binary(K::Implies, sub(future), sub(future)).value();
        case 5:
          if (!future) continue;
          return make_temporal(pick(2) ? K::Always : K::Eventually, interval(spacing), sub(true))
              .value();
        case 6:
          if (!future) continue;
          return make_temporal_binary(K::Until, interval(spacing), sub(false), sub(false)).value();
        case 7:
          if (!future) continue;
          return make_unary(K::Next, sub(false)).value();
        case 8:
          return make_temporal_binary(K::Since, interval(spacing), sub(false), sub(false)).value();
        case 9:
          return make_temporal(K::Historically, interval(spacing), sub(false)).value();
        case 10:
          return make_temporal(K::Once, interval(spacing), sub(false)).value();
        default:
          if (!future) continue;
          return make_temporal(pick(2) ? K::Always : K::Eventually, interval(spacing), sub(true))
              .value();
      }
    }
  }

  // Evenly spaced times; small integer values, so that ties and signed zeros occur.
  Trace trace(double spacing) {
    const std::size_t n = 1 + pick(40);
    static const double starts[] = {0, -1.5, 7.25};
    const double start = starts[pick(3)];
    std::vector<double> times(n);
    for (std::size_t i = 0; i < n; ++i) times[i] = start + static_cast<double>(i) * spacing;
    std::vector<NamedColumn> columns;
    for (const char* name : {"x", "y"}) {
      std::vector<double> v(n);
      for (double& e : v) e = static_cast<double>(pick(6)) - 2;
      columns.emplace_back(name, std::move(v));
    }
    return build_trace(std::move(times), std::move(columns)).value();
  }

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

 private:
  Formula predicate() {
    static const Comparison ops[] = {Comparison::Greater, Comparison::LessEqual, Comparison::Equal,
                                     Comparison::NotEqual};
    Expr lhs = make_variable(pick(2) ? "x" : "y");
    if (pick(5) == 0) lhs = make_call("abs", {lhs}).value();
    if (divisions_ && pick(4) == 0)
      lhs = make_binary(BinaryOp::Div, lhs, make_variable("y")).value();
    Expr rhs = pick(3) == 0 ? make_variable("y") : make_literal(pick(3) - 1.0);
    return pred(lhs, ops[pick(4)], rhs);
  }

  Interval interval(double spacing) {
    const double a = pick(3) == 0 ? pick(3) : 0;
    if (pick(4) == 0) return {a * spacing, std::nullopt};
    return {a * spacing, (a + pick(4)) * spacing};
  }

  std::mt19937 rng_;
  bool divisions_;
};

// How many samples after the one it reports on an exact verdict arrives.
std::size_t lag_in_samples(const StreamDelay& delay, double spacing) {
  return static_cast<std::size_t>(std::llround(delay.time / spacing)) + delay.steps;
}

TEST(StreamMonitor, MatchesOfflineRobustnessWhereItResolves) {
  MonitorableFormulas random(20260117);
  int compared = 0, bracketed = 0;
  for (int round = 0; round < 6000; ++round) {
    const double spacing = random.pick(2) ? 1.0 : 0.5;
    const Formula f = random.formula(1 + round % 4, true, spacing);
    if (!check_monitorable(*f)) continue;  // junctions of mixed next and time delays
    const Trace trace = random.trace(spacing);
    const std::vector<double> offline = evaluate_discrete(*f, trace.times, trace.signals).value();
    const std::optional<StreamDelay> delay = stream_delay(*f);
    const std::size_t n = trace.length();
    const std::size_t lag = delay ? lag_in_samples(*delay, spacing) : n;

    StreamMonitor monitor = compile_stream_monitor(f).value();
    for (std::size_t k = 0; k < n; ++k) {
      // Both ways of handing in a sample: by name (y first), and packed with x and y.
      const NamedValue named[] = {{"y", trace.signals.at("y")[k]}, {"x", trace.signals.at("x")[k]}};
      const double packed[] = {named[1].value, named[0].value};
      const bool by_name = round % 2 == 0 || monitor.symbols->size() < 2;
      const StreamVerdict v = by_name ? push_sample(monitor, named, trace.times[k]).value()
                                      : push_packed(monitor, packed, trace.times[k]).value();
      const std::string where = "round " + std::to_string(round) + " sample " + std::to_string(k) +
                                ": " + format_formula(*f);
      if (delay && k >= lag) {
        ASSERT_TRUE(v.exact) << where;
        ASSERT_EQ(v.value(), offline[k - lag]) << where;
        ++compared;
        continue;
      }
      ASSERT_FALSE(v.exact) << where;
      // A pending verdict bounds the value at the first sample, whose window the stream is
      // still filling.
      if (delay && lag > n - 1) continue;  // that window reaches past the trace
      ASSERT_LE(v.lower, offline[0]) << where;
      ASSERT_GE(v.upper, offline[0]) << where;
      ++bracketed;
    }
  }
  EXPECT_GT(compared, 10000);
  EXPECT_GT(bracketed, 10000);
}

bool same_verdict(const Result<StreamVerdict>& a, const Result<StreamVerdict>& b) {
  if (!a || !b) return !a && !b && a.error() == b.error();
  auto eq = [](double x, double y) {
    return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y) ||
           (std::isnan(x) && std::isnan(y));
  };
  return a->exact == b->exact && eq(a->lower, b->lower) && eq(a->upper, b->upper);
}

// A formula that shares a subformula steps exactly as the tree that spells it out, failing
// steps included: atomic subformulas are compiled once, the others once per use.
TEST(StreamMonitor, SharedSubformulasStepAsTheirTree) {
  MonitorableFormulas random(4242, true);
  int failures = 0;
  for (int round = 0; round < 2000; ++round) {
    const Formula f = random.formula(1 + round % 3, true, 1.0);
    const Formula g = random.formula(1 + round % 2, true, 1.0);
    static const K kinds[] = {K::And, K::Or, K::Implies};
    const Formula inner = make_binary(kinds[random.pick(3)], f, g).value();
    const Formula shared = make_binary(kinds[random.pick(3)], inner,
                                       make_binary(kinds[random.pick(3)], g, inner).value())
                               .value();
    if (!check_monitorable(*shared)) continue;
    const Formula tree = parse_formula(format_formula(*shared)).value();
    const Trace trace = random.trace(1.0);
    StreamMonitor by_dag = compile_stream_monitor(shared).value();
    StreamMonitor by_tree = compile_stream_monitor(tree).value();
    for (std::size_t k = 0; k < trace.length(); ++k) {
      const double values[] = {trace.signals.at("x")[k], trace.signals.at("y")[k]};
      const std::span<const double> sample(values, by_dag.symbols->size());
      const Result<StreamVerdict> a = push_packed(by_dag, sample, trace.times[k]);
      const Result<StreamVerdict> b = push_packed(by_tree, sample, trace.times[k]);
      failures += !a.has_value();
      ASSERT_TRUE(same_verdict(a, b))
          << "round " << round << " sample " << k << ": " << format_formula(*shared);
    }
  }
  EXPECT_GT(failures, 500);
}

// Compiling, stepping, resetting and dropping a monitor fit the stack of a pool worker thread
// over the deepest trees the builders allow: a chain of `not` and a term as deep as a
// predicate's term may be (each one atomic program), and chains of the operators a monitor
// accepts nested, with the deep side on the left or right.
TEST(StreamMonitor, DeepestTreesFitAWorkerStack) {
  testing::run_with_stack(testing::kWorkerStackBytes, [] {
    const std::size_t levels = limits::kMaxTreeDepth - 2;  // below a predicate's two levels
    auto run = [](const Formula& f, std::size_t samples) {
      StreamMonitor m = compile_stream_monitor(f).value();
      for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t k = 0; k < samples; ++k) {
          const double values[] = {static_cast<double>(k % 3) - 1, 2};
          EXPECT_TRUE(push_packed(m, values, static_cast<double>(k)).has_value());
        }
        reset_stream_monitor(m);
      }
      return m.root->step(std::vector<double>{1, 2}, 0).value();
    };

    Formula nots = gt0("x");
    for (std::size_t i = 0; i < levels; ++i) nots = make_unary(K::Not, nots).value();
    EXPECT_EQ(run(nots, 3).value(), 1);
    Expr quotient = make_variable("x");
    for (std::size_t i = 0; i < levels; ++i)
      quotient = make_binary(BinaryOp::Div, quotient, make_literal(1)).value();
    EXPECT_EQ(run(pred(quotient, Comparison::Less, make_literal(4)), 3).value(), 3);

    using Grow = Formula (*)(Formula, Formula);
    const Grow future[] = {
        [](Formula f, Formula) {
          return make_temporal(K::Always, {0, 1}, f).value();
        },
        [](Formula f, Formula g) { return make_binary(K::And, g, f).value(); },
        [](Formula f, Formula) { return make_temporal(K::Eventually, {1}, f).value(); },
        [](Formula f, Formula g) { return make_binary(K::Implies, f, g).value(); },
        [](Formula f, Formula) { return make_unary(K::Not, f).value(); },
        [](Formula f, Formula g) { return make_binary(K::Or, g, f).value(); },
        [](Formula f, Formula) {
          return make_temporal(K::Eventually, {0, 2}, f).value();
        },
    };
    const Grow past[] = {
        [](Formula f, Formula g) {
          return make_temporal_binary(K::Since, {0, 1}, f, g).value();
        },
        [](Formula f, Formula) {
          return make_temporal(K::Historically, {0, 1}, f).value();
        },
        [](Formula f, Formula g) { return make_binary(K::And, g, f).value(); },
        [](Formula f, Formula) { return make_temporal(K::Once, {0}, f).value(); },
        [](Formula f, Formula g) { return make_temporal_binary(K::Since, {0}, g, f).value(); },
        [](Formula f, Formula) { return make_unary(K::Not, f).value(); },
    };
    Formula deep_future = gt0("x"), deep_past = gt0("x");
    for (std::size_t i = 0; i < levels; ++i) {
      deep_future = future[i % std::size(future)](deep_future, gt0("y"));
      if (i + 1 < levels) deep_past = past[i % std::size(past)](deep_past, gt0("y"));
    }
    EXPECT_FALSE(run(deep_future, 5).exact);
    EXPECT_TRUE(run(deep_past, 5).exact);
    // Until over a deep past chain, the deepest operand a monitor allows below until.
    Formula until = make_temporal_binary(K::Until, {0, 1}, deep_past, gt0("y")).value();
    EXPECT_FALSE(run(until, 1).exact);
  });
}

}  // namespace
}  // namespace tolvar
