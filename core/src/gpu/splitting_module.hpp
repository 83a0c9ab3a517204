#pragma once
// The splitting module: the model's functions and two kernels over a trajectory buffer that
// holds every particle's window (particle p, step k, slot d at p*W*D + k*D + d).
// `roll_kernel` simulates and scores every particle from scratch; `resample_kernel` gives each
// particle assigned to another one a copy of that survivor's steps up to its first crossing of
// the current level and simulates the rest afresh. A particle's score is the largest value of
// -psi_margin over its window.
#include <cstdint>
#include <string>

#include "formula/formula.hpp"
#include "stochastic/sim_model.hpp"
#include "util/result.hpp"

namespace tolvar::gpu {

struct SplittingModule {
  std::string wgsl;
  std::uint32_t width = 0;  // D: the model's variable count
};

// The whole module, checked by check_wgsl; the first lowering or checking error otherwise.
Result<SplittingModule> build_splitting_module(const SimModel& model, const FormulaNode& predicate);

}  // namespace tolvar::gpu
