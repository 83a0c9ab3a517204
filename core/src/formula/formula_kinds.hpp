#pragma once
// The facts of every formula kind and comparison, one row each, read by the printer, the
// parser, the JSON form and the kind queries. A new kind gets its row here; every switch over
// the kinds lists each case without a default, so the compiler names each place that must
// handle it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "probability/probability_comparison.hpp"
#include "util/enum_rows.hpp"

namespace tolvar {

enum class FormulaKind : std::uint8_t {
  Predicate = 0,
  Not = 1,
  And = 2,
  Or = 3,
  Implies = 4,
  Always = 5,
  Eventually = 6,
  Until = 7,
  Next = 8,
  Since = 9,
  Historically = 10,
  Once = 11,
  Probabilistic = 12,
};

enum class Comparison : std::uint8_t {
  Less = 0,
  LessEqual = 1,
  Greater = 2,
  GreaterEqual = 3,
  Equal = 4,
  NotEqual = 5,
};

// Which way in time an operator reads its operands' values.
enum class TimeDirection : std::uint8_t { None, Future, Past };

struct FormulaKindFacts {
  FormulaKind kind;
  // The word the text form writes: before the operand of a one-operand kind, between the
  // operands of a two-operand one; "P" for the probabilistic operator, empty for a predicate.
  std::string_view keyword;
  std::string_view json_name;  // the variant of the JSON form
  std::uint8_t json_fields;    // its content: one field is a newtype variant, more a tuple
  std::uint8_t operands;       // subformulas: left, then right
  bool bounded;                // carries a time Interval
  TimeDirection direction;
};

inline constexpr std::array<FormulaKindFacts, 13> kFormulaKinds = [] {
  using enum FormulaKind;
  constexpr auto kNone = TimeDirection::None, kFuture = TimeDirection::Future,
                 kPast = TimeDirection::Past;
  // kind, keyword, JSON name, JSON fields, operands, bounded, direction
  return std::array<FormulaKindFacts, 13>{{
      {Predicate, "", "Predicate", 1, 0, false, kNone},
      {Not, "not", "Not", 1, 1, false, kNone},
      {And, "and", "And", 2, 2, false, kNone},
      {Or, "or", "Or", 2, 2, false, kNone},
      {Implies, "implies", "Implies", 2, 2, false, kNone},
      {Always, "always", "Always", 2, 1, true, kFuture},
      {Eventually, "eventually", "Eventually", 2, 1, true, kFuture},
      {Until, "until", "Until", 3, 2, true, kFuture},
      {Next, "next", "Next", 1, 1, false, kFuture},
      {Since, "since", "Since", 3, 2, true, kPast},
      {Historically, "historically", "Historically", 2, 1, true, kPast},
      {Once, "once", "Once", 2, 1, true, kPast},
      {Probabilistic, "P", "Probabilistic", 3, 1, false, kNone},
  }};
}();

struct ComparisonFacts {
  Comparison op;
  std::string_view symbol;
  std::string_view json_name;
};

inline constexpr std::array<ComparisonFacts, 6> kComparisons = {{
    {Comparison::Less, "<", "Less"},
    {Comparison::LessEqual, "<=", "LessEqual"},
    {Comparison::Greater, ">", "Greater"},
    {Comparison::GreaterEqual, ">=", "GreaterEqual"},
    {Comparison::Equal, "==", "Equal"},
    {Comparison::NotEqual, "!=", "NotEqual"},
}};

struct ProbabilityComparisonFacts {
  ProbabilityComparison op;
  std::string_view symbol;
  std::string_view json_name;
};

inline constexpr std::array<ProbabilityComparisonFacts, 4> kProbabilityComparisons = {{
    {ProbabilityComparison::GreaterEqual, ">=", "GreaterEqual"},
    {ProbabilityComparison::Greater, ">", "Greater"},
    {ProbabilityComparison::LessEqual, "<=", "LessEqual"},
    {ProbabilityComparison::Less, "<", "Less"},
}};

namespace detail {

// The number of enumerators, counted by a switch that -Wswitch flags once one is added: give
// the new one its row and raise the count.
constexpr std::size_t enumerator_count(FormulaKind kind) {
  switch (kind) {
    case FormulaKind::Predicate:
    case FormulaKind::Not:
    case FormulaKind::And:
    case FormulaKind::Or:
    case FormulaKind::Implies:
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
  return 13;
}
constexpr std::size_t enumerator_count(Comparison op) {
  switch (op) {
    case Comparison::Less:
    case Comparison::LessEqual:
    case Comparison::Greater:
    case Comparison::GreaterEqual:
    case Comparison::Equal:
    case Comparison::NotEqual:
      break;
  }
  return 6;
}
constexpr std::size_t enumerator_count(ProbabilityComparison op) {
  switch (op) {
    case ProbabilityComparison::GreaterEqual:
    case ProbabilityComparison::Greater:
    case ProbabilityComparison::LessEqual:
    case ProbabilityComparison::Less:
      break;
  }
  return 4;
}

}  // namespace detail

static_assert(rows_in_enum_order(kFormulaKinds, &FormulaKindFacts::kind,
                                 detail::enumerator_count(FormulaKind{})));
static_assert(rows_in_enum_order(kComparisons, &ComparisonFacts::op,
                                 detail::enumerator_count(Comparison{})));
static_assert(rows_in_enum_order(kProbabilityComparisons, &ProbabilityComparisonFacts::op,
                                 detail::enumerator_count(ProbabilityComparison{})));

constexpr const FormulaKindFacts& facts_of(FormulaKind kind) {
  return kFormulaKinds[static_cast<std::size_t>(kind)];
}
constexpr const ComparisonFacts& facts_of(Comparison op) {
  return kComparisons[static_cast<std::size_t>(op)];
}
constexpr const ProbabilityComparisonFacts& facts_of(ProbabilityComparison op) {
  return kProbabilityComparisons[static_cast<std::size_t>(op)];
}

constexpr bool is_temporal(FormulaKind kind) {
  return facts_of(kind).direction != TimeDirection::None;
}
constexpr bool is_future_temporal(FormulaKind kind) {
  return facts_of(kind).direction == TimeDirection::Future;
}
constexpr bool is_past_temporal(FormulaKind kind) {
  return facts_of(kind).direction == TimeDirection::Past;
}
// Reads its operands at the one time it is evaluated at: a kind without a time direction, but
// not P, which reads whole traces of a model.
constexpr bool is_atemporal_kind(FormulaKind kind) {
  return !is_temporal(kind) && kind != FormulaKind::Probabilistic;
}
constexpr bool is_bounded_kind(FormulaKind kind) { return facts_of(kind).bounded; }  // an Interval
constexpr bool is_binary_kind(FormulaKind kind) { return facts_of(kind).operands == 2; }

}  // namespace tolvar
