/*
 * Tests the JSON reader and writer for formulas. write_formula_json writes each variant as an
 * object tagged by its name, with a fixed member order and every float written with a fraction.
 * read_formula_json reads that form and several looser equivalent ones. The reread helper reads
 * text and writes it back, so a match with the canonical string checks both directions at once,
 * while a mismatch shows the reader's message. Further cases pin error messages with line and
 * column, the nesting bound shared by reader and writer, and the writer's refusal of values the
 * reader rejects.
 */
#include "formula/formula_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "util/limits.hpp"

namespace tolvar {
namespace {

Expr var(std::string name) { return make_variable(std::move(name)); }
Expr lit(double value) { return make_literal(value); }

Formula pred(Expr lhs, Comparison op, Expr rhs) {
  return *make_predicate(std::move(lhs), op, std::move(rhs));
}

// On a failed write the EXPECT records the message, and out comes back as it started, which is
// empty here.
std::string to_json(const Formula& formula) {
  std::string out;
  auto written = write_formula_json(*formula, out);
  EXPECT_TRUE(written) << written.error().message();
  return out;
}

// The canonical text of what `text` reads as, or the reader's message.
std::string reread(std::string_view text) {
  // On failure the message text itself is returned, so error cases compare it whole against the
  // expected string.
  auto formula = read_formula_json(text);
  if (!formula) return formula.error().message();
  return to_json(*formula);
}

// A predicate object of x > 1 as the writer writes it.
constexpr std::string_view kXGreater1 =
    R"({"Predicate":{"lhs":{"Variable":"x"},"op":"Greater","rhs":{"Literal":1.0}}})";

// The document nests count Not objects around kXGreater1, which adds three levels of its own: the
// Predicate object, its record, and the lhs or rhs object.
std::string nested_nots(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += R"({"Not":)";
  text += kXGreater1;
  text.append(count, '}');
  return text;
}

// A temporal variant is an array holding an interval record and then its operands, with an absent
// upper bound written as null. A probabilistic variant is an array of comparison name, threshold
// and formula. Whole numbers gain .0 while 0.9 stays 0.9.
TEST(FormulaJson, WritesTheWorkedExamplesAndReadsThemBack) {
  const Formula x_above_1 = pred(var("x"), Comparison::Greater, lit(1));
  const Formula always = *make_temporal(FormulaKind::Always, Interval{0, 5}, x_above_1);
  const Formula probably = *make_probabilistic(
      ProbabilityComparison::GreaterEqual, 0.9,
      *make_temporal(FormulaKind::Eventually, Interval{0, std::nullopt}, x_above_1));
  const Formula a = pred(var("a"), Comparison::Greater, lit(0));
  const Formula b = pred(var("b"), Comparison::LessEqual, lit(0));
  const Formula until = *make_temporal_binary(FormulaKind::Until, Interval{0, 2}, a, b);

  const std::string expected[] = {
      R"({"Always":[{"lower":0.0,"upper":5.0},)" + std::string(kXGreater1) + "]}",
      R"({"Probabilistic":["GreaterEqual",0.9,{"Eventually":[{"lower":0.0,"upper":null},)" +
          std::string(kXGreater1) + "]}]}",
      R"({"Until":[{"lower":0.0,"upper":2.0},)" + to_json(a) + "," + to_json(b) + "]}",
  };
  const Formula formulas[] = {always, probably, until};
  for (std::size_t i = 0; i < std::size(formulas); ++i) {
    // Each expected text must be what the writer gives and must also survive being read and
    // written again unchanged.
    EXPECT_EQ(to_json(formulas[i]), expected[i]);
    EXPECT_EQ(reread(expected[i]), expected[i]);
  }
}

// One tree holds every formula kind and every binary operator, plus a name with quote, backslash,
// newline, control and non-ASCII bytes. It also holds -0 as a literal and as a lower bound, the
// smallest subnormal, and calls to names outside the function table, one with no arguments.
TEST(FormulaJson, EveryVariantSurvivesTheRoundTrip) {
  const Expr term = *make_binary(
      BinaryOp::Pow,
      *make_binary(BinaryOp::Mod, *make_call("max", {var("a\"b\\c\n\x01 \xC3\xA9"), lit(-0.0)}),
                   *make_call("now", {})),
      *make_binary(BinaryOp::Div,
                   *make_binary(BinaryOp::Sub, lit(1e16),
                                *make_binary(BinaryOp::Mul, lit(5e-324), lit(0.1))),
                   *make_binary(BinaryOp::Add, var("y"), *make_call("Sin", {lit(1e-5)}))));
  Formula f = pred(term, Comparison::NotEqual, var("z"));
  for (auto op :
       {Comparison::Less, Comparison::LessEqual, Comparison::GreaterEqual, Comparison::Equal})
    f = *make_binary(FormulaKind::And, f, pred(var("v"), op, lit(2.5)));
  f = *make_binary(FormulaKind::Or, *make_unary(FormulaKind::Not, f),
                   *make_unary(FormulaKind::Next, f));
  f = *make_binary(FormulaKind::Implies, f, f);
  for (auto kind :
       {FormulaKind::Always, FormulaKind::Eventually, FormulaKind::Historically, FormulaKind::Once})
    f = *make_temporal(kind, Interval{0.5, 7}, f);
  f = *make_temporal_binary(FormulaKind::Until, Interval{0, std::nullopt}, f, f);
  f = *make_temporal_binary(FormulaKind::Since, Interval{-0.0, 0}, f, f);
  for (auto op : {ProbabilityComparison::Greater, ProbabilityComparison::LessEqual,
                  ProbabilityComparison::Less})
    f = *make_probabilistic(op, 0.25, f);

  const std::string text = to_json(f);
  auto back = read_formula_json(text);
  ASSERT_TRUE(back) << back.error().message();
  // Writing the read tree must reproduce the text, and its depth and variable set must match the
  // original's.
  EXPECT_EQ(to_json(*back), text);
  EXPECT_EQ((*back)->depth, f->depth);
  EXPECT_EQ(formula_variables(**back), formula_variables(*f));
}

// The canonical side is what the writer gives for the tree each input denotes. So the reader must
// build exactly that tree from forms the writer never emits: records as arrays in field order,
// unit names as a bare string or as an object with null, and unknown members whose values are
// skipped even when nested.
TEST(FormulaJson, ReadingAcceptsEveryWrittenShape) {
  const std::string body(kXGreater1);
  struct Case {
    std::string input;
    std::string canonical;
  };
  const Case cases[] = {
      // Members in any order, unknown members skipped, integers for floats.
      {R"({"Always":[{"upper":5,"lower":0,"note":"x"},)" + body + "]}",
       R"({"Always":[{"lower":0.0,"upper":5.0},)" + body + "]}"},
      // A missing upper bound is unbounded; records may be arrays.
      {R"({"Once":[{"lower":1},)" + body + "]}",
       R"({"Once":[{"lower":1.0,"upper":null},)" + body + "]}"},
      {R"({"Once":[[0,5],)" + body + "]}", R"({"Once":[{"lower":0.0,"upper":5.0},)" + body + "]}"},
      {R"({"Once":[[2,null],)" + body + "]}",
       R"({"Once":[{"lower":2.0,"upper":null},)" + body + "]}"},
      // Names without content in either form; predicates as arrays.
      {R"({"Predicate":{"rhs":{"Literal":1},"op":{"Greater":null},"lhs":{"Variable":"x"}}})", body},
      {R"({"Predicate":[{"Variable":"x"},"Greater",{"Literal":1e0}]})", body},
      {R"({"Probabilistic":[{"Less":null},1,)" + body + "]}",
       R"({"Probabilistic":["Less",1.0,)" + body + "]}"},
      {R"({"Predicate":{"lhs":{"Binary":[{"Mul":null},{"Variable":"x"},{"Literal":2}]},"op":"Less","rhs":{"Call":["f",[]]},"x":{"y":[1,[2]]}}})",
       R"({"Predicate":{"lhs":{"Binary":["Mul",{"Variable":"x"},{"Literal":2.0}]},"op":"Less","rhs":{"Call":["f",[]]}}})"},
      // Whitespace between any two tokens, before and after.
      {" \r\n\t{ \"Not\" :\n{\"Predicate\" : { \"lhs\" : { \"Variable\" : \"x\" } , \"op\" : "
       "\"Greater\" , \"rhs\" : { \"Literal\" : 1 } } } } \n ",
       R"({"Not":)" + body + "}"},
  };
  for (const auto& c : cases) EXPECT_EQ(reread(c.input), c.canonical) << c.input;
}

// Columns count bytes from 1 and mark where the reader stopped. With the 75-byte body, body + " x"
// stops at column 77, the x. [body body] under And stops at column 85: 8 bytes of {"And":[ plus
// 75, a space at 84, then the unexpected brace.
TEST(FormulaJson, ReadingErrorsNameTheirCauseAndPosition) {
  const std::string body(kXGreater1);  // 75 bytes
  struct Case {
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      // The document.
      {"", "EOF while parsing a value at line 1 column 0"},
      {body + " x", "trailing characters at line 1 column 77"},
      {"[" + body + "]", "expected value at line 1 column 1"},
      {"7", "expected value at line 1 column 1"},
      {R"({"Not":)" + body + R"(,"note":1})", "expected value at line 1 column 82"},
      {R"({"Not")", "EOF while parsing an object at line 1 column 6"},
      {R"({"Not":)" + body, "EOF while parsing an object at line 1 column 82"},
      {R"({1:2})", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
      {R"({"Predicate":{"lhs" {"Variable":"x"}}})", "expected `:` at line 1 column 21"},
      {R"({"Predicate":{"lhs":{"Variable":"x"} "op":"Less"}})",
       "expected `,` or `}` at line 1 column 38"},
      {R"({"Predicate":{,}})", "key must be a string at line 1 column 15"},
      {R"({"Predicate":{"lhs":{"Variable":"x"},)", "EOF while parsing a value at line 1 column 37"},
      {R"({"And":[)" + body + " " + body + "]}", "expected `,` or `]` at line 1 column 85"},
      {R"({"And":[)", "EOF while parsing a list at line 1 column 8"},
      // Variant names.
      {R"("Always")", "invalid type: unit variant, expected tuple variant at line 1 column 8"},
      {R"({"Not":"Predicate"})",
       "invalid type: unit variant, expected newtype variant at line 1 column 18"},
      {R"({"Eventualy":[]})",
       "unknown variant `Eventualy`, expected one of `Predicate`, `Not`, `And`, `Or`, `Implies`, "
       "`Always`, `Eventually`, `Until`, `Next`, `Since`, `Historically`, `Once`, "
       "`Probabilistic` at line 1 column 12"},
      {R"({"Predicate":{"lhs":{"Variable":"x"},"op":"<","rhs":{"Literal":1}}})",
       "unknown variant `<`, expected one of `Less`, `LessEqual`, `Greater`, `GreaterEqual`, "
       "`Equal`, `NotEqual` at line 1 column 45"},
      {R"({"Probabilistic":["Equal",0.5,)" + body + "]}",
       "unknown variant `Equal`, expected one of `GreaterEqual`, `Greater`, `LessEqual`, `Less` "
       "at line 1 column 25"},
      {R"({"Predicate":{"lhs":{"Var":"x"},"op":"Less","rhs":{"Literal":1}}})",
       "unknown variant `Var`, expected one of `Binary`, `Call`, `Literal`, `Variable` at line 1 "
       "column 26"},
      {R"({"Predicate":{"lhs":{"Binary":["Plus",{"Literal":1},{"Literal":1}]},"op":"Less","rhs":{"Literal":1}}})",
       "unknown variant `Plus`, expected one of `Add`, `Sub`, `Mul`, `Div`, `Mod`, `Pow` at line "
       "1 column 37"},
      {R"({"Predicate":{"lhs":{"Variable":"x"},"op":{"Less":1},"rhs":{"Literal":1}}})",
       "invalid type: integer `1`, expected unit at line 1 column 51"},
      {R"({"Predicate":{"lhs":{"Variable":"x"},"op":{"Less":null,"x":1},"rhs":{"Literal":1}}})",
       "expected value at line 1 column 54"},
      {R"({"Predicate":{"lhs":{"Variable":"x"},"op":3,"rhs":{"Literal":1}}})",
       "expected value at line 1 column 43"},
      // Tuple contents.
      {R"({"Always":[{"lower":0},)" + body + "," + body + "]}",
       "trailing characters at line 1 column 100"},
      {R"({"Always":[{"lower":0}]})",
       "invalid length 1, expected tuple variant Formula::Always with 2 elements at line 1 "
       "column 23"},
      {R"({"Until":[{"lower":0},)" + body + "]}",
       "invalid length 2, expected tuple variant Formula::Until with 3 elements at line 1 "
       "column 98"},
      {R"({"Probabilistic":[]})",
       "invalid length 0, expected tuple variant Formula::Probabilistic with 3 elements at line "
       "1 column 19"},
      {R"({"And":[)" + body + "," + body + ",]}", "trailing comma at line 1 column 161"},
      {R"({"And":{}})",
       "invalid type: map, expected tuple variant Formula::And at line 1 column 7"},
      {R"({"Predicate":{"lhs":{"Binary":["Add",{"Literal":1}]},"op":"Less","rhs":{"Literal":1}}})",
       "invalid length 2, expected tuple variant Expr::Binary with 3 elements at line 1 column "
       "51"},
      {R"({"Predicate":{"lhs":{"Call":["f"]},"op":"Less","rhs":{"Literal":1}}})",
       "invalid length 1, expected tuple variant Expr::Call with 2 elements at line 1 column 33"},
      {R"({"Predicate":{"lhs":{"Call":["f",{}]},"op":"Less","rhs":{"Literal":1}}})",
       "invalid type: map, expected a sequence at line 1 column 33"},
      {R"({"Predicate":{"lhs":{"Call":[3,[]]},"op":"Less","rhs":{"Literal":1}}})",
       "invalid type: integer `3`, expected a string at line 1 column 30"},
      {R"({"Predicate":{"lhs":{"Variable":true},"op":"Less","rhs":{"Literal":1}}})",
       "invalid type: boolean `true`, expected a string at line 1 column 36"},
      // Records.
      {R"({"Predicate":{"lhs":{"Variable":"x"},"op":"Greater"}})",
       "missing field `rhs` at line 1 column 52"},
      {R"({"Predicate":{}})", "missing field `lhs` at line 1 column 15"},
      {R"({"Predicate":{"rhs":{"Literal":1},"lhs":{"Literal":1}}})",
       "missing field `op` at line 1 column 54"},
      {R"({"Predicate":{"lhs":{"Variable":"x"},"op":"Greater","op":"Less","rhs":{"Literal":1}}})",
       "duplicate field `op` at line 1 column 56"},
      {R"({"Predicate":"x"})",
       "invalid type: string \"x\", expected struct Predicate at line 1 column 16"},
      {R"({"Predicate":[{"Variable":"x"},"Less"]})",
       "invalid length 2, expected struct Predicate with 3 elements at line 1 column 38"},
      {R"({"Once":[5,)" + body + "]}",
       "invalid type: integer `5`, expected struct Interval at line 1 column 10"},
      {R"({"Once":[[0],)" + body + "]}",
       "invalid length 1, expected struct Interval with 2 elements at line 1 column 12"},
      {R"({"Once":[{"upper":5},)" + body + "]}", "missing field `lower` at line 1 column 20"},
      {R"({"Once":[{"lower":0,"upper":5,"upper":6},)" + body + "]}",
       "duplicate field `upper` at line 1 column 37"},
      {R"({"Once":[{"lower":0,"upper":"5"},)" + body + "]}",
       "invalid type: string \"5\", expected f64 at line 1 column 31"},
      // Numbers.
      {R"({"Predicate":{"lhs":{"Literal":null},"op":"Less","rhs":{"Literal":1}}})",
       "invalid type: null, expected f64 at line 1 column 35"},
      {R"({"Predicate":{"lhs":{"Literal":1e400},"op":"Less","rhs":{"Literal":1}}})",
       "number out of range at line 1 column 36"},
      {R"({"Once":[{"lower":null},)" + body + "]}",
       "invalid type: null, expected f64 at line 1 column 22"},
      {R"({"Probabilistic":["Less",null,)" + body + "]}",
       "invalid type: null, expected f64 at line 1 column 29"},
      // Time bounds and thresholds are checked as the builders check them.
      {R"({"Once":[{"lower":-1,"upper":5},)" + body + "]}",
       "invalid interval configuration: an interval lower bound must be finite and at least 0, "
       "found -1 at line 1 column 31"},
      {R"({"Once":[[3,1],)" + body + "]}",
       "invalid interval configuration: interval lower bound 3 is greater than upper bound 1 at "
       "line 1 column 14"},
      {R"({"Probabilistic":["Less",1.5,)" + body + "]}",
       "probability threshold 1.5 is outside [0, 1] at line 1 column 28"},
      {R"({"Probabilistic":["Less",-0.1,)" + body + "]}",
       "probability threshold -0.1 is outside [0, 1] at line 1 column 29"},
      // Lines count from 1, columns in bytes from the line's start.
      {"{\"Not\":\n  {\"Predicate\":\n    {\"lhs\": 1}}}", "expected value at line 3 column 13"},
  };
  // Because reread returns the message on failure, an input that reads successfully would show its
  // canonical JSON here instead.
  for (const auto& c : cases) EXPECT_EQ(reread(c.input), c.message) << c.input;
}

TEST(FormulaJson, NestingLimitBoundsBothDirections) {
  // Each Not opens one object; x > 1 opens three more at once.
  EXPECT_EQ(reread(nested_nots(124)), nested_nots(124));
  // 124 Nots plus 3 levels make the 127 nested objects accepted, and 125 make 128. The refusal
  // falls at column 896: 125 copies of the 7-byte {"Not": take 875 bytes, and the predicate's
  // third opening brace ends 21 bytes later.
  EXPECT_EQ(reread(nested_nots(125)), "recursion limit exceeded at line 1 column 896");

  Formula f = pred(var("x"), Comparison::Greater, lit(1));
  // The writer applies the same bound: 125 Nots plus the predicate's 3 levels exceed 127, so
  // nothing is written and out keeps its earlier contents.
  for (int i = 0; i < 125; ++i) f = *make_unary(FormulaKind::Not, f);
  std::string out = "kept";
  auto written = write_formula_json(*f, out);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(),
            "the formula nests deeper than the 127 JSON arrays and objects a reader accepts");
  EXPECT_EQ(out, "kept");

  // A tree as deep as the builders allow is refused without exhausting the stack.
  while (f->tree_depth < limits::kMaxTreeDepth) f = *make_unary(FormulaKind::Not, f);
  EXPECT_FALSE(write_formula_json(*f, out));
}

// These trees are built without complaint, but JSON has no NaN or infinity and the reader enforces
// interval and threshold ranges. So the writer refuses them with the reader's messages, minus any
// position.
TEST(FormulaJson, WriterRefusesWhatTheReaderWouldRefuse) {
  const Formula x_above_1 = pred(var("x"), Comparison::Greater, lit(1));
  // NAN and INFINITY are the <cmath> macros, and with_literal places the given value on the right
  // of x <.
  auto with_literal = [](double value) { return pred(var("x"), Comparison::Less, lit(value)); };
  struct Case {
    Formula formula;
    std::string_view message;
  };
  const Case cases[] = {
      {with_literal(NAN), "the literal NaN is not finite, and JSON has no number for it"},
      {with_literal(-INFINITY), "the literal -inf is not finite, and JSON has no number for it"},
      {*make_temporal(FormulaKind::Always, Interval{-1, std::nullopt}, x_above_1),
       "invalid interval configuration: an interval lower bound must be finite and at least 0, "
       "found -1"},
      {*make_temporal_binary(FormulaKind::Since, Interval{0, INFINITY}, x_above_1, x_above_1),
       "invalid interval configuration: an interval upper bound must be finite; leave it "
       "unbounded for inf, found inf"},
      {*make_temporal(FormulaKind::Once, Interval{3, 1}, x_above_1),
       "invalid interval configuration: interval lower bound 3 is greater than upper bound 1"},
      {*make_probabilistic(ProbabilityComparison::Less, NAN, x_above_1),
       "probability threshold NaN is outside [0, 1]"},
      {*make_probabilistic(ProbabilityComparison::Less, 1.5, x_above_1),
       "probability threshold 1.5 is outside [0, 1]"},
  };
  for (const auto& c : cases) {
    std::string out = "kept";
    auto written = write_formula_json(*c.formula, out);
    ASSERT_FALSE(written) << out;
    EXPECT_EQ(written.error().message(), c.message);
    // out was seeded with "kept", so equality shows that a refused write appends nothing.
    EXPECT_EQ(out, "kept");
  }
}

}  // namespace
}  // namespace tolvar
