// The ConfidenceInterval class and the `stats` submodule: interval
// estimates of a success probability, the normal critical value and sample sizes.
#include "stats/stats_binding.hpp"

#include <cstdint>

#include "errors/errors_binding.hpp"
#include "probability/normal_quantile.hpp"
#include "probability/settings_binding.hpp"
#include "stats/sample_size.hpp"

namespace tolvar::py {
namespace {

// ConfidenceInterval

double interval_width(PyObject* self) {
  // Derived from the two stored ends on each read. For example, lower 0.2 and upper 0.35 give
  // 0.15.
  const ConfidenceInterval& interval = *borrow<ConfidenceIntervalClass>(self);
  return interval.upper - interval.lower;
}

// Uses the same text function as other printouts of a ConfidenceInterval.
std::string interval_repr(PyObject* self) {
  return confidence_interval_text(*borrow<ConfidenceIntervalClass>(self));
}

// The stats functions

constexpr Signature kCount{arg<std::uint64_t>("successes"), arg<std::uint64_t>("trials"),
                           arg<double>("level")};
// One body serves the four named estimators, with the method fixed at compile time. They all share
// kCount, so all three arguments are required.
template <IntervalMethod Method>
ConfidenceInterval fixed_method_interval(Args<kCount>& a) {
  const std::uint64_t successes = a.get<0>(), trials = a.get<1>();
  // binomial_interval takes the method first, then successes, trials and level.
  return binomial_interval(Method, successes, trials, a.get<2>());
}

constexpr Signature kInterval{arg<std::uint64_t>("successes"), arg<std::uint64_t>("trials"),
                              arg<double>("level"),
                              arg<IntervalMethod>("method", IntervalMethod::Wilson)};
// Backs `stats.interval`. `method` is optional and defaults to Wilson, so interval(s, n, level)
// gives the same interval as wilson_interval(s, n, level).
ConfidenceInterval chosen_method_interval(Args<kInterval>& a) {
  const std::uint64_t successes = a.get<0>(), trials = a.get<1>();
  const double level = a.get<2>();
  // `method` is the last Python parameter but is passed first to binomial_interval.
  return binomial_interval(a.get<3>(), successes, trials, level);
}

constexpr Signature kLevel{arg<double>("level")};
// Returns z_score directly, with no or_raise, so this wrapper adds no error path.
double level_z_score(Args<kLevel>& a) { return z_score(a.get<0>()); }

constexpr Signature kChernoff{arg<double>("epsilon"), arg<double>("delta")};
// Any failure from chernoff_hoeffding_samples for the given epsilon and delta is raised as a
// Python exception through or_raise.
std::uint64_t chernoff_count(Args<kChernoff>& a) {
  const double epsilon = a.get<0>();
  return or_raise(chernoff_hoeffding_samples(epsilon, a.get<1>()));
}

constexpr Signature kWilsonCount{arg<double>("epsilon"), arg<double>("level")};
// Same pattern as chernoff_count, but with a confidence level in place of delta.
std::uint64_t wilson_count(Args<kWilsonCount>& a) {
  const double epsilon = a.get<0>();
  return or_raise(wilson_samples(epsilon, a.get<1>()));
}

// The functions of the `stats` submodule, in registration order. add_stats_module passes this
// table whole to module_add_submodule.
const Member kStatsFunctions[] = {
    function<"wilson_interval", fixed_method_interval<IntervalMethod::Wilson>>(
        "The Wilson score interval for `successes` out of `trials` at `level`."),
    function<"clopper_pearson", fixed_method_interval<IntervalMethod::ClopperPearson>>(
        "The Clopper-Pearson exact interval."),
    function<"jeffreys_interval", fixed_method_interval<IntervalMethod::Jeffreys>>(""),
    function<"agresti_coull", fixed_method_interval<IntervalMethod::AgrestiCoull>>(""),
    function<"interval", chosen_method_interval>("A confidence interval by the chosen estimator."),
    function<"z_score", level_z_score>("The standard normal quantile at `level`."),
    function<"chernoff_hoeffding_samples", chernoff_count>(
        "The Chernoff-Hoeffding sample count for error `epsilon` at confidence `1 - delta`."),
    function<"wilson_samples", wilson_count>(
        "The Wilson sample count for a half-width `epsilon` at the given level."),
};

}  // namespace

// `width` is the only derived member. Lower, upper and level are read straight from the struct.
const ClassDecl ConfidenceIntervalClass::decl{
    "ConfidenceInterval",
    "A binomial proportion confidence interval at a stated level.",
    {
        field<"lower", &ConfidenceInterval::lower>("The lower end of the interval, in [0, 1]."),
        field<"upper", &ConfidenceInterval::upper>("The upper end of the interval, in [0, 1]."),
        field<"level", &ConfidenceInterval::level>(
            "The confidence level the interval was requested at."),
        getter<"width", interval_width>("The width of the interval, `upper - lower`."),
        slot<Py_tp_repr, interval_repr>(),
    }};

// Creates the `stats` submodule on `module` from kStatsFunctions.
void add_stats_module(PyObject* module) { module_add_submodule(module, "stats", kStatsFunctions); }

}  // namespace tolvar::py
