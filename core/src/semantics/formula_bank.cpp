/*
 * Each entry's formula is evaluated over the trace under dense or discrete semantics, and its
 * result is kept in entry order, failed or not; a stop request checked after each entry ends the
 * whole call.
 */
#include "semantics/formula_bank.hpp"

#include "semantics/dense/robustness.hpp"
#include "semantics/discrete/robustness.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

Result<std::vector<Result<double>>> bank_robustness(const FormulaBank& bank, const Trace& trace,
                                                    TimeSemantics semantics) {
  std::vector<Result<double>> results;
  results.reserve(bank.entries.size());
  for (const BankEntry& entry : bank.entries) {
    // Any semantics other than Dense takes the discrete evaluator.
    if (semantics == TimeSemantics::Dense)
      results.push_back(dense_robustness_value(*entry.formula, trace));
    else
      results.push_back(discrete_robustness(*entry.formula, trace));
    TRY_STATUS(poll_stop());  // an entry cut short, or one of many over a long trace
  }
  return results;
}

}  // namespace tolvar
