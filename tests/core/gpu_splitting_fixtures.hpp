#pragma once
// Small models shared by the splitting tests.
#include <string>
#include <vector>

#include "noise/noise_checks.hpp"
#include "stochastic/sim_model.hpp"

namespace tolvar::gpu {

inline SimExpr sim_op(SimExprKind kind, SimExpr a, SimExpr b) {
  return make_sim_arithmetic(kind, std::move(a), std::move(b)).value();
}
inline SimExpr sim_call(std::string name, std::vector<SimExpr> args) {
  return make_sim_call(std::move(name), std::move(args)).value();
}

// x starts at 0 and takes a step of `sigma` times a standard normal draw each step.
inline SimModel gaussian_walk(double sigma, std::uint64_t horizon, double dt = 1) {
  return make_sim_model(
             {"x"}, dt, horizon, {make_sim_const(0)},
             {sim_op(SimExprKind::Add, make_sim_prev(0),
                     sim_op(SimExprKind::Mul, make_sim_const(sigma), make_sim_noise(0)))},
             {make_gaussian(0, 1).value()})
      .value();
}

}  // namespace tolvar::gpu
