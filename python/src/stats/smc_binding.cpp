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

// Converts the engine's SmcResult into the stored Python value. The interval is wrapped in a new
// ConfidenceInterval object here, once per result, and every other field is carried over
// unchanged.
SmcResultValue smc_result_value(const SmcResult& result) {
  return {result.probability, new_object<ConfidenceIntervalClass>(result.interval),
          result.satisfactions, result.samples, result.holds};
}

namespace {

// Shows only probability and holds. The interval and the two counts are left out.
std::string smc_result_repr(PyObject* self) {
  const SmcResultValue& result = *borrow<SmcResultClass>(self);
  return fmt::format("SmcResult(probability={}, holds={})", number_text(result.probability),
                     result.holds ? "true" : "false");
}

// Computed from `variance` on each read and never stored, so it always agrees with `variance`.
double distribution_std_dev(PyObject* self) {
  return std::sqrt(borrow<RobustnessDistributionClass>(self)->variance);
}
// Computes std_dev the same way as the getter, so the text and the attribute match.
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
  // A value, not a handle: later changes to the Python settings object cannot reach a running
  // check.
  SmcConfig config;
};
// Collects the arguments shared by the three Formula checks. A `config` that is absent or None
// becomes a default-constructed SmcConfig.
CheckArguments check_arguments(PyObject* self, Args<kFormulaSmcCheck>& a) {
  auto formula = borrow<FormulaClass>(self);
  auto trace = a.get<0>();
  auto lifting = a.get<1>();
  auto config = a.get<2>();
  // The handles are moved into the struct, so no extra references are taken.
  return {std::move(formula), std::move(trace), std::move(lifting),
          config ? **config : SmcConfig{}};
}

}  // namespace

// Fixed-sample check. A failure from smc_check becomes a Python exception before any result object
// is built.
SmcResultValue formula_check(PyObject* self, Args<kFormulaSmcCheck>& a) {
  const CheckArguments c = check_arguments(self, a);
  return smc_result_value(or_raise(smc_check(**c.formula, *c.trace, *c.lifting, c.config)));
}

// Same arguments and conversion as formula_check, but uses the conservative variant of the check.
SmcResultValue formula_check_conservative(PyObject* self, Args<kFormulaSmcCheck>& a) {
  const CheckArguments c = check_arguments(self, a);
  return smc_result_value(
      or_raise(smc_check_conservative(**c.formula, *c.trace, *c.lifting, c.config)));
}

// A single smc_check_distribution run yields both the SmcResult and the robustness summary. Only
// the SmcResult is converted; the distribution is returned as it is.
std::tuple<SmcResultValue, RobustnessDistribution> formula_check_distribution(
    PyObject* self, Args<kFormulaSmcCheck>& a) {
  const CheckArguments c = check_arguments(self, a);
  auto [result, distribution] =
      or_raise(smc_check_distribution(**c.formula, *c.trace, *c.lifting, c.config));
  return {smc_result_value(result), distribution};
}

// Uses the monitor's formula and its stored `sampling` settings, so callers cannot pass a config.
SmcResultValue monitor_check(PyObject* self, Args<kMonitorSmcCheck>& a) {
  auto monitor = borrow<MonitorClass>(self);
  auto trace = a.get<0>();
  auto lifting = a.get<1>();
  return smc_result_value(
      or_raise(smc_check(*monitor->formula, *trace, *lifting, monitor->config.sampling)));
}

// `interval` is an object member, not a plain field, because it holds the Ref built in
// smc_result_value.
const ClassDecl SmcResultClass::decl{
    "SmcResult",
    "The outcome of a statistical check.",
    {
        field<"probability", &SmcResultValue::probability>(
            "The estimated satisfaction probability, `satisfactions / samples`."),
        object_member<"interval", &SmcResultValue::interval>(
            "The confidence interval of `probability` at the configured confidence."),
        field<"satisfactions", &SmcResultValue::satisfactions>(
            "The number of realizations whose robustness is at least 0."),
        field<"samples", &SmcResultValue::samples>("The number of realizations drawn."),
        field<"holds", &SmcResultValue::holds>(
            "Whether `probability` satisfies the bound of the `P` operator."),
        slot<Py_tp_repr, smc_result_repr>(),
    }};

// `std_dev` is the only derived member. All other members read RobustnessDistribution fields
// directly.
const ClassDecl RobustnessDistributionClass::decl{
    "RobustnessDistribution",
    "Summary statistics of the robustness values across the sampled ensemble.",
    {
        field<"count", &RobustnessDistribution::count>("The number of robustness values."),
        field<"mean", &RobustnessDistribution::mean>("The mean of the robustness values."),
        field<"variance", &RobustnessDistribution::variance>(
            "The population variance of the robustness values."),
        field<"min", &RobustnessDistribution::min>("The smallest robustness value."),
        field<"max", &RobustnessDistribution::max>("The largest robustness value."),
        getter<"std_dev", distribution_std_dev>(
            "The standard deviation, the square root of `variance`."),
        slot<Py_tp_repr, distribution_repr>(),
    }};

}  // namespace tolvar::py
