#pragma once
// A declarative discrete-time stochastic model: named state variables, a time step, a number of
// steps, one initial-value and one update expression per variable, and the noise sources the
// expressions draw from by index. make_sim_model checks everything that simulation and lowering
// rely on, so a model that exists can be simulated without further checks.
#include <cstdint>
#include <string>
#include <vector>

#include "noise/noise_model.hpp"
#include "stochastic/sim_expr.hpp"
#include "util/result.hpp"

namespace tolvar {

struct SimModel {
  std::vector<std::string> variables;  // at least one, pairwise distinct
  double dt = 1;                       // finite and positive
  std::uint64_t horizon = 1;           // at least 1; a simulation yields horizon + 1 samples
  std::vector<SimExpr> init;           // one per variable, reading no Prev
  std::vector<SimExpr> advance;        // one per variable
  std::vector<NoiseModel> noise;       // Noise(j) draws from noise[j]
};

// The checks in their order, the first failure reported as EngineError::InvalidConfig of
// "sim model": dt, horizon, variables present and distinct, one init and one advance
// expression per variable, then every init expression, then every advance expression.
Result<SimModel> make_sim_model(std::vector<std::string> variables, double dt,
                                std::uint64_t horizon, std::vector<SimExpr> init,
                                std::vector<SimExpr> advance, std::vector<NoiseModel> noise);

// One expression against a model's sizes, depth first, each operand checked completely before
// the next and a call's name and argument count before its arguments.
Status validate_sim_expr(const SimExprNode& expr, std::size_t variable_count,
                         std::size_t noise_count, bool prev_allowed);

}  // namespace tolvar
