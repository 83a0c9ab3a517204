// SmcConfig, RareEventConfig, SprtConfig and BayesConfig: constructors that store what they are
// given, and the printed form of SmcConfig.
#include "probability/settings_binding.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "util/number_text.hpp"

namespace tolvar::py {
namespace {

// SmcConfig

constexpr Signature kSmcConfigNew{arg<std::uint64_t>("samples", 10000),
                                  arg<double>("confidence", 0.95), arg<std::uint64_t>("seed", 42),
                                  arg<IntervalMethod>("method", IntervalMethod::Wilson)};
// Each field takes the argument in its position, or the signature's default when not passed, so
// SmcConfig(500) stores samples 500, confidence 0.95, seed 42 and method Wilson. The fields are
// converted in this order, so when several arguments have the wrong type, the TypeError names the
// first one read.
Ref smc_config_new(PyTypeObject* type, Args<kSmcConfigNew>& a) {
  SmcConfig config;
  config.samples = a.get<0>();
  config.confidence = a.get<1>();
  config.seed = a.get<2>();
  config.method = a.get<3>();
  return new_object_of<SmcConfigClass>(type, config);
}

std::string smc_config_repr(PyObject* self) {
  // The stored settings are copied out of the Python object, then formatted. SmcConfig() prints
  // samples=10000 and seed=42, with the confidence written in number_text's form.
  const SmcConfig config = *borrow<SmcConfigClass>(self);
  return fmt::format("SmcConfig(samples={}, confidence={}, seed={})", config.samples,
                     number_text(config.confidence), config.seed);
}

// RareEventConfig

constexpr Signature kRareEventConfigNew{arg<std::uint64_t>("particles", 4096),
                                        arg<double>("margin", 0.0), arg<std::uint64_t>("seed", 42)};
Ref rare_event_config_new(PyTypeObject* type, Args<kRareEventConfigNew>& a) {
  RareEventConfig config;
  config.particles = a.get<0>();
  config.margin = a.get<1>();
  config.seed = a.get<2>();
  return new_object_of<RareEventConfigClass>(type, config);
}

// SprtConfig

constexpr Signature kSprtConfigNew{arg<double>("p0"),
                                   arg<double>("p1"),
                                   arg<double>("alpha", 0.05),
                                   arg<double>("beta", 0.05),
                                   arg<std::uint64_t>("max_samples", 100000),
                                   arg<std::uint64_t>("seed", 42)};
// p0 and p1 have no default, so they are required: the unpacker refuses SprtConfig() before this
// body runs. alpha and beta default to 0.05, and max_samples to 100000.
Ref sprt_config_new(PyTypeObject* type, Args<kSprtConfigNew>& a) {
  SprtConfig config;
  config.p0 = a.get<0>();
  config.p1 = a.get<1>();
  config.alpha = a.get<2>();
  config.beta = a.get<3>();
  config.max_samples = a.get<4>();
  config.seed = a.get<5>();
  return new_object_of<SprtConfigClass>(type, config);
}

// BayesConfig

constexpr Signature kBayesConfigNew{arg<double>("threshold"), arg<double>("bayes_factor", 100.0),
                                    arg<std::uint64_t>("max_samples", 100000),
                                    arg<std::uint64_t>("seed", 42)};
// threshold is the only required parameter: BayesConfig(0.9) stores threshold 0.9, Bayes factor
// 100.0, max_samples 100000 and seed 42.
Ref bayes_config_new(PyTypeObject* type, Args<kBayesConfigNew>& a) {
  BayesConfig config;
  config.threshold = a.get<0>();
  config.bayes_factor = a.get<1>();
  config.max_samples = a.get<2>();
  config.seed = a.get<3>();
  return new_object_of<BayesConfigClass>(type, config);
}

// Fields that mean the same in several of the settings.
constexpr const char* kSeedDoc = "The base seed; realization i draws with `seed + i`.";
// Shared by SprtConfig and BayesConfig for max_samples, as kSeedDoc is shared for seed by those
// two and SmcConfig.
constexpr const char* kMaxSamplesDoc =
    "The sample budget: the most realizations drawn before the test is inconclusive.";

}  // namespace

// Every field can be set from Python after construction. Of the four classes, only this one
// declares a repr slot.
const ClassDecl SmcConfigClass::decl{
    "SmcConfig",
    "Settings for statistical model checking by sampling.",
    {
        constructor<smc_config_new>(),
        settable_field<"samples", &SmcConfig::samples>("The number of realizations to draw."),
        settable_field<"confidence", &SmcConfig::confidence>(
            "The level of the confidence interval."),
        settable_field<"seed", &SmcConfig::seed>(kSeedDoc),
        settable_field<"method", &SmcConfig::method>("The estimator of the confidence interval."),
        slot<Py_tp_repr, smc_config_repr>(),
    }};

const ClassDecl RareEventConfigClass::decl{
    "RareEventConfig",
    "Adaptive multilevel splitting settings for rare-event estimation.",
    {
        constructor<rare_event_config_new>(),
        settable_field<"particles", &RareEventConfig::particles>(
            "The number of particles the splitting keeps."),
        settable_field<"margin", &RareEventConfig::margin>(
            "The score at which a trajectory counts as violating."),
        settable_field<"seed", &RareEventConfig::seed>("The seed of the master generator."),
    }};

// The fields are listed in the constructor's parameter order (p0, p1, alpha, beta, max_samples,
// seed), so positional arguments and attributes line up.
const ClassDecl SprtConfigClass::decl{
    "SprtConfig",
    "SPRT settings.",
    {
        constructor<sprt_config_new>(),
        settable_field<"p0", &SprtConfig::p0>("The success probability under the hypothesis H0."),
        settable_field<"p1", &SprtConfig::p1>("The success probability under the hypothesis H1."),
        settable_field<"alpha", &SprtConfig::alpha>(
            "The tolerated probability of accepting H1 when H0 holds."),
        settable_field<"beta", &SprtConfig::beta>(
            "The tolerated probability of accepting H0 when H1 holds."),
        settable_field<"max_samples", &SprtConfig::max_samples>(kMaxSamplesDoc),
        settable_field<"seed", &SprtConfig::seed>(kSeedDoc),
    }};

const ClassDecl BayesConfigClass::decl{
    "BayesConfig",
    "Bayesian sequential test settings.",
    {
        constructor<bayes_config_new>(),
        settable_field<"threshold", &BayesConfig::threshold>(
            "The probability the two hypotheses are split at."),
        settable_field<"bayes_factor", &BayesConfig::bayes_factor>(
            "The Bayes factor needed to decide."),
        settable_field<"max_samples", &BayesConfig::max_samples>(kMaxSamplesDoc),
        settable_field<"seed", &BayesConfig::seed>(kSeedDoc),
    }};

}  // namespace tolvar::py
