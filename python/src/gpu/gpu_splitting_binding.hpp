#pragma once
// GPU splitting from Python: the GpuSplittingEstimate class and the body of
// Formula.check_rare_event_gpu.
#include "gpu/gpu_splitting.hpp"
#include "probability/settings_binding.hpp"
#include "runtime/runtime.hpp"
#include "stochastic/stochastic_binding.hpp"

namespace tolvar::py {

struct GpuSplittingEstimateClass
    : PyClass<GpuSplittingEstimateClass, gpu::GpuSplittingEstimate, ClassKind::Frozen> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(GpuSplittingEstimateClass);

// Formula.check_rare_event_gpu(model, config=None): absent or None settings are the defaults.
inline constexpr Signature kCheckRareEventGpu{arg<Shared<SimModelClass>>("model"),
                                              arg<Shared<RareEventConfigClass>>("config", none)};
gpu::GpuSplittingEstimate formula_check_rare_event_gpu(PyObject* self, Args<kCheckRareEventGpu>& a);

}  // namespace tolvar::py
