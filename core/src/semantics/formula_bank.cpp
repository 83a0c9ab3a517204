#include "semantics/formula_bank.hpp"

#include "semantics/dense/robustness.hpp"
#include "semantics/discrete/robustness.hpp"

namespace tolvar {

std::vector<Result<double>> bank_robustness(const FormulaBank& bank, const Trace& trace,
                                            TimeSemantics semantics) {
  std::vector<Result<double>> results;
  results.reserve(bank.entries.size());
  for (const BankEntry& entry : bank.entries) {
    if (semantics == TimeSemantics::Dense)
      results.push_back(dense_robustness_value(*entry.formula, trace));
    else
      results.push_back(discrete_robustness(*entry.formula, trace));
  }
  return results;
}

}  // namespace tolvar
