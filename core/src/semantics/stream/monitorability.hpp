#pragma once
// Which formulas a streaming monitor can follow, and how late each subformula's value arrives.
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "formula/formula.hpp"
#include "util/result.hpp"

namespace tolvar {

// How far ahead of a sample the samples that decide a subformula's value there can lie: `time`
// in time units, plus `steps` samples of next. Absent means unbounded.
struct StreamDelay {
  double time = 0;
  std::uint64_t steps = 0;
  friend bool operator==(const StreamDelay&, const StreamDelay&) = default;
};

// Everything the compiler reads of a subformula, found in one pass from the leaves up.
struct StreamFacts {
  bool future = false;    // always, eventually, until or next occurs in it
  bool temporal = false;  // a temporal or probabilistic operator occurs in it
  std::optional<StreamDelay> delay;
  const char* refusal = nullptr;  // the first monitorability refusal met in it, if any
  // Its temporal, negation and junction nodes above the atomic subformulas, counted once per
  // use: the stream nodes of a compilation that gives each use of a shared subformula a copy
  // of its own (saturating).
  std::uint64_t copies = 0;
};

struct StreamAnalysis {
  std::unordered_map<const FormulaNode*, StreamFacts> facts;  // of every distinct node
  std::uint64_t distinct_nodes = 0;                           // formula nodes, each counted once

  const StreamFacts& of(const FormulaNode& f) const { return facts.at(&f); }
};
StreamAnalysis analyse_stream(const FormulaNode& formula);

// Refused: a future-time operator inside a past-time operator, until, since or next, and a
// boolean junction of branches delayed by different numbers of next steps.
Status check_monitorable(const FormulaNode& formula);
// The same for a formula already analysed.
Status check_monitorable(const StreamAnalysis& analysis, const FormulaNode& formula);
bool has_future_operator(const FormulaNode& formula);
bool is_temporal_or_probabilistic(const FormulaNode& formula);
std::optional<StreamDelay> stream_delay(const FormulaNode& formula);

}  // namespace tolvar
