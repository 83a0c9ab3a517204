/*
 * Checks that bank_robustness evaluates every formula of a FormulaBank over one trace, under both
 * discrete and dense time, and returns one result per entry in entry order.
 */
#include "semantics/formula_bank.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "formula/parser.hpp"

namespace tolvar {
namespace {

FormulaBank bank_of(std::initializer_list<std::pair<const char*, const char*>> entries) {
  FormulaBank bank;
  // The parsed value is taken directly, so every text here must parse; failures arise only during
  // evaluation.
  for (const auto& [id, text] : entries) bank.entries.push_back({id, parse_formula(text).value()});
  return bank;
}

// The outer Result succeeds even though entries b and c fail on their own. d still yields 1, since
// x reaches 3 within [0, 1] and 3 - 2 = 1.
TEST(FormulaBank, EvaluatesEveryEntryInOrderEvenAfterAFailure) {
  const Trace trace = build_trace({0, 1}, {{"x", {1, 3}}}).value();
  const FormulaBank bank = bank_of(
      {{"a", "x > 0"}, {"b", "z > 0"}, {"c", "x / 0 > 0"}, {"d", "eventually[0, 1](x > 2)"}});
  for (TimeSemantics semantics : {TimeSemantics::Discrete, TimeSemantics::Dense}) {
    const std::vector<Result<double>> results = bank_robustness(bank, trace, semantics).value();
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].value(), 1);
    EXPECT_EQ(results[1].error().kind(), ErrorKind::UnknownVariable);
    EXPECT_FALSE(results[2].has_value());
    EXPECT_EQ(results[3].value(), 1);
  }
}

TEST(FormulaBank, DenseTimeReadsBetweenSamples) {
  const Trace trace = build_trace({0, 2}, {{"x", {0, 4}}}).value();
  const FormulaBank bank = bank_of({{"w", "eventually[0.5, 0.5](x > 0)"}});
  // The result 1 equals x at time 0.5 on the straight line from 0 at time 0 to 4 at time 2, a
  // point between samples.
  EXPECT_EQ(bank_robustness(bank, trace, TimeSemantics::Dense).value()[0].value(), 1);
  // Discrete time finds no sample in the window.
  EXPECT_EQ(bank_robustness(bank, trace, TimeSemantics::Discrete).value()[0].value(),
            -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace tolvar
