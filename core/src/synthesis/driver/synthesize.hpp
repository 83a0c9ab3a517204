#pragma once
// The synthesis driver: searches for an input sequence that makes a model's trajectory satisfy
// a formula, by the backend asked for or the one the problem suits, and judges the answer by
// the exact discrete robustness, so that `holds` never depends on the smoothing.
#include <cstdint>
#include <optional>
#include <vector>

#include "formula/formula.hpp"
#include "synthesis/model/bounds.hpp"
#include "synthesis/model/linear_model.hpp"
#include "synthesis/settings.hpp"
#include "util/result.hpp"

namespace tolvar {

struct SynthesisRequest {
  const SynthesisModel& model;
  const FormulaNode& spec;
  std::optional<Bounds> box;             // validated; absent: unbounded in every coordinate
  std::optional<SmoothSettings> smooth;  // checked when given; absent: 10 and LogSumExp
  Backend backend = Backend::Auto;
  std::uint64_t max_iters = 0;   // gradient trials or CMA-ES generations; 0 means 200
  std::uint64_t population = 0;  // CMA-ES candidates per generation; 0 keeps the default size
};

struct SynthesisOutcome {
  std::vector<double> input;
  double robustness = 0;            // exact, over the rollout of `input`
  bool holds = false;               // robustness >= 0 (false for NaN)
  Backend backend = Backend::Auto;  // the one that ran, never Auto
};

// Auto's choice: Milp when the box is finite in every coordinate, the model is affine and the
// formula can be encoded; Gradient otherwise.
Backend choose_backend(const SynthesisModel& model, const FormulaNode& spec, const Bounds& box);

Result<SynthesisOutcome> run_synthesis(const SynthesisRequest& request);

}  // namespace tolvar
