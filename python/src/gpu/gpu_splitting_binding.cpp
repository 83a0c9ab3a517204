// The GpuSplittingEstimate class and the GPU splitting estimate behind
// Formula.check_rare_event_gpu.
#include "gpu/gpu_splitting_binding.hpp"

#include <fmt/format.h>

#include "errors/errors_binding.hpp"
#include "formula/formula_binding.hpp"
#include "util/number_text.hpp"

namespace tolvar::py {

// Formula and model are borrowed for the call; absent or None config falls back to a
// default-constructed RareEventConfig, and any failure of the estimate is raised through or_raise.
gpu::GpuSplittingEstimate formula_check_rare_event_gpu(PyObject* self,
                                                       Args<kCheckRareEventGpu>& a) {
  Shared<FormulaClass> formula = borrow<FormulaClass>(self);
  auto model = a.get<0>();
  const auto config = a.get<1>();
  return or_raise(
      gpu::gpu_splitting_estimate(**formula, *model, config ? **config : RareEventConfig{}));
}

namespace {

// The probability goes through number_text while particles and levels are printed as plain
// integers.
std::string estimate_repr(PyObject* self) {
  const gpu::GpuSplittingEstimate& estimate = *borrow<GpuSplittingEstimateClass>(self);
  return fmt::format("GpuSplittingEstimate(violation_probability={}, particles={}, levels={})",
                     number_text(estimate.violation_probability), estimate.particles,
                     estimate.levels);
}

}  // namespace

// The three fields expose the estimate's members directly as attributes; there is no constructor
// entry, so the only source of instances listed here is check_rare_event_gpu.
const ClassDecl GpuSplittingEstimateClass::decl{
    "GpuSplittingEstimate",
    "A fixed-effort multilevel-splitting estimate produced on the GPU.",
    {
        field<"violation_probability", &gpu::GpuSplittingEstimate::violation_probability>(
            "The estimated violation probability."),
        field<"particles", &gpu::GpuSplittingEstimate::particles>(
            "The number of particles run on the GPU."),
        field<"levels", &gpu::GpuSplittingEstimate::levels>(
            "The number of resampling rounds done."),
        slot<Py_tp_repr, estimate_repr>(),
    }};

}  // namespace tolvar::py
