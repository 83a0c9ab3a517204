#pragma once
// The exact synthesis backend: for a linear model, a finite input box and a formula of
// future-time STL with affine predicates, a mixed-integer linear program whose optimum is the
// input sequence of greatest robustness at the first sample, solved by branch and bound.
#include <vector>

#include "formula/formula.hpp"
#include "synthesis/milp/branch_and_bound.hpp"
#include "synthesis/milp/milp_problem.hpp"
#include "synthesis/model/bounds.hpp"
#include "synthesis/model/linear_model.hpp"
#include "util/result.hpp"

namespace tolvar {

// The program before it is solved: the input variables come first (0 .. horizon x m - 1), then
// the states of every sample, then the encoding; `root` is the formula's robustness at sample
// 0, which carries the objective coefficient 1 unless it is a constant.
struct EncodedSynthesis {
  MilpProblem problem;
  MilpOperand root;
  std::size_t inputs = 0;
};

// Checks the box (context "MILP synthesis": horizon x m coordinates, each finite), builds the
// dynamics, sets big M from the reachable state spans and the predicates, and encodes the
// formula (Unsupported for what it cannot encode).
Result<EncodedSynthesis> encode_synthesis(const LinearModel& model, const FormulaNode& spec,
                                          const Bounds& box);

struct MilpSynthesis {
  std::vector<double> input;
  BranchAndBoundResult search;  // empty when the root was a constant and nothing was solved
};

// The inputs of the best integral solution, or of the best relaxation when the limits stopped
// the search before it found one; a constant root gives the zero input clamped into the box.
Result<MilpSynthesis> milp_search(const LinearModel& model, const FormulaNode& spec,
                                  const Bounds& box, const MilpLimits& limits = {});

Result<std::vector<double>> milp_synthesize(const LinearModel& model, const FormulaNode& spec,
                                            const Bounds& box);

}  // namespace tolvar
