// The _tolvar extension module: start-up, once per process, and registration.
#include "errors/errors_binding.hpp"
#include "formula/formula_binding.hpp"
#include "formula/interval_binding.hpp"
#include "gpu/gpu_binding.hpp"
#include "gpu/gpu_splitting_binding.hpp"
#include "monitor/config_binding.hpp"
#include "monitor/monitor_binding.hpp"
#include "monitor/multi_monitor_binding.hpp"
#include "noise/lifting_binding.hpp"
#include "noise/noise_binding.hpp"
#include "probability/settings_binding.hpp"
#include "runtime/once.hpp"
#include "runtime/registration.hpp"
#include "runtime/runtime.hpp"
#include "signal/interpolation_binding.hpp"
#include "signal/ring_buffer_binding.hpp"
#include "signal/signal_binding.hpp"
#include "spec_builder/spec_builder_binding.hpp"
#include "stats/rare_event_binding.hpp"
#include "stats/sequential_binding.hpp"
#include "stats/smc_binding.hpp"
#include "stats/stats_binding.hpp"
#include "stochastic/stochastic_binding.hpp"
#include "synthesis/chance_binding.hpp"
#include "synthesis/controller_binding.hpp"
#include "synthesis/filter_binding.hpp"
#include "synthesis/synthesis_binding.hpp"

namespace tolvar::py {
namespace {

// m_size is 0 and there are no method or slot tables, so the module uses single-phase start-up and
// everything it holds is added by the registrations below.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "_tolvar", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Holds the one module built in this process, so a later start-up can be told apart from the
// first.
OnceCell module_cell;

void add_version(PyObject* module) { module_add(module, "__version__", to_py("0.3.1").get()); }

// The accessor returns the exception type; a null result means a Python error is already set, and
// it is rethrown so the registration loop stops.
template <PyObject* (*Accessor)(), const char* Name>
void add_exception(PyObject* module) {
  PyObject* type = Accessor();
  if (!type) throw_python_error();
  module_add(module, Name, type);
}
// Named arrays with static storage are used because a string literal cannot itself be a template
// argument.
constexpr char kTolvarError[] = "TolvarError", kParseError[] = "ParseError",
               kSemanticError[] = "SemanticError", kEvaluationError[] = "EvaluationError";

// Everything the module holds, in the order of __all__; a new class is one line here.
using Registration = void (*)(PyObject* module);
// Entries run in this order, and a throwing entry ends the loop, leaving the later ones
// unregistered.
const Registration kRegistrations[] = {
    &add_version,
    &add_exception<tolvar_error_type, kTolvarError>,
    &add_exception<parse_error_type, kParseError>,
    &add_exception<semantic_error_type, kSemanticError>,
    &add_exception<evaluation_error_type, kEvaluationError>,
    &module_add_class<TimeModeClass>,
    &module_add_class<ConfigClass>,
    &module_add_class<RobustnessClass>,
    &module_add_class<IntervalClass>,
    &module_add_class<InterpolationClass>,
    &module_add_class<TraceClass>,
    &module_add_class<PreparedTraceClass>,
    &module_add_class<RingBufferClass>,
    &module_add_class<ExprClass>,
    &module_add_class<FormulaClass>,
    &module_add_class<MonitorClass>,
    &module_add_class<OnlineMonitorClass>,
    &module_add_class<MultiMonitorClass>,
    &module_add_class<FormulaBankClass>,
    &module_add_class<ConfidenceIntervalClass>,
    &module_add_class<IntervalMethodClass>,
    &module_add_class<NoiseModelClass>,
    &module_add_class<NoiseInteractionClass>,
    &module_add_class<LiftingRegistryClass>,
    &module_add_class<SmcConfigClass>,
    &module_add_class<SmcResultClass>,
    &module_add_class<RobustnessDistributionClass>,
    &module_add_class<SprtConfigClass>,
    &module_add_class<SprtResultClass>,
    &module_add_class<SprtVerdictClass>,
    &module_add_class<BayesConfigClass>,
    &module_add_class<BayesResultClass>,
    &module_add_class<BayesVerdictClass>,
    &module_add_class<SimExprClass>,
    &module_add_class<SimModelClass>,
    &module_add_class<StochasticSystemClass>,
    &module_add_class<RareEventConfigClass>,
    &module_add_class<RareEventResultClass>,
    &add_stats_module,
    &module_add_class<SoftKindClass>,
    &module_add_class<SmoothConfigClass>,
    &module_add_class<BackendClass>,
    &module_add_class<BoundsClass>,
    &module_add_class<SystemModelClass>,
    &module_add_class<SynthesisResultClass>,
    &module_add_class<SafetyFilterClass>,
    &module_add_class<ChanceConstraintClass>,
    &module_add_class<ChanceReportClass>,
    &module_add_class<WitnessClass>,
    &module_add_class<CmaConfigClass>,
    &module_add_class<ControllerClass>,
    &module_add_synthesis,
    &module_add_class<SpecBuilderClass>,
    &module_add_class<GpuSplittingEstimateClass>,
    &add_gpu_module,
};

// The module is held by Ref during registration, so if any registration throws it is released on
// unwinding; release hands the reference to the caller only after every entry has run.
PyObject* build_module() {
  Ref module = owned(PyModule_Create2(&module_definition, 3));
  for (Registration add : kRegistrations) add(module.get());
  return module.release();
}

}  // namespace
}  // namespace tolvar::py

// Entry point the interpreter calls on import; it returns a new module reference, or null with a
// Python error set.
PyMODINIT_FUNC PyInit__tolvar() {
  using namespace tolvar::py;
  // Stays null if guarded catches a failure, which the interpreter takes as a failed import.
  PyObject* result = nullptr;
  guarded([&] {
    // Single-phase start-up keeps one module per process: a second start-up (after removal
    // from sys.modules, a reload, or in a sub-interpreter) would run against a module whose
    // types and state belong to the first.
    if (module_cell.get())
      raise(PyExc_ImportError,
            "the _tolvar module, built with the semantics of CPython 3.8 and older, may only be "
            "initialized once per interpreter process");
    // The inner guarded keeps a C++ exception from escaping the initializer; it turns the failure
    // into a set Python error and a null result instead.
    PyObject* module = module_cell.get_or_init([] {
      PyObject* made = nullptr;
      if (!guarded([&] { made = build_module(); })) return static_cast<PyObject*>(nullptr);
      return made;
    });
    // A null here means that building the module failed, and the error set during that build is
    // raised again.
    if (!module) throw_python_error();
    // The cell keeps its own reference, so the caller receives a new one.
    result = Py_NewRef(module);
  });
  return result;
}
