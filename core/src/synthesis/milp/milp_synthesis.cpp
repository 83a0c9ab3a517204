/*
 * Builds and solves the exact synthesis program. check_input_box refuses a box of the wrong length
 * or with an infinite side. add_dynamics then creates the input variables first, followed by one
 * free variable per state per sample, tied together by equality rows. encode_synthesis next sets
 * big M, encodes the formula at sample 0 and gives its root variable objective 1. milp_search runs
 * branch and bound on that program and copies out the leading `inputs` values of the best solution
 * it has; milp_synthesize keeps only those values.
 */
#include "synthesis/milp/milp_synthesis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fmt/format.h"
#include "synthesis/milp/big_m.hpp"
#include "synthesis/milp/formula_encoder.hpp"
#include "util/memory_budget.hpp"
#include "util/saturating.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

EngineError milp_error(std::string message) {
  return EngineError::invalid_config(std::move(message), "MILP synthesis");
}

Status check_input_box(const LinearModel& model, const Bounds& box) {
  const std::size_t m = linear_inputs_per_step(model);
  const std::size_t inputs = linear_decision_dimension(model);
  // The length must equal horizon x m; for example, a horizon of 3 with 2 inputs per step needs
  // exactly 6 coordinates.
  if (box.lower.size() != inputs)
    return fail(milp_error(fmt::format(
        "bounds cover {} inputs but the {}-step horizon with {} inputs per step needs {}",
        box.lower.size(), model.horizon, m, inputs)));
  // Only the inputs carry bounds in the program; every state is pinned to them by equality rows,
  // so a finite box is what keeps all values finite.
  for (std::size_t i = 0; i < inputs; ++i)
    if (!std::isfinite(box.lower[i]) || !std::isfinite(box.upper[i]))
      return fail(milp_error(fmt::format(
          "input coordinate {} is unbounded, so the optimal robustness is unbounded and the big-M "
          "encoding has no finite value; pass a finite input box or use Backend::Gradient",
          i)));
  return {};
}

// The inputs, the states of samples 0 .. horizon, x_0 = x0 and x_(k+1) = A x_k + B u_k.
void add_dynamics(MilpProblem& problem, const LinearModel& model, const Bounds& box) {
  const std::size_t n = model.x0.size();
  const std::size_t m = linear_inputs_per_step(model);
  const std::size_t inputs = box.lower.size();
  // The variables (bounds, cost and index each) and the rows of 1 + n + m terms, asked for
  // before any of them is made.
  const std::uint64_t variables =
      saturating_add(saturating_mul(saturating_add(model.horizon, 1), n), inputs);
  const std::uint64_t terms = saturating_mul(saturating_mul(model.horizon, n), 1 + n + m);
  // Four doubles per variable and two per term; for example, horizon 10, n 2 and m 1 give 11 x 2 +
  // 10 = 32 variables and 10 x 2 x 4 = 80 terms.
  require_memory(saturating_add(saturating_mul(variables, 4 * sizeof(double)),
                                saturating_mul(terms, 2 * sizeof(double))),
                 "a mixed-integer program over {} steps of {} states", model.horizon, n);
  // `states` equals `variables`, which includes the inputs, so the reserve covers every variable
  // this function adds.
  const std::size_t samples = model.horizon + 1, states = variables;
  problem.lower.reserve(states);
  problem.upper.reserve(states);
  problem.objective.reserve(states);
  // Inputs are added before anything else, so input i is variable i; the B terms below and the
  // copy in milp_search both depend on that numbering.
  for (std::size_t i = 0; i < inputs; ++i) problem.add_variable(box.lower[i], box.upper[i]);
  problem.states.resize(samples);
  for (auto& sample : problem.states) {
    sample.resize(n);
    // State variables are free; their values are fixed only by the rows that follow.
    for (std::size_t& variable : sample) variable = problem.add_variable(-kInf, kInf);
  }
  // One row per component fixes sample 0 to x0.
  for (std::size_t i = 0; i < n; ++i)
    problem.rows.push_back({{{problem.states[0][i], 1.0}}, model.x0[i], RowSense::Equal});
  for (std::uint64_t k = 0; k < model.horizon; ++k)
    for (std::size_t i = 0; i < n; ++i) {
      // Each row reads x_(k+1),i - sum_j a_ij x_k,j - sum_l b_il u_k,l = 0.
      MilpRow row{{}, 0.0, RowSense::Equal};
      row.terms.reserve(1 + n + m);
      row.terms.emplace_back(problem.states[k + 1][i], 1.0);
      for (std::size_t j = 0; j < model.a[i].size(); ++j)
        row.terms.emplace_back(problem.states[k][j], -model.a[i][j]);
      for (std::size_t l = 0; l < model.b[i].size(); ++l)
        row.terms.emplace_back(k * m + l, -model.b[i][l]);
      problem.rows.push_back(std::move(row));
    }
}

}  // namespace

Result<EncodedSynthesis> encode_synthesis(const LinearModel& model, const FormulaNode& spec,
                                          const Bounds& box) {
  TRY_STATUS(check_input_box(model, box));
  EncodedSynthesis encoded;
  MilpProblem& problem = encoded.problem;
  encoded.inputs = box.lower.size();
  problem.horizon = model.horizon;
  problem.dt = model.dt;
  problem.names = model.variables;
  add_dynamics(problem, model, box);
  // Big M has to be in the problem before encoding, since the min/max rows the encoder adds use
  // problem.big_m.
  problem.big_m = TRY(big_m_constant(model, spec, box));
  encoded.root = TRY(encode_formula_milp(problem, spec, 0));
  // A constant root leaves every objective coefficient at zero, and milp_search then solves
  // nothing.
  if (!encoded.root.is_constant) problem.objective[encoded.root.variable] = 1.0;
  return encoded;
}

Result<MilpSynthesis> milp_search(const LinearModel& model, const FormulaNode& spec,
                                  const Bounds& box, const MilpLimits& limits) {
  const EncodedSynthesis encoded = TRY(encode_synthesis(model, spec, box));
  MilpSynthesis result;
  // With a constant root the robustness does not depend on the input; for example, a box [1, 3]
  // yields input 1 and a box [-2, 5] yields 0.
  if (encoded.root.is_constant) {
    // Every input is as good as any other: the one nearest zero.
    result.input.resize(encoded.inputs);
    for (std::size_t i = 0; i < encoded.inputs; ++i)
      result.input[i] = std::min(box.upper[i], std::max(box.lower[i], 0.0));
    return result;
  }
  result.search = branch_and_bound(encoded.problem, limits);
  // The stop request is checked before the result is read, so a stopped search returns the stop
  // status instead of a partial answer.
  TRY_STATUS(poll_stop());  // a search cut short by a request to stop found nothing to report
  // An integral incumbent is preferred; otherwise the best relaxation the search kept is used.
  const auto& best = result.search.incumbent ? result.search.incumbent : result.search.fallback;
  // A stop or zero solved nodes means the search ran out of time; any other case means every
  // solved relaxation was infeasible.
  if (!best) {
    // Every relaxation solved was infeasible, or none could be solved in time.
    if (result.search.stopped > 0 || result.search.nodes == 0)
      return fail(milp_error(
          "the search stopped before it solved any relaxation of the encoded program; shorten the "
          "horizon or the formula's windows, or use Backend::Gradient"));
    return fail(milp_error(
        "the encoded program was infeasible at the root, which the dynamics and bounds should "
        "never produce"));
  }
  // The leading `inputs` values are the input variables, because add_dynamics created them first.
  result.input.assign(best->values.begin(), best->values.begin() + encoded.inputs);
  return result;
}

Result<std::vector<double>> milp_synthesize(const LinearModel& model, const FormulaNode& spec,
                                            const Bounds& box) {
  // Runs with the default MilpLimits.
  return std::move(TRY(milp_search(model, spec, box)).input);
}

}  // namespace tolvar
