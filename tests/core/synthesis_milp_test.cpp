/*
 * Tests the MILP synthesis backend, from the low-level encodings that add variables and rows to a
 * MilpProblem, through whole-formula encoding over a linear model, to big-M sizing, refusals and
 * the branch-and-bound search that returns an input sequence. Many checks compare exact variable
 * indices, row terms and messages, so they pin down the order in which the encoder adds variables
 * and rows. Optima are cross-checked by rolling the found input out through the model and scoring
 * the trace with discrete robustness, so encoding and semantics must agree.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "formula/parser.hpp"
#include "semantics/discrete/robustness.hpp"
#include "synthesis/milp/big_m.hpp"
#include "synthesis/milp/encodings.hpp"
#include "synthesis/milp/formula_encoder.hpp"
#include "synthesis/milp/milp_synthesis.hpp"
#include "synthesis_fixtures.hpp"
#include "util/limits.hpp"
#include "worker_stack.hpp"

namespace tolvar {
namespace {

using namespace testing;
using Values = std::vector<double>;
using Terms = std::vector<std::pair<std::size_t, double>>;

// Shorthands for an operand that names a program variable by index or holds a constant.
MilpOperand var_op(std::size_t v) { return MilpOperand::of_variable(v); }
MilpOperand const_op(double c) { return MilpOperand::of_constant(c); }

// A program with `variables` free variables, dt = 1 and the given horizon.
MilpProblem program(std::size_t variables, std::uint64_t horizon = 5, double dt = 1) {
  MilpProblem p;
  // Each variable is unbounded both ways, so variables the encodings add start at index
  // `variables`.
  for (std::size_t i = 0; i < variables; ++i) p.add_variable(-kInf, kInf);
  p.horizon = horizon;
  p.dt = dt;
  // The big-M of 10 reappears as a selector coefficient and a right-hand side in
  // RowsOfAMaximumAndANegation.
  p.big_m = 10;
  return p;
}

// Constants are compared with same_bits rather than ==, which the cases rely on to tell -0.0 from
// 0 and to match a NaN result.
bool same_operand(const MilpOperand& a, const MilpOperand& b) {
  return a.is_constant == b.is_constant &&
         (a.is_constant ? same_bits(a.constant, b.constant) : a.variable == b.variable);
}

TEST(MilpEncodings, MinimumAndMaximum) {
  struct Case {
    std::vector<MilpOperand> operands;
    bool is_max;
    MilpOperand result;
    std::size_t added_variables, added_rows;
  };
  // Infinite constants either drop out or decide the result without rows: +inf vanishes from a
  // minimum, while -inf absorbs it. A finite constant becomes a fixed variable at index 10. Two
  // operands cost a result and two selectors (4 variables) and 2 + 2 + 1 = 5 rows; three variable
  // operands cost a result and three selectors and 3 + 3 + 1 = 7 rows.
  const Case cases[] = {
      {{}, false, const_op(kInf), 0, 0},
      {{}, true, const_op(-kInf), 0, 0},
      {{const_op(kInf), var_op(7)}, false, var_op(7), 0, 0},
      {{var_op(7), const_op(-kInf), var_op(8)}, false, const_op(-kInf), 0, 0},
      {{var_op(7), const_op(kNaN)}, false, const_op(kNaN), 0, 0},
      {{const_op(-kInf), var_op(7), const_op(kNaN)}, true, var_op(7), 0, 0},
      {{var_op(7), const_op(kInf)}, true, const_op(kInf), 0, 0},
      // The finite constant's fixed variable stays, unreferenced, when a later one absorbs.
      {{const_op(3), const_op(kInf)}, true, const_op(kInf), 1, 0},
      {{const_op(3)}, false, var_op(10), 1, 0},
      {{const_op(3), var_op(7)}, true, var_op(11), 4, 5},
      {{var_op(1), var_op(2), var_op(3)}, false, var_op(10), 4, 7},
  };
  // `&c - cases` streams the case's index, so a failure names its row of the table.
  for (const Case& c : cases) {
    // Ten variables already exist, so the first one added gets index 10.
    MilpProblem p = program(10);
    const MilpOperand got = encode_min_max(p, c.operands, c.is_max);
    EXPECT_TRUE(same_operand(got, c.result)) << &c - cases;
    EXPECT_EQ(p.variable_count(), 10 + c.added_variables) << &c - cases;
    EXPECT_EQ(p.rows.size(), c.added_rows) << &c - cases;
  }
}

TEST(MilpEncodings, RowsOfAMaximumAndANegation) {
  MilpProblem p = program(10);
  const MilpOperand pair[] = {const_op(3), var_op(7)};
  encode_min_max(p, pair, true);
  // Fixed 10 at 3, result 11, selectors 12 and 13.
  EXPECT_EQ(p.lower[10], 3);
  EXPECT_EQ(p.upper[10], 3);
  EXPECT_EQ(p.binaries, (std::vector<std::size_t>{12, 13}));
  ASSERT_EQ(p.rows.size(), 5u);
  // Row 0 keeps the result at or above operand 10. Row 1 reads result - operand + 10·z12 <= 10, so
  // the result equals the operand when selector z12 is 1 and is loose by M otherwise.
  EXPECT_EQ(p.rows[0].terms, (Terms{{11, 1}, {10, -1}}));
  EXPECT_EQ(p.rows[0].sense, RowSense::GreaterEqual);
  EXPECT_EQ(p.rows[1].terms, (Terms{{11, 1}, {10, -1}, {12, 10}}));
  EXPECT_EQ(p.rows[1].rhs, 10);
  EXPECT_EQ(p.rows[1].sense, RowSense::LessEqual);
  // Selectors summing to exactly 1 make one operand the maximum.
  EXPECT_EQ(p.rows[4].terms, (Terms{{12, 1}, {13, 1}}));
  EXPECT_EQ(p.rows[4].rhs, 1);

  MilpProblem q = program(2);
  // A constant is negated by folding, with no row added, and 0 becomes -0.0.
  EXPECT_TRUE(same_operand(negate_operand(q, const_op(0)), const_op(-0.0)));
  // Negating variable 1 adds variable 2 and one row with terms x2 + x1 and right-hand side 0.
  EXPECT_TRUE(same_operand(negate_operand(q, var_op(1)), var_op(2)));
  EXPECT_EQ(q.rows[0].terms, (Terms{{2, 1}, {1, 1}}));
  EXPECT_EQ(q.rows[0].rhs, 0);
}

TEST(MilpEncodings, WindowSamples) {
  struct Case {
    std::uint64_t horizon;
    double dt;
    std::uint64_t at;
    double lower, upper;
    std::vector<std::uint64_t> samples;
  };
  // Samples are the indices from at + lower/dt to at + upper/dt, cut at the horizon. For example,
  // at 4 with [0, 2] the last index 6 is dropped, giving 4 and 5. At 2 with [1, inf] the samples
  // are 3 to 5. A window starting at 7 past horizon 5 is empty.
  const Case cases[] = {
      {5, 1, 0, 0, 2, {0, 1, 2}},
      {5, 1, 4, 0, 2, {4, 5}},
      {5, 1, 0, 7, 9, {}},
      {5, 1, 2, 1, kInf, {3, 4, 5}},
      {10, 0.1, 0, 0, 0.3, {0, 1, 2, 3}},  // 3 * 0.1 passes 0.3 by less than the slack
      {10, 0.1, 1, 0.2, 0.2, {3}},
  };
  for (const Case& c : cases) {
    const MilpProblem p = program(0, c.horizon, c.dt);
    EXPECT_EQ(window_samples(p, c.at, c.lower, c.upper), c.samples) << &c - cases;
  }
}

TEST(MilpEncodings, WhichFormulasEncode) {
  struct Case {
    const char* text;
    bool encodable;
  };
  // Encodability needs affine terms and future-time operators throughout; one product, function
  // call, modulo, past operator or probabilistic operator anywhere refuses the whole formula.
  const Case cases[] = {
      {"x > 0", true},
      {"next (x > 0)", true},
      {"((x + 2 * y) / 4 <= 3) until[0, 5] (y > 1)", true},
      {"not (x == 1) implies always[0, 3] (eventually (x - y != 0) or x < 1)", true},
      {"time > 0", true},  // not a state, refused only when encoded
      {"x * y > 0", false},
      {"abs(x) > 0", false},
      {"x % 2 > 0", false},
      {"historically[0, 1] (x > 0)", false},
      {"x > 0 and once (x > 1)", false},
      {"(x > 0) since (y > 0)", false},
      {"always (P>=0.9 (x > 0))", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_milp_encodable(*parse_formula(c.text).value()), c.encodable) << c.text;
}

// x(k+1) = x(k) + u(k), y(k+1) = y(k) from x = 1, y = -2 over `horizon` unit steps.
LinearModel drift(std::uint64_t horizon) {
  // The fields are A, B, x0, names, dt and horizon. The single input drives only x, and y keeps
  // its value -2.
  return {{{1, 0}, {0, 1}}, {{1}, {0}}, {1, -2}, {"x", "y"}, 1, horizon};
}

Bounds unit_box(std::size_t n, double low = -1, double high = 1) {
  return validate_bounds(Values(n, low), Values(n, high)).value();
}

// The numbering used below is: inputs at 0..4, then x at sample k is 5 + 2k and y is 6 + 2k,
// ending at 16.
TEST(MilpEncoder, Predicates) {
  const EncodedSynthesis greater =
      encode_synthesis(drift(5), *parse_formula("x > 0").value(), unit_box(5)).value();
  // 5 inputs, then x and y at samples 0 .. 5, then the predicate's variable.
  ASSERT_FALSE(greater.root.is_constant);
  EXPECT_EQ(greater.root.variable, 17u);
  EXPECT_TRUE(greater.problem.binaries.empty());
  // The root's variable carries objective weight 1.
  EXPECT_EQ(greater.problem.objective[17], 1);
  const MilpRow& row = greater.problem.rows.back();
  // x > 0 gives r = x0 - 0, written r - x0 = 0; an equality row needs no binary.
  EXPECT_EQ(row.terms, (Terms{{17, 1}, {5, -1}}));
  EXPECT_EQ(row.sense, RowSense::Equal);
  EXPECT_EQ(row.rhs, 0);

  const EncodedSynthesis less =
      encode_synthesis(drift(5), *parse_formula("next (x < y + 3)").value(), unit_box(5)).value();
  // x < y + 3 at sample 1 gives r = y1 + 3 - x1, written r + x1 - y1 = 3 with x1 at 7 and y1 at 8.
  EXPECT_EQ(less.problem.rows.back().terms, (Terms{{17, 1}, {7, 1}, {8, -1}}));
  EXPECT_EQ(less.problem.rows.back().rhs, 3);

  const EncodedSynthesis constants =
      encode_synthesis(drift(5), *parse_formula("1 < 2").value(), unit_box(5)).value();
  // 1 < 2 has robustness 2 - 1, so the row pins r to 1 alone.
  EXPECT_EQ(constants.problem.rows.back().terms, (Terms{{17, 1}}));
  EXPECT_EQ(constants.problem.rows.back().rhs, 1);
}

TEST(MilpEncoder, WindowsAndNext) {
  const EncodedSynthesis eventually =
      encode_synthesis(drift(5), *parse_formula("eventually[0, 2] (x > 1)").value(), unit_box(5))
          .value();
  // Three predicate variables, one result and three selectors.
  EXPECT_EQ(eventually.problem.variable_count(), 17u + 3 + 1 + 3);
  EXPECT_EQ(eventually.problem.binaries.size(), 3u);

  struct Case {
    const char* text;
    bool constant;
    double value;
  };
  // Empty windows fold to a constant root. always over nothing is +inf and eventually over nothing
  // is -inf. Five nexts reach sample 5, the last one, and stay a variable, but a sixth passes the
  // horizon and gives -inf. In the last case the empty always makes the disjunction +inf.
  const Case cases[] = {
      {"always[100, 200] (x > 0)", true, kInf},
      {"eventually[7, 9] (x > 0)", true, -kInf},
      {"next (next (next (next (next (x > 0)))))", false, 0},
      {"next (next (next (next (next (next (x > 0))))))", true, -kInf},
      {"always[4, 5] (next (next (x > 0)))", true, -kInf},
      {"(x > 0) until[6, 9] (x > 1)", true, -kInf},
      {"eventually[0, 2] (x > 0) or always[9, 9] (x < 0)", true, kInf},
  };
  for (const Case& c : cases) {
    const EncodedSynthesis e =
        encode_synthesis(drift(5), *parse_formula(c.text).value(), unit_box(5)).value();
    EXPECT_EQ(e.root.is_constant, c.constant) << c.text;
    if (c.constant) {
      EXPECT_EQ(e.root.constant, c.value) << c.text;
    }
  }
  // Until at sample 0 over samples 0 .. 2: the right operand at j, the left at 0 .. j - 1.
  const EncodedSynthesis until =
      encode_synthesis(drift(5), *parse_formula("(x > 0) until[0, 2] (y > 0)").value(), unit_box(5))
          .value();
  // 1 + 2 + 3 predicate variables, the minima of groups of 2 and 3, the maximum of 3.
  EXPECT_EQ(until.problem.binaries.size(), 2u + 3 + 3);
}

TEST(MilpEncoder, Refusals) {
  const char* const past =
      "the MILP backend encodes only future-time STL; past operators "
      "(historically, once, since) are not yet encoded";
  struct Case {
    const char* text;
    const char* message;
  };
  // Division by a term that is zero once simplified, such as y - y, or by a literal 0, gets the
  // same message as a variable divisor.
  const Case cases[] = {
      {"z > 0",
       "the MILP backend's predicate names a signal the affine model does not carry as a "
       "state component"},
      {"x * y > 0",
       "the MILP backend supports only affine predicate terms; a product of two "
       "state-dependent terms is nonlinear"},
      {"1 / x > 0",
       "the MILP backend divides an affine term only by a nonzero constant; a variable "
       "divisor is nonlinear"},
      {"x / (y - y) > 0",
       "the MILP backend divides an affine term only by a nonzero constant; a "
       "variable divisor is nonlinear"},
      {"x / 0 > 0",
       "the MILP backend divides an affine term only by a nonzero constant; a variable "
       "divisor is nonlinear"},
      {"x % 2 > 0",
       "the MILP backend supports only affine predicate terms; modulo and power are "
       "nonlinear"},
      {"x ^ 2 > 0",
       "the MILP backend supports only affine predicate terms; modulo and power are "
       "nonlinear"},
      {"abs(z) > 0",
       "the MILP backend supports only affine predicate terms; a function call is "
       "not affine"},
      {"historically (x > 0)", past},
      {"x > 0 and once (x > 0)", past},
      {"(x > 0) since (x > 1)", past},
      {"P>=0.5 (x > 0)", "the MILP backend does not encode the probabilistic operator"},
      // The first refusal in encoding order wins.
      {"z > 0 or historically (x > 0)",
       "the MILP backend's predicate names a signal the affine "
       "model does not carry as a state component"},
  };
  // milp_synthesize returns the encoder's refusal as an Unsupported error whose message carries
  // the prefix "unsupported: ".
  for (const Case& c : cases) {
    const auto result = milp_synthesize(drift(5), *parse_formula(c.text).value(), unit_box(5));
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().kind(), ErrorKind::Unsupported) << c.text;
    EXPECT_EQ(result.error().message(), std::string("unsupported: ") + c.message) << c.text;
  }
}

TEST(MilpSynthesis, BoxAndSpanRefusals) {
  const Formula spec = parse_formula("x > 0").value();
  struct Case {
    LinearModel model;
    Bounds box;
    const char* message;
  };
  // Coordinate 1 is the first with an infinite side, so it is the one the message names.
  const Bounds half_open = validate_bounds({-1, -kInf, 0}, {1, 1, kInf}).value();
  // With 1e308 in both A and x0, x overflows after one step, so the state span is unbounded even
  // inside a unit box.
  LinearModel exploding = drift(3);
  exploding.a[0][0] = 1e308;
  exploding.x0[0] = 1e308;
  const Case cases[] = {
      {drift(5), unit_box(4),
       "bounds cover 4 inputs but the 5-step horizon with 1 inputs per step needs 5"},
      {drift(3), half_open,
       "input coordinate 1 is unbounded, so the optimal robustness is unbounded and the big-M "
       "encoding has no finite value; pass a finite input box or use Backend::Gradient"},
      {exploding, unit_box(3),
       "the model's reachable state span is unbounded, so the big-M encoding has no finite value; "
       "the MILP backend needs finite dynamics and a finite input box"},
  };
  for (const Case& c : cases) {
    const auto result = milp_synthesize(c.model, *spec, c.box);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().message(),
              std::string("invalid MILP synthesis configuration: ") + c.message);
  }
}

TEST(MilpSynthesis, BigM) {
  // Spans of x: 1, 2, 3 (|u| <= 1); of y: 2.
  EXPECT_EQ(reachable_state_spans(drift(2), unit_box(2)), (Values{3, 2}));
  struct Case {
    const char* text;
    double m;
  };
  // Here M is 4 times the predicate's bound plus 1. The bound is the absolute constants plus each
  // state's span times its absolute coefficient. For example, x - 2y < 1 gives 1 + 3 + 2·2 = 8, so
  // M = 33. A span is the largest magnitude reached, so the constant y still has span 2.
  const Case cases[] = {
      {"x > 0", 13},  // 4 * 3 + 1
      {"x - 2 * y < 1", 4 * (1 + 3 + 4) + 1},
      {"time > 5", 21},              // not a state: span 0
      {"abs(x) > 100", 1},           // not affine: no bound
      {"historically (y > 7)", 37},  // counted although it cannot be encoded
      {"0.1 > 0.2", 4 * (0.2 - 0.1) + 1},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(big_m_constant(drift(2), *parse_formula(c.text).value(), unit_box(2)).value(),
                     c.m)
        << c.text;
}

TEST(MilpSynthesis, Optima) {
  struct Case {
    const char* text;
    Values box_low, box_high;
    double robustness;  // of the optimal input
  };
  // x starts at 1 and each input moves it by at most 1. For example, eventually[0, 3] (x > 3.5) is
  // best served by x reaching 4, for robustness 0.5. In the last case u0 >= 0.5 forces x1 >= 1.5
  // against 1 + y = -1, so the best is -2.5.
  const Case cases[] = {
      {"always[0, 3] (x > 0)", {-1, -1, -1}, {1, 1, 1}, 1},
      {"eventually[0, 3] (x > 3.5)", {-1, -1, -1}, {1, 1, 1}, 0.5},
      {"always[0, 3] (x - 1 < 0.5 and x - 1 > -0.5)", {-1, -1, -1}, {1, 1, 1}, 0.5},
      {"(x < 2.5) until[0, 3] (x > 1.5)", {-1, -1, -1}, {1, 1, 1}, 1},
      {"x == 1 and next (x != 1)", {-1, -1, -1}, {1, 1, 1}, 0},
      {"always[0, 3] (x <= 1 + y)", {0.5, -1, -1}, {1, 1, 1}, -2.5},
  };
  for (const Case& c : cases) {
    const Formula spec = parse_formula(c.text).value();
    const LinearModel model = drift(3);
    const Bounds box = validate_bounds(c.box_low, c.box_high).value();
    const MilpSynthesis found = milp_search(model, *spec, box).value();
    ASSERT_TRUE(found.search.incumbent) << c.text;
    EXPECT_NEAR(found.search.incumbent->objective, c.robustness, 1e-9) << c.text;
    // The rollout and discrete robustness score the returned input independently of the program,
    // catching any disagreement between encoding and semantics.
    const Trace trace = linear_rollout(model, model.x0, found.input).value();
    EXPECT_NEAR(discrete_robustness(*spec, trace).value(), c.robustness, 1e-9) << c.text;
  }
}

// Programs whose relaxations once pivoted on entries of about 1e-9 beside big-M entries in the
// thousands: the first ran every relaxation into the pivot cap and found nothing, the second
// reported -159883 as its optimum. The optima are those of SciPy's HiGHS on the same programs.
TEST(MilpSynthesis, TinyPivotsBesideBigMEntries) {
  struct Case {
    double dt;
    const char* text;
    double robustness;
  };
  const Case cases[] = {
      {1, "always[4, 9] (h >= 1.5) and always (h >= 0 and h <= 2.5)", 0.5},
      {0.5, "always[4, 6] (h >= 2.5) and always (h >= 0 and h <= 4.5)", 1},
  };
  for (const Case& c : cases) {
    // A mass at rest at height 1, its acceleration in [-2, 2] over 12 steps.
    const LinearModel model{
        {{1, c.dt}, {0, 1}}, {{c.dt * c.dt / 2}, {c.dt}}, {1, 0}, {"h", "v"}, c.dt, 12};
    const Formula spec = parse_formula(c.text).value();
    // No deadline, so that slow builds run the same search.
    const auto found =
        milp_search(model, *spec, unit_box(12, -2, 2), {200000, std::chrono::hours(1)});
    // A missing solution is reported as a failure and the case skipped, so the other case still
    // runs.
    if (!found || !found->search.incumbent) {
      ADD_FAILURE() << c.text << ": no integral solution";
      continue;
    }
    EXPECT_EQ(found->search.stopped, 0u) << c.text;
    EXPECT_NEAR(found->search.incumbent->objective, c.robustness, 1e-9) << c.text;
    const Trace trace = linear_rollout(model, model.x0, found->input).value();
    EXPECT_NEAR(discrete_robustness(*spec, trace).value(), c.robustness, 1e-9) << c.text;
  }
}

TEST(MilpSynthesis, ConstantRootsSolveNothing) {
  // An empty window: every input is as good; the one nearest zero.
  const Formula spec = parse_formula("always[100, 200] (x > 0)").value();
  const Bounds box = validate_bounds({0.5, -1, -2}, {1, 1, -1}).value();
  const MilpSynthesis found = milp_search(drift(3), *spec, box).value();
  // With a constant root no program is solved and each input is the box point nearest zero: 0.5
  // from [0.5, 1], 0 from [-1, 1] and -1 from [-2, -1].
  EXPECT_EQ(found.input, (Values{0.5, 0, -1}));
  EXPECT_EQ(found.search.nodes, 0u);
  // A lone predicate has no selector: its first relaxation is integral.
  EXPECT_EQ(milp_search(drift(3), *parse_formula("x > 0").value(), box)->search.nodes, 1u);
}

TEST(MilpSynthesis, SearchLimits) {
  const Formula spec = parse_formula("eventually[0, 3] (x > 3.5 or x < -1.5)").value();
  // A limit of 1 allows the root relaxation only. No integral incumbent is found, yet the fallback
  // still yields an input of full length.
  const MilpSynthesis one = milp_search(drift(3), *spec, unit_box(3), {1}).value();
  EXPECT_FALSE(one.search.incumbent);
  ASSERT_TRUE(one.search.fallback);
  EXPECT_EQ(one.input.size(), 3u);
  // A limit of 0 solves nothing, so there is no fallback either and the call fails with a
  // configuration error.
  const auto none = milp_search(drift(3), *spec, unit_box(3), {0});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(),
            "invalid MILP synthesis configuration: the search stopped before it solved any "
            "relaxation of the encoded program; shorten the horizon or the formula's windows, or "
            "use Backend::Gradient");
}

// Binary z0, z1 with z0 + z1 <= 1.5 and the objective `weights`.
MilpProblem two_selectors(Values weights) {
  MilpProblem p;
  for (double w : weights) {
    p.binaries.push_back(p.add_variable(0, 1));
    // add_variable gives the new variable an objective entry, so back() is its weight.
    p.objective.back() = w;
  }
  // In an integral point, z0 + z1 <= 1.5 lets at most one selector be 1.
  p.rows.push_back({{{0, 1}, {1, 1}}, 1.5, RowSense::LessEqual});
  return p;
}

TEST(BranchAndBound, DepthFirstWithTheOneBranchFirst) {
  // The root relaxation puts z0 at 0.5 and z1 at 1. Fixing z0 to 1 first finds (1, 0); (0, 1),
  // as good, is then pruned.
  const BranchAndBoundResult tie = branch_and_bound(two_selectors({1, 1}), {});
  EXPECT_EQ(tie.fallback->values, (Values{0.5, 1}));
  EXPECT_EQ(tie.fallback->objective, 1.5);
  ASSERT_TRUE(tie.incumbent);
  EXPECT_EQ(tie.incumbent->values, (Values{1, 0}));
  EXPECT_EQ(tie.incumbent->objective, 1);
  // Root, z0 = 1, z0 = 1 with z1 = 1 (infeasible), with z1 = 0, then z0 = 0 (pruned).
  EXPECT_EQ(tie.nodes, 5u);
  // With weights 1 and 2 the z0 = 1 branch still finds (1, 0) first, worth 1. The later z0 = 0
  // branch then reaches (0, 1), worth 2, and replaces it.
  const BranchAndBoundResult better = branch_and_bound(two_selectors({1, 2}), {});
  EXPECT_EQ(better.incumbent->values, (Values{0, 1}));
}

// Encoding and search walk the deepest formulas and terms on a small thread stack.
TEST(MilpEncoder, DeepestTreesFitASmallStack) {
  // The whole test runs on a thread with a small stack, so recursion that is too deep fails here
  // rather than passing silently.
  run_with_stack(kSmallStackBytes, [] {
    // Operator levels a predicate's own three leave below the limit.
    const std::size_t levels = limits::kMaxTreeDepth - 3;
    Formula chain = gt("x", 0);
    for (std::size_t i = 0; i < levels; ++i)
      chain = i % 2 ? unary(FormulaKind::Not, chain) : binary(FormulaKind::And, gt("y", -9), chain);
    const EncodedSynthesis encoded = encode_synthesis(drift(1), *chain, unit_box(1)).value();
    EXPECT_FALSE(encoded.root.is_constant);
    EXPECT_TRUE(is_milp_encodable(*chain));

    // An empty window on the right of every conjunction makes the root a constant.
    Formula empty = gt("x", 0);
    for (std::size_t i = 0; i < levels; ++i)
      empty =
          binary(FormulaKind::And, empty, temporal(FormulaKind::Eventually, iv(5, 6), gt("x", 0)));
    // Each right operand is an eventually window past the one-step horizon, -inf, which makes
    // every minimum and the root constant. The input is then the box point nearest zero.
    EXPECT_EQ(milp_synthesize(drift(1), *empty, unit_box(1)).value(), Values{0});

    Expr quotient = var("x");
    // levels + 1 divisions by 1 nest the term one level deeper than the formula chain above.
    for (std::size_t i = 0; i <= levels; ++i) quotient = arith(BinaryOp::Div, quotient, num(1));
    const Formula deep_term = pred(quotient, Comparison::Less, num(4));
    // The predicate is read at sample 0, where x is its initial 1 whatever the input, so the
    // optimum is 4 - 1 = 3.
    EXPECT_EQ(milp_search(drift(1), *deep_term, unit_box(1))->search.incumbent->objective, 3);
  });
}

}  // namespace
}  // namespace tolvar
