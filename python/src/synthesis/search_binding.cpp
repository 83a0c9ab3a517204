// The searches of synthesis: `synthesis.synthesize` for an input that satisfies a formula, and
// Formula.falsify for one that violates it.
#include "synthesis/search_binding.hpp"

#include "errors/errors_binding.hpp"
#include "synthesis/cmaes/falsify.hpp"
#include "synthesis/driver/synthesize.hpp"
#include "synthesis/formula_binding.hpp"

namespace tolvar::py {

// Omitted `bounds` and `smooth` go to run_synthesis as std::nullopt, and `max_iters` and
// `population` (0 by default) are passed as given.
Ref synthesis_synthesize(Args<kSynthesize>& a) {
  auto model = a.get<0>();
  auto spec = a.get<1>();
  auto bounds = a.get<2>();
  auto smooth = a.get<3>();
  const Backend backend = a.get<4>();
  const std::uint64_t max_iters = a.get<5>(), population = a.get<6>();
  std::optional<Bounds> box;
  if (bounds) box = validate_bounds_object(*bounds);
  std::optional<SmoothSettings> smoothing;
  if (smooth) smoothing = **smooth;
  // A failing run raises through or_raise.
  SynthesisOutcome outcome = or_raise(
      run_synthesis({**model, **spec, std::move(box), smoothing, backend, max_iters, population}));
  // The input becomes a numpy array once, stored in the result; `outcome.backend` names the
  // backend that actually ran.
  return new_object<SynthesisResultClass>(
      {to_numpy(std::move(outcome.input)), outcome.robustness, outcome.holds, outcome.backend});
}

// Unlike `synthesize`, bounds are required here; an omitted config uses default CmaSettings, and
// the search's input, trace and robustness come back as a Witness.
Ref formula_falsify(PyObject* self, Args<kFalsify>& a) {
  auto formula = borrow<FormulaClass>(self);
  auto model = a.get<0>();
  auto bounds = a.get<1>();
  auto config = a.get<2>();
  const std::uint64_t restarts = a.get<3>();
  const CmaSettings settings = config ? **config : CmaSettings{};
  const Bounds box = validate_bounds_object(bounds);
  Falsification found = or_raise(falsify(**model, **formula, box, settings, restarts));
  return make_witness(std::move(found.input), std::move(found.trace), found.robustness);
}

}  // namespace tolvar::py
