/*
 * Checks how an atemporal formula compiles into a stack program of TermInstruction and how the
 * resulting AtomicNode steps over slot values. compiled parses text with must_parse and calls
 * compile_atomic_node against a symbol list whose positions are the slot indices that LoadSlot
 * reads. step takes those slots, with the remaining arguments zero or empty, and returns a verdict
 * whose value is the robustness. The cases cover post-order layout and stack depth, robustness
 * arithmetic, common nodes computed once through Store and Load, NaN handling, division-by-zero
 * errors, and the order in which bad calls and temporal operators are refused.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formula_fixtures.hpp"
#include "semantics/stream/bytecode.hpp"

namespace tolvar {
namespace {

using testing::must_parse;
// Used both as an input and as an expected result. Since NaN never equals itself, expected NaNs
// are matched with isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// LoadSlot carries the symbol's position in the wide third field.
TermInstruction load(std::uint64_t slot) { return {TermOp::LoadSlot, 0, slot}; }
// The double's bit pattern goes in the 64-bit field, so expected and compiled constants compare
// exactly; 0.0 and -0.0 would differ.
TermInstruction constant(double v) { return {TermOp::Const, 0, std::bit_cast<std::uint64_t>(v)}; }
// The comparison kind is stored in the 8-bit second field.
TermInstruction compare(Comparison op) { return {TermOp::Compare, std::uint8_t(op), 0}; }
// Operators that take all their inputs from the stack carry no operands.
TermInstruction op(TermOp o) { return {o, 0, 0}; }

// The node with the formula it names its divisions from.
struct Compiled {
  Formula formula;
  AtomicNode node;
};
// Symbol positions become slot indices: with {"x", "y"}, y loads slot 1. value() assumes the
// compile succeeds.
Compiled compiled(const char* text, const std::vector<std::string>& symbols) {
  Formula f = must_parse(text);
  return {f, compile_atomic_node(*f, symbols).value()};
}

// Each case gives the expected post-order code and the peak stack depth. In the second case, the
// negated left operand stays on the stack while c and 0 are pushed, giving depth 3. An implication
// compiles as Negate of its left side then OrMax, i.e. not a or b; a nested implication negates
// the whole inner result.
TEST(StreamBytecode, CompilesPredicatesAndConnectivesInPostOrder) {
  const struct {
    const char* text;
    std::vector<std::string> symbols;
    std::vector<TermInstruction> code;
    std::size_t stack;
  } cases[] = {
      {"x > 1", {"x"}, {load(0), constant(1), compare(Comparison::Greater)}, 2},
      {"not (a < b) or c == 0",
       {"a", "b", "c"},
       {load(0), load(1), compare(Comparison::Less), op(TermOp::Negate), load(2), constant(0),
        compare(Comparison::Equal), op(TermOp::OrMax)},
       3},
      {"a > 0 implies b > 0",
       {"a", "b"},
       {load(0), constant(0), compare(Comparison::Greater), op(TermOp::Negate), load(1),
        constant(0), compare(Comparison::Greater), op(TermOp::OrMax)},
       3},
      {"(a > 0 implies b > 0) implies c > 0",
       {"a", "b", "c"},
       {load(0), constant(0), compare(Comparison::Greater), op(TermOp::Negate), load(1),
        constant(0), compare(Comparison::Greater), op(TermOp::OrMax), op(TermOp::Negate), load(2),
        constant(0), compare(Comparison::Greater), op(TermOp::OrMax)},
       3},
      {"min(y, 2) * x >= abs(x)",
       {"x", "y"},
       {load(1), constant(2), op(TermOp::Min), load(0), op(TermOp::Mul), load(0), op(TermOp::Abs),
        compare(Comparison::GreaterEqual)},
       2},
  };
  for (const auto& c : cases) {
    Compiled atomic = compiled(c.text, c.symbols);
    EXPECT_EQ(atomic.node.program().code, c.code) << c.text;
    // The stack vector is sized to the peak depth, e.g. 2 for "x > 1": x and 1 are pushed before
    // Compare leaves one value.
    EXPECT_EQ(atomic.node.program().stack.size(), c.stack) << c.text;
  }
}

// Slots are given in the order a, b, x, y. Every expression here must step without error and give
// an exact verdict.
double run(const char* text, std::vector<double> slots) {
  std::vector<std::string> symbols = {"a", "b", "x", "y"};
  StreamVerdict v = compiled(text, symbols).node.step({slots, 0, {}, {}}).value();
  EXPECT_TRUE(v.exact);
  return v.value();
}

// Robustness is a signed margin. "x ^ 2 - y > 0" with x = 3, y = 1 gives 9 - 1 = 8. Equality gives
// minus the distance: -7 % 2.5 is -2 (the sign of the dividend), so == 0 gives -2. log is base 10
// (log 100 = 2) and ln is natural. NaN from sqrt(-1) survives both the predicate and not.
TEST(StreamBytecode, EvaluatesLikeThePredicateRobustness) {
  const struct {
    const char* text;
    std::vector<double> slots;  // a, b, x, y
    double expected;
  } cases[] = {
      {"a > 0 implies b > 0", {2, -1, 0, 0}, -1},
      {"a > 0 implies b > 0", {-2, -1, 0, 0}, 2},
      {"x % 2.5 == 0", {0, 0, -7, 0}, -2},
      {"log(x) > 0", {0, 0, 100, 0}, 2},
      {"ln(x) > 0", {0, 0, std::exp(1.0), 0}, 1},
      {"x ^ 2 - y > 0", {0, 0, 3, 1}, 8},
      {"floor(x) + ceil(y) < 0", {0, 0, 1.5, -1.5}, 0},
      {"sqrt(x) > 0", {0, 0, -1, 0}, kNaN},
      {"not x > 0", {0, 0, kNaN, 0}, kNaN},
  };
  for (const auto& c : cases) {
    const double got = run(c.text, c.slots);
    // Equal values pass, and a NaN result matches a NaN expectation.
    EXPECT_TRUE(got == c.expected || (std::isnan(got) && std::isnan(c.expected)))
        << c.text << ": " << got;
  }
}

// A shared node is computed at its first use, kept in a shared cell by Store, and read back with
// Load. Store leaves its value on the stack, since the Compare right after it still consumes e.
// That is why the peak depth reaches 4, while the implication's right side is being built.
TEST(StreamBytecode, SharedNodesAreComputedOnceAndReadBack) {
  // e = x + y is shared by two predicates, and the first predicate by the implication.
  Expr e = make_binary(BinaryOp::Add, make_variable("x"), make_variable("y")).value();
  Formula positive = make_predicate(e, Comparison::Greater, make_literal(0)).value();
  Formula small = make_predicate(e, Comparison::Less, make_literal(5)).value();
  Formula f = make_binary(FormulaKind::And, positive,
                          make_binary(FormulaKind::Implies, positive, small).value())
                  .value();
  AtomicNode node = compile_atomic_node(*f, {"x", "y"}).value();
  const TermInstruction load_shared0{TermOp::Load, 0, 0}, load_shared1{TermOp::Load, 0, 1};
  EXPECT_EQ(node.program().code, (std::vector<TermInstruction>{load(0),
                                                               load(1),
                                                               op(TermOp::Add),
                                                               {TermOp::Store, 0, 0},
                                                               constant(0),
                                                               compare(Comparison::Greater),
                                                               {TermOp::Store, 0, 1},
                                                               load_shared1,
                                                               op(TermOp::Negate),
                                                               load_shared0,
                                                               constant(5),
                                                               compare(Comparison::Less),
                                                               op(TermOp::OrMax),
                                                               op(TermOp::AndMin)}));
  EXPECT_EQ(node.program().shared.size(), 2u);
  EXPECT_EQ(node.program().stack.size(), 4u);
  const double slots[] = {1, 2};  // e = 3: positive 3, small 2, implies max(-3, 2) = 2
  EXPECT_EQ(node.step({slots, 0, {}, {}})->value(), 2);

  // A sum doubled 60 times holds 2^60 paths but 61 distinct nodes.
  Expr sum = make_variable("x");
  // Each round makes sum the left and right operand of a new Add. Compiling every path would need
  // 2^60 additions.
  for (int i = 0; i < 60; ++i) sum = make_binary(BinaryOp::Add, sum, sum).value();
  AtomicNode doubled =
      compile_atomic_node(*make_predicate(sum, Comparison::Greater, make_literal(0)).value(), {"x"})
          .value();
  // Under 200 instructions shows each distinct node compiled once. With x = 1 the value is 2^60.
  EXPECT_LT(doubled.program().code.size(), 200u);
  const double one[] = {1};
  EXPECT_EQ(doubled.step({one, 0, {}, {}})->value(), std::ldexp(1.0, 60));
}

// With n NaN and x = 3, min, max, and (AndMin) and or (OrMax) all return 3 whichever side the NaN
// is on.
TEST(StreamBytecode, MinAndMaxIgnoreNaN) {
  std::vector<std::string> symbols = {"n", "x"};
  const double slots[] = {kNaN, 3};
  for (const char* text : {"min(x, n) > 0", "min(n, x) > 0", "max(n, x) > 0", "max(x, n) > 0",
                           "x > 0 and n > 0", "n > 0 or x > 0"}) {
    EXPECT_EQ(compiled(text, symbols).node.step({slots, 0, {}, {}})->value(), 3) << text;
  }
}

// Zero and negative zero divisors fail the step; a NaN divisor yields NaN instead. The check is on
// the computed divisor: (y - y) with y = 1 fails although no literal zero appears.
TEST(StreamBytecode, DivisionByZeroFailsTheStepWithTheOperandsText) {
  std::vector<std::string> symbols = {"x", "y"};
  const struct {
    const char* text;
    double y;
    const char* message;  // empty: the step succeeds with NaN
  } cases[] = {
      {"x / y > 0", 0.0, "division by zero while evaluating `x / y`"},
      {"x / y > 0", -0.0, "division by zero while evaluating `x / y`"},
      {"x % y > 0", 0.0, "division by zero while evaluating `x % y`"},
      // The operands keep the parentheses their place needs, as offline.
      {"x / (y * 2) > 0", 0.0, "division by zero while evaluating `x / (y * 2)`"},
      {"(x + 1) % (y - y) > 0", 1.0, "division by zero while evaluating `(x + 1) % (y - y)`"},
      {"x / y > 0", kNaN, ""},
  };
  for (const auto& c : cases) {
    Compiled atomic = compiled(c.text, symbols);
    const double slots[] = {1, c.y};
    auto v = atomic.node.step({slots, 0, {}, {}});
    // An empty message marks the case that steps successfully with NaN.
    if (*c.message) {
      ASSERT_FALSE(v.has_value()) << c.text;
      EXPECT_EQ(v.error().kind(), ErrorKind::DivisionByZero);
      EXPECT_EQ(v.error().message(), c.message);
    } else {
      EXPECT_TRUE(std::isnan(v->value()));
    }
  }
}

// value() assumes the call expression builds.
Expr call(const char* name, std::vector<Expr> args) { return make_call(name, args).value(); }

// Function names are case-sensitive, so Sqrt is unknown. A binary operator's left operand is
// judged first: the unknown variable z is reported before the unknown call f.
TEST(StreamBytecode, RefusesUnknownFunctionsAndWrongArityBeforeTheArguments) {
  std::vector<std::string> symbols = {"x", "y"};
  Expr x = make_variable("x"), y = make_variable("y");
  const struct {
    Expr term;
    const char* message;
  } cases[] = {
      {call("abs", {x, y}), "function `abs` takes 1 argument(s) but got 2"},
      {call("hypot", {x, y}),
       "unknown function `hypot` applied to 2 argument(s); supported functions are abs, sqrt, "
       "exp, ln, log, sin, cos, tan, floor, ceil, min, max"},
      {call("Sqrt", {x}),
       "unknown function `Sqrt` applied to 1 argument(s); supported functions are abs, sqrt, "
       "exp, ln, log, sin, cos, tan, floor, ceil, min, max"},
      // A call is judged before its arguments, and arguments left to right.
      {call("abs", {call("hypot", {x}), y}), "function `abs` takes 1 argument(s) but got 2"},
      {call("max", {call("hypot", {x}), make_variable("z")}),
       "unknown function `hypot` applied to 1 argument(s); supported functions are abs, sqrt, "
       "exp, ln, log, sin, cos, tan, floor, ceil, min, max"},
      {make_binary(BinaryOp::Add, make_variable("z"), call("f", {})).value(),
       "no value available for variable `z`; add a signal named `z` to the trace, or include it "
       "in the streaming update"},
  };
  for (const auto& c : cases) {
    TermProgram program;
    // The program is only an output target here; each case must fail before anything of it is
    // used.
    Status s = compile_term(*c.term, symbols, program);
    ASSERT_FALSE(s.has_value()) << c.message;
    EXPECT_EQ(s.error().message(), c.message);
  }
}

TEST(StreamBytecode, RefusesTemporalOperatorsInsideAnAtomicSubformula) {
  TermProgram program;
  // The always sits in only one operand of the and, yet compile_atomic refuses the whole formula.
  Status s = compile_atomic(*must_parse("x > 0 and always[0, 1](x > 0)"), {"x"}, program);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message(),
            "unsupported: a temporal or probabilistic operator inside an atomic subformula");
}

}  // namespace
}  // namespace tolvar
