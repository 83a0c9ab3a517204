#pragma once
// A batch of named formulas evaluated together over one trace.
#include <string>
#include <vector>

#include "formula/formula.hpp"
#include "semantics/time_semantics.hpp"
#include "signal/trace.hpp"
#include "util/result.hpp"

namespace tolvar {

struct BankEntry {
  std::string id;
  Formula formula;
};

// Entries keep the order they were added in; ids may repeat.
struct FormulaBank {
  std::vector<BankEntry> entries;
};

// The robustness of every entry at the trace's first time, in entry order. Every entry is
// evaluated, so a caller can report the first failure in entry order; a request to stop
// (util/stop_request.hpp) ends the whole call with EngineError::stopped().
Result<std::vector<Result<double>>> bank_robustness(const FormulaBank& bank, const Trace& trace,
                                                    TimeSemantics semantics);

}  // namespace tolvar
