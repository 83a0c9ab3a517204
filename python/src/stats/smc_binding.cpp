// SmcResult and RobustnessDistribution, and the fixed-sample checks of Formula and Monitor.
#include "stats/smc_binding.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "errors/errors_binding.hpp"
#include "monitor/monitor_binding.hpp"
#include "stats/stats_binding.hpp"
#include "util/number_text.hpp"

namespace tolvar::py {

SmcResultValue smc_result_value(const SmcResult& result) {
  return {result.probability, new_object<ConfidenceIntervalClass>(result.interval),
          result.satisfactions, result.samples, result.holds};
}

namespace {

std::string smc_result_repr(PyObject* self) {
  const SmcResultValue& result = *borrow<SmcResultClass>(self);
  return fmt::format("SmcResult(probability={}, holds={})", number_text(result.probability),
                     result.holds ? "true" : "false");
}

double distribution_std_dev(PyObject* self) {
  return std::sqrt(borrow<RobustnessDistributionClass>(self)->variance);
}
std::string distribution_repr(PyObject* self) {
  const RobustnessDistribution& d = *borrow<RobustnessDistributionClass>(self);
  return fmt::format("RobustnessDistribution(count={}, mean={}, std_dev={})", d.count,
                     number_text(d.mean), number_text(std::sqrt(d.variance)));
}

// The arguments of a fixed-sample check, borrowed in declaration order; the settings are
// copied before the check starts.
struct CheckArguments {
  Shared<FormulaClass> formula;
  Shared<TraceClass> trace;
  Shared<LiftingRegistryClass> lifting;
  SmcConfig config;
};
CheckArguments check_arguments(PyObject* self, Args<kFormulaSmcCheck>& a) {
  auto formula = borrow<FormulaClass>(self);
  auto trace = a.get<0>();
  auto lifting = a.get<1>();
  auto config = a.get<2>();
  return {std::move(formula), std::move(trace), std::move(lifting),
          config ? **config : SmcConfig{}};
}

}  // namespace

SmcResultValue formula_check(PyObject* self, Args<kFormulaSmcCheck>& a) {
  const CheckArguments c = check_arguments(self, a);
  return smc_result_value(or_raise(smc_check(**c.formula, *c.trace, *c.lifting, c.config)));
}

SmcResultValue formula_check_conservative(PyObject* self, Args<kFormulaSmcCheck>& a) {
  const CheckArguments c = check_arguments(self, a);
  return smc_result_value(
      or_raise(smc_check_conservative(**c.formula, *c.trace, *c.lifting, c.config)));
}

std::tuple<SmcResultValue, RobustnessDistribution> formula_check_distribution(
    PyObject* self, Args<kFormulaSmcCheck>& a) {
  const CheckArguments c = check_arguments(self, a);
  auto [result, distribution] =
      or_raise(smc_check_distribution(**c.formula, *c.trace, *c.lifting, c.config));
  return {smc_result_value(result), distribution};
}

SmcResultValue monitor_check(PyObject* self, Args<kMonitorSmcCheck>& a) {
  auto monitor = borrow<MonitorClass>(self);
  auto trace = a.get<0>();
  auto lifting = a.get<1>();
  return smc_result_value(
      or_raise(smc_check(*monitor->formula, *trace, *lifting, monitor->config.sampling)));
}

const ClassDecl SmcResultClass::decl{"SmcResult",
                                     "The outcome of a statistical check.",
                                     {
                                         field<"probability", &SmcResultValue::probability>(),
                                         object_member<"interval", &SmcResultValue::interval>(),
                                         field<"satisfactions", &SmcResultValue::satisfactions>(),
                                         field<"samples", &SmcResultValue::samples>(),
                                         field<"holds", &SmcResultValue::holds>(),
                                         slot<Py_tp_repr, smc_result_repr>(),
                                     }};

const ClassDecl RobustnessDistributionClass::decl{
    "RobustnessDistribution",
    "Summary statistics of the robustness values across the sampled ensemble.",
    {
        field<"count", &RobustnessDistribution::count>(),
        field<"mean", &RobustnessDistribution::mean>(),
        field<"variance", &RobustnessDistribution::variance>(),
        field<"min", &RobustnessDistribution::min>(),
        field<"max", &RobustnessDistribution::max>(),
        getter<"std_dev", distribution_std_dev>(),
        slot<Py_tp_repr, distribution_repr>(),
    }};

}  // namespace tolvar::py
