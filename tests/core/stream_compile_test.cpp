/*
 * Checks the streaming compiler from the formula down to its node network. check_monitorable
 * decides which formulas can be monitored online, and for every refused case
 * compile_stream_monitor must report the same error. stream_delay, has_future_operator and
 * is_temporal_or_probabilistic classify a formula. compile_stream_node builds a network whose
 * nodes come operands first with the root last, joining atemporal branches into atomic nodes and
 * pairing operands in junctions aligned by their delays. Further cases cover the initial state of
 * a StreamMonitor, the order of compile errors, and the copying of shared temporal subformulas,
 * bounded by machine memory.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "formula/printer.hpp"
#include "formula_fixtures.hpp"
#include "monitor/stream_monitor.hpp"
#include "semantics/stream/compile.hpp"
#include "semantics/stream/monitorability.hpp"

namespace tolvar {
namespace {

using testing::must_parse;

// Refusal texts are compared verbatim against the error messages.
constexpr const char* kFutureInside =
    "unsupported: a future-time operator nested inside a past-time operator or the operand of "
    "until, since, or next; evaluate this formula offline instead";
constexpr const char* kMixedJunction =
    "unsupported: a boolean junction mixing a next-delayed branch with a time-delayed one; "
    "monitor them as separate formulas, or evaluate this one offline";
constexpr const char* kProbabilistic =
    "unsupported: probabilistic operators need the statistical monitor";

// check_monitorable accepts "P >= 0.5 (x > 0)" although compile_stream_monitor refuses every
// probabilistic operator. That is why the equality with the compiler's error is asserted only for
// refused cases.
TEST(StreamCompile, MonitorabilityRules) {
  const struct {
    const char* text;
    const char* refusal;  // null: accepted
  } cases[] = {
      {"always[0, 5](eventually[0, 2](x > 0))", nullptr},
      {"historically[0, 3](eventually[0, 1](x > 0))", kFutureInside},
      {"(eventually(x > 0)) until (y > 0)", kFutureInside},
      {"x > 0 since next(y > 0)", kFutureInside},
      {"next(always(x > 0))", kFutureInside},
      {"once(next(x > 0))", kFutureInside},
      {"next(x > 0) and y > 0", kMixedJunction},
      {"next(x > 0) and next(y > 0)", nullptr},
      {"always[0, 1](x > 0) and eventually[0, 2](y > 0)", nullptr},
      {"next(x > 0) and always(y > 0)", nullptr},
      {"not (next(x > 0) or y > 0)", kMixedJunction},
      // The rules are met in the order a recursive examination meets them: a node's own rule
      // before its operands', a junction's delays after its operands.
      {"next(next(x > 0) and y > 0)", kFutureInside},
      {"(next(x > 0) and y > 0) and historically(eventually(x > 0))", kMixedJunction},
      {"(historically(eventually(x > 0)) and y > 0) or (next(x > 0) and y > 0)", kFutureInside},
      {"P >= 0.5 (next(x > 0) and y > 0)", kMixedJunction},
      {"P >= 0.5 (x > 0)", nullptr},
  };
  for (const auto& c : cases) {
    Status s = check_monitorable(*must_parse(c.text));
    if (!c.refusal) {
      EXPECT_TRUE(s.has_value()) << c.text << ": " << s.error().message();
    } else {
      ASSERT_FALSE(s.has_value()) << c.text;
      EXPECT_EQ(s.error().message(), c.refusal) << c.text;
      EXPECT_EQ(compile_stream_monitor(must_parse(c.text)).error(), s.error()) << c.text;
    }
  }
}

// Bounded future operators add their upper bounds: always[1, 3] around eventually[0, 2] gives 5.
// next steps are counted in the second component, so always[0, 3] over two next gives {3, 2}. Past
// operators add nothing, a junction takes the larger delay, and any unbounded future operator
// makes the delay nullopt.
TEST(StreamCompile, DelaysAndFutureOperators) {
  const struct {
    const char* text;
    std::optional<StreamDelay> delay;
    bool future;
  } cases[] = {
      {"x > 0", StreamDelay{0, 0}, false},
      {"historically[0, 3](x > 0) since[1, 2] y > 0", StreamDelay{0, 0}, false},
      {"always[1, 3](eventually[0, 2](x > 0))", StreamDelay{5, 0}, true},
      {"always[0, 3](next(next(x > 0)))", StreamDelay{3, 2}, true},
      {"not (eventually[0, 2](x > 0)) or x > 0 until[1, 4] y > 0", StreamDelay{4, 0}, true},
      {"x > 0 until[0, 2] (eventually(y > 0))", StreamDelay{2, 0}, true},
      {"always(x > 0)", std::nullopt, true},
      {"always[0, 2](x > 0 until y > 0)", std::nullopt, true},
      {"x > 0 and always(y > 0)", std::nullopt, true},
      {"P >= 0.5 (eventually[0, 2](x > 0))", StreamDelay{2, 0}, true},
  };
  for (const auto& c : cases) {
    const Formula f = must_parse(c.text);
    EXPECT_EQ(stream_delay(*f), c.delay) << c.text;
    EXPECT_EQ(has_future_operator(*f), c.future) << c.text;
  }
  // True as soon as any subformula is temporal, past or future, or probabilistic.
  EXPECT_FALSE(is_temporal_or_probabilistic(*must_parse("not (x > 0 and y < 1) implies x == 0")));
  EXPECT_TRUE(is_temporal_or_probabilistic(*must_parse("x > 0 and once(y < 1)")));
  EXPECT_TRUE(is_temporal_or_probabilistic(*must_parse("x > 0 or P >= 0.5 (y < 1)")));
}

// The root is the last node. std::get throws std::bad_variant_access if the root is of another
// kind.
template <class Node>
const Node& root_as(const StreamNetwork& network) {
  return std::get<Node>(network.node(network.size() - 1));
}

// A formula without temporal operators stays one atomic node. With a window, the nodes come in the
// order left atomic, atomic operand of the window, the window, then the root junction.
TEST(StreamCompile, AtemporalSubformulasBecomeOneAtomicNode) {
  auto network = compile_stream_node(must_parse("x > 1 and not (y < 2 or x == y)"), {"x", "y"});
  ASSERT_EQ(network.value()->size(), 1u);
  EXPECT_TRUE(std::holds_alternative<AtomicNode>(network.value()->node(0)));

  // Around a temporal operator the atemporal branches stay whole: two atomic nodes, the window
  // and the junction.
  network = compile_stream_node(must_parse("(x > 1 and y < 2) or always[0, 1](x > y or y > 3)"),
                                {"x", "y"});
  ASSERT_EQ(network.value()->size(), 4u);
  EXPECT_TRUE(std::holds_alternative<AtomicNode>(network.value()->node(0)));
  EXPECT_TRUE(std::holds_alternative<AtomicNode>(network.value()->node(1)));
  EXPECT_TRUE(std::holds_alternative<AlwaysNode>(network.value()->node(2)));
  EXPECT_TRUE(std::holds_alternative<JunctionNode>(network.value()->node(3)));
}

// Equal delays join Direct: 0 and 0, both unbounded, or one next each. A bounded and an unbounded
// side join Unaligned. Otherwise the side with the smaller delay is shifted by the difference:
// always[0, 1] against eventually[0, 3] gives DelayLeft with offset 3 - 1 = 2.
TEST(StreamCompile, JunctionModesFollowTheOperandsDelays) {
  const struct {
    const char* text;
    JunctionMode mode;
    double offset;
  } cases[] = {
      {"x > 0 and y > 0 since x > 0", JunctionMode::Direct, 0},
      {"always(x > 0) or eventually(y > 0)", JunctionMode::Direct, 0},
      {"x > 0 and always(y > 0)", JunctionMode::Unaligned, 0},
      {"always[0, 1](x > 0) and eventually[0, 3](y > 0)", JunctionMode::DelayLeft, 2},
      {"eventually[0, 3](y > 0) implies x > 0", JunctionMode::DelayRight, 3},
      {"next(x > 0) or next(y > 0)", JunctionMode::Direct, 0},
      {"always[0, 2](x > 0) and x > 0 until[0, 2] y > 0", JunctionMode::Direct, 0},
  };
  for (const auto& c : cases) {
    auto network = compile_stream_node(must_parse(c.text), {"x", "y"}).value();
    const JunctionNode& junction = root_as<JunctionNode>(*network);
    EXPECT_EQ(junction.mode(), c.mode) << c.text;
    EXPECT_EQ(junction.offset(), c.offset) << c.text;
  }
}

// Refused at any depth and in any position, including nested in itself.
TEST(StreamCompile, ProbabilisticOperatorsAreRefusedWherever) {
  for (const char* text : {"P >= 0.5 (x > 0)", "always[0, 1](P >= 0.5 (x > 0))",
                           "x > 0 and P < 0.2 (y > 0)", "P >= 0.5 (P >= 0.5 (x > 0))"}) {
    auto monitor = compile_stream_monitor(must_parse(text));
    ASSERT_FALSE(monitor.has_value()) << text;
    EXPECT_EQ(monitor.error().message(), kProbabilistic) << text;
  }
  // Refused before its operand is compiled, whose unknown function would fail otherwise.
  Formula p = make_probabilistic(ProbabilityComparison::GreaterEqual, 0.5,
                                 make_predicate(make_call("hypot", {make_variable("x")}).value(),
                                                Comparison::Greater, make_literal(0))
                                     .value())
                  .value();
  EXPECT_EQ(compile_stream_monitor(p).error().message(), kProbabilistic);
}

// Symbols are sorted, not kept in order of appearance: zeta, b, a becomes a, b, zeta. There is one
// zeroed slot each. symbol_position gives the sorted index, or nullopt for an absent name. No time
// is recorded before the first push.
TEST(StreamCompile, MonitorHoldsSortedSymbolsAndZeroedSlots) {
  StreamMonitor m = compile_stream_monitor(must_parse("zeta > 0 and always[0, 1](b < a)")).value();
  EXPECT_EQ(*m.symbols, (std::vector<std::string>{"a", "b", "zeta"}));
  EXPECT_EQ(m.slots, std::vector<double>(3, 0.0));
  EXPECT_FALSE(m.last_time.has_value());
  EXPECT_EQ(symbol_position(m, "b"), 1u);
  EXPECT_EQ(symbol_position(m, "c"), std::nullopt);
  EXPECT_EQ(m.root->last_probability(), std::nullopt);

  // A constant formula needs no symbols at all.
  StreamMonitor constant = compile_stream_monitor(must_parse("1 < 2")).value();
  EXPECT_TRUE(constant.symbols->empty());
}

// Both atomic operands fail to compile. The left one's error, abs with no arguments inside the
// window, is the one reported.
TEST(StreamCompile, CompileErrorsOfAtomicSubformulasComeLeftFirst) {
  Formula f =
      make_binary(
          FormulaKind::And,
          make_temporal(
              FormulaKind::Always, Interval{0, 1},
              make_predicate(make_call("abs", {}).value(), Comparison::Greater, make_literal(0))
                  .value())
              .value(),
          make_predicate(make_call("nope", {}).value(), Comparison::Greater, make_literal(0))
              .value())
          .value();
  EXPECT_EQ(compile_stream_monitor(f).error().message(),
            "function `abs` takes 1 argument(s) but got 0");
}

// An or over one window object yields two AlwaysNode copies but a single atomic node at 0. The
// junction makes four nodes.
TEST(StreamCompile, SharedSubformulasCompileOncePerUseWhileTheyFitInMemory) {
  // A window shared by both operands of a junction: two copies, one per use, over one atomic
  // node.
  Formula window = must_parse("always[0, 2](x > 0)");
  auto twice = compile_stream_node(make_binary(FormulaKind::Or, window, window).value(), {"x"});
  ASSERT_EQ(twice.value()->size(), 4u);
  EXPECT_TRUE(std::holds_alternative<AtomicNode>(twice.value()->node(0)));
  EXPECT_TRUE(std::holds_alternative<AlwaysNode>(twice.value()->node(1)));
  EXPECT_TRUE(std::holds_alternative<AlwaysNode>(twice.value()->node(2)));

  // Atomic subformulas compile once however often they are shared.
  Formula doubled = must_parse("x > y");
  // Forty doublings still compile to one atomic node. Packed values follow the sorted symbols x,
  // y, so 3 - 1 gives 2.
  for (int i = 0; i < 40; ++i) doubled = make_binary(FormulaKind::And, doubled, doubled).value();
  StreamMonitor atomic = compile_stream_monitor(doubled).value();
  const double values[] = {3, 1};
  EXPECT_EQ(push_packed(atomic, values, 0)->value(), 2);

  // Doubling a shared temporal formula n times makes 2^n copies: as many as its text spelled
  // out would compile to, and the same verdicts.
  Formula windows = must_parse("always[0, 1](x > 0) and y < 3");
  // Twelve doublings give 2^12 copies. format_formula's text reparsed shares nothing, and both
  // monitors must agree at each pushed time, with x = t - 0.7 and y = 1.
  for (int i = 0; i < 12; ++i) windows = make_binary(FormulaKind::And, windows, windows).value();
  StreamMonitor shared = compile_stream_monitor(windows).value();
  StreamMonitor spelled = compile_stream_monitor(must_parse(format_formula(*windows))).value();
  for (const double t : {0.0, 0.5, 1.0, 1.5}) {
    const double values[] = {t - 0.7, 1};
    const StreamVerdict a = push_packed(shared, values, t).value();
    const StreamVerdict b = push_packed(spelled, values, t).value();
    EXPECT_EQ(std::tie(a.lower, a.upper, a.exact), std::tie(b.lower, b.upper, b.exact)) << t;
  }

  // Past what memory holds they are refused at once, naming the count and the bytes.
  for (int i = 0; i < 28; ++i) windows = make_binary(FormulaKind::And, windows, windows).value();
  const std::string refused = compile_stream_monitor(windows).error().message();
  EXPECT_TRUE(std::regex_match(
      refused, std::regex("invalid formula configuration: its shared subformulas take "
                          "3298534883327 stream nodes, one copy per use, needing about [0-9.]+ "
                          "[TP]iB of memory, more than the [0-9.]+ [GT]iB this machine has; "
                          "build the formula without repeating a subformula so often")))
      << refused;
  // Seventy doublings in all. The count saturates at the largest u64 and the message says "or
  // more" and "at least".
  for (int i = 0; i < 30; ++i) windows = make_binary(FormulaKind::And, windows, windows).value();
  EXPECT_NE(compile_stream_monitor(windows).error().message().find(
                "take 18446744073709551615 or more stream nodes, one copy per use, needing at "
                "least 16 EiB of memory"),
            std::string::npos);
}

}  // namespace
}  // namespace tolvar
