/*
 * Resolves Auto to a backend, runs that backend from the zero input over the given box or an
 * unbounded one, then replays the returned input and scores its rollout exactly to decide holds.
 * Defaults are filled in before the switch: 200 iterations when max_iters is 0, and the default
 * smooth settings when none are given. Only settings the request supplies have their temperature
 * checked.
 */
#include "synthesis/driver/synthesize.hpp"

#include "semantics/discrete/robustness.hpp"
#include "signal/trace.hpp"
#include "synthesis/cmaes/cma_search.hpp"
#include "synthesis/driver/gradient_ascent.hpp"
#include "synthesis/milp/encodings.hpp"
#include "synthesis/milp/milp_synthesis.hpp"
#include "synthesis/objective.hpp"

namespace tolvar {

namespace {

constexpr std::uint64_t kDefaultIterations = 200;

// The CMA-ES backend's fixed settings: synthesize takes no CmaConfig.
CmaSettings synthesis_cma_settings(std::uint64_t population, std::uint64_t generations) {
  // Only population and generations come from the request; the last three values are the same for
  // every synthesis run.
  return {population, generations, 0.3, 1e-11, 42};
}

}  // namespace

Backend choose_backend(const SynthesisModel& model, const FormulaNode& spec, const Bounds& box) {
  // The box test comes first, so a box with any infinite bound sends Auto to Gradient without
  // building the affine form.
  if (all_finite(box.lower) && all_finite(box.upper) && model.affine_form() &&
      is_milp_encodable(spec))
    return Backend::Milp;
  return Backend::Gradient;
}

Result<SynthesisOutcome> run_synthesis(const SynthesisRequest& request) {
  const SynthesisModel& model = request.model;
  const std::size_t n = model.decision_dimension();
  // The start, the box and the search's own vectors over the inputs.
  require_decision_memory(n, 4);
  const Bounds box = request.box ? *request.box : unbounded_box(n);
  if (request.smooth) TRY_STATUS(check_temperature(request.smooth->temperature));
  const SmoothSettings smooth = request.smooth.value_or(SmoothSettings{});
  const std::uint64_t iterations = request.max_iters == 0 ? kDefaultIterations : request.max_iters;
  const std::span<const double> x0 = model.initial_state();
  const std::vector<double> start(n, 0.0);
  const SmoothObjective objective{model, request.spec, x0, smooth};

  SynthesisOutcome outcome;
  outcome.backend =
      request.backend == Backend::Auto ? choose_backend(model, request.spec, box) : request.backend;
  switch (outcome.backend) {
    // Auto cannot remain after the choice above; this case only keeps the switch total, and it
    // records Gradient as the backend that ran.
    case Backend::Auto:
    case Backend::Gradient:
      outcome.backend = Backend::Gradient;
      outcome.input = TRY(projected_gradient_ascent(objective, start, box, iterations)).point;
      break;
    case Backend::CmaEs: {
      const BatchObjective batch = [&](std::span<const std::vector<double>> candidates) {
        return score_batch_smooth(objective, candidates);
      };
      outcome.input = TRY(cma_es_batched(batch, start, box,
                                         synthesis_cma_settings(request.population, iterations)))
                          .best;
      break;
    }
    case Backend::Milp: {
      const std::optional<LinearModel> affine = model.affine_form();
      // An explicit Milp request skips choose_backend's checks, so a model with no affine form is
      // refused here with an Unsupported error.
      if (!affine)
        return fail(EngineError::unsupported(
            "the MILP backend needs an affine model; use Gradient or CmaEs"));
      outcome.input = TRY(milp_synthesize(*affine, request.spec, box));
      break;
    }
  }

  const Trace trace = TRY(model.rollout(x0, outcome.input));
  outcome.robustness = TRY(discrete_robustness(request.spec, trace));
  outcome.holds = outcome.robustness >= 0;
  return outcome;
}

}  // namespace tolvar
