/*
 * Turns the noise entries of a resolved template into checked noise models and, on request, into a
 * lifting registry. template_noise merges the template's noise table with the selected variant's,
 * keyed by signal name. For each signal it looks up the model's family in kFamilies by lower-cased
 * name or alias, reads that family's numbers through EntryParameters and calls the family's
 * constructor. It then reads the interaction. build_template_registry resolves the builder first,
 * then registers every entry in a fresh registry. Every failure returns at once through TRY, so no
 * partial list or registry is returned.
 */
#include "spec_builder/template_noise.hpp"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <string_view>

#include "noise/noise_checks.hpp"
#include "spec_builder/spec_errors.hpp"
#include "util/number_text.hpp"
#include "util/unicode_case.hpp"

namespace tolvar {

namespace {

// The numeric parameters of one entry, named in messages by the family's kind.
class EntryParameters {
 public:
  EntryParameters(const NoiseDef& entry, NoiseKind kind) : entry_(entry), kind_(kind) {}

  // An absent key and a present key holding a non-number both end in missing(), so the message is
  // the same either way.
  Result<double> required(std::string_view key) const {
    const auto found = entry_.further.find(key);
    if (found == entry_.further.end()) return missing(key);
    return number(key, found->second);
  }
  // A key that is absent takes `fallback`; one that is present must hold a number, since a
  // default in its place would silently change the model the template asked for.
  Result<double> optional(std::string_view key, double fallback) const {
    const auto found = entry_.further.find(key);
    if (found == entry_.further.end()) return fallback;
    return number(key, found->second);
  }

 private:
  // Signed and unsigned integers are widened to double, so a count above 2^53 rounds. Any other
  // kind, such as text or a list, is reported as if the key were absent.
  Result<double> number(std::string_view key, const UntypedValue& value) const {
    if (const auto* f = std::get_if<double>(&value.value)) return *f;
    if (const auto* i = std::get_if<std::int64_t>(&value.value)) return double(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&value.value)) return double(*u);
    return missing(key);
  }
  // The message lists every key the entry was given, in the order `further` yields them, to help
  // spot a misspelled parameter.
  EngineError missing(std::string_view key) const {
    std::vector<std::string> given;
    for (const auto& entry : entry_.further) given.push_back(entry.first);
    return spec_error(fmt::format("noise model '{}' needs a numeric parameter '{}'; given {}",
                                  noise_kind_name(kind_), key,
                                  bracketed_name_list(std::move(given))));
  }

  // Held by reference, so an EntryParameters must not outlive its NoiseDef. entry_model builds one
  // as a temporary for a single build call.
  const NoiseDef& entry_;
  NoiseKind kind_;
};

// n arrives as a double and must be whole and in range. For example, 10.0 passes and becomes 10,
// while 2.5, -1 and NaN are all refused.
Result<NoiseModel> binomial_model(const EntryParameters& p) {
  const double n = TRY(p.required("n"));
  // 2^64: the first whole number an unsigned 64-bit count cannot hold. NaN fails every test.
  if (!(n >= 0 && n < 18446744073709551616.0 && std::floor(n) == n))
    return spec_error(fmt::format(
        "binomial 'n' must be a non-negative integer that fits a u64, got {}", number_text(n)));
  const double success = TRY(p.required("p"));
  // The cast is defined only because the check above keeps n below 2^64.
  return make_binomial(static_cast<std::uint64_t>(n), success);
}

// Each family reads its parameters in the order listed, then builds through the checked
// constructor of its kind.
struct NoiseFamily {
  std::string_view name, alias;
  NoiseKind kind;
  Result<NoiseModel> (*build)(const EntryParameters&);
};

// Every name and alias in this table is distinct, so the first-match lookup in entry_model is
// unaffected by the order of the entries.
const NoiseFamily kFamilies[] = {
    {"beta", "", NoiseKind::Beta,
     [](const EntryParameters& p) -> Result<NoiseModel> {
       // Each parameter is read in its own statement because argument evaluation order is
       // unspecified. Reading them this way fixes which missing key is reported first; here a
       // missing alpha is reported before beta.
       const double alpha = TRY(p.required("alpha"));
       return make_beta(alpha, TRY(p.required("beta")));
     }},
    {"dirac", "", NoiseKind::Dirac,
     [](const EntryParameters& p) -> Result<NoiseModel> {
       return make_dirac(TRY(p.required("value")));
     }},
    {"gamma", "", NoiseKind::Gamma,
     [](const EntryParameters& p) -> Result<NoiseModel> {
       const double shape = TRY(p.required("shape"));
       return make_gamma(shape, TRY(p.required("scale")));
     }},
    {"normal", "gaussian", NoiseKind::Gaussian,
     [](const EntryParameters& p) -> Result<NoiseModel> {
       const double mean = TRY(p.optional("mean", 0.0));
       return make_gaussian(mean, TRY(p.required("std_dev")));
     }},
    {"gumbel", "", NoiseKind::Gumbel,
     [](const EntryParameters& p) -> Result<NoiseModel> {
       const double location = TRY(p.required("location"));
       return make_gumbel(location, TRY(p.required("scale")));
     }},
    {"cauchy", "", NoiseKind::Cauchy,
     [](const EntryParameters& p) -> Result<NoiseModel> {
       const double location = TRY(p.required("location"));
       return make_cauchy(location, TRY(p.required("scale")));
     }},
    {"uniform", "", NoiseKind::Uniform,
     [](const EntryParameters& p) -> Result<NoiseModel> {
       const double low = TRY(p.required("low"));
       return make_uniform(low, TRY(p.required("high")));
     }},
    {"weibull", "", NoiseKind::Weibull,
     [](const EntryParameters& p) -> Result<NoiseModel> {
       const double shape = TRY(p.required("shape"));
       return make_weibull(shape, TRY(p.required("scale")));
     }},
    {"poisson", "", NoiseKind::Poisson,
     [](const EntryParameters& p) -> Result<NoiseModel> {
       return make_poisson(TRY(p.required("lambda")));
     }},
    {"rayleigh", "", NoiseKind::Rayleigh,
     [](const EntryParameters& p) -> Result<NoiseModel> {
       return make_rayleigh(TRY(p.required("scale")));
     }},
    {"studentt", "student_t", NoiseKind::StudentT,
     [](const EntryParameters& p) -> Result<NoiseModel> {
       // Only df is required. For example, {df = 3} builds make_student_t(3, 0, 1).
       const double df = TRY(p.required("df"));
       const double location = TRY(p.optional("location", 0.0));
       return make_student_t(df, location, TRY(p.optional("scale", 1.0)));
     }},
    {"binomial", "", NoiseKind::Binomial, &binomial_model},
    {"lognormal", "log_normal", NoiseKind::LogNormal,
     [](const EntryParameters& p) -> Result<NoiseModel> {
       const double mu = TRY(p.required("mu"));
       return make_log_normal(mu, TRY(p.required("sigma")));
     }},
    {"exponential", "", NoiseKind::Exponential,
     [](const EntryParameters& p) -> Result<NoiseModel> {
       return make_exponential(TRY(p.required("lambda")));
     }},
    {"truncatednormal", "truncated_normal", NoiseKind::TruncatedNormal,
     [](const EntryParameters& p) -> Result<NoiseModel> {
       // Only mean has a default. The missing-parameter report follows the order std_dev, lower,
       // upper.
       const double mean = TRY(p.optional("mean", 0.0));
       const double std_dev = TRY(p.required("std_dev"));
       const double lower = TRY(p.required("lower"));
       return make_truncated_normal(mean, std_dev, lower, TRY(p.required("upper")));
     }},
};

Result<NoiseModel> entry_model(const NoiseDef& entry) {
  const std::string name = unicode_lowercase(entry.model);
  for (const NoiseFamily& family : kFamilies)
    if (name == family.name || (!family.alias.empty() && name == family.alias))
      return family.build(EntryParameters(entry, family.kind));
  return spec_error(fmt::format(
      "unknown noise model '{}'; supported: dirac, gaussian, uniform, lognormal, exponential, "
      "gamma, beta, weibull, rayleigh, gumbel, cauchy, studentt, truncatednormal, poisson, "
      "binomial. For bootstrap or mixture models, register them on a lifting registry directly",
      name));
}

// The interaction is matched exactly after lower-casing, so "Multiplicative" gives true. Any other
// text, including an empty one, is an error.
Result<bool> entry_multiplies(const NoiseDef& entry) {
  const std::string name = unicode_lowercase(entry.interaction);
  if (name == "additive") return false;
  if (name == "multiplicative") return true;
  return spec_error(
      fmt::format("unknown noise interaction '{}'; use 'additive' or 'multiplicative'", name));
}

}  // namespace

Result<std::vector<TemplateNoiseEntry>> template_noise(const ResolvedBuilder& resolved) {
  const SpecTemplate& spec = *resolved.spec;
  std::vector<TemplateNoiseEntry> entries;
  if (!spec.noise) return entries;
  // The map keys are views into the template's and the variant's own signal names, so `resolved`
  // must stay alive until the loop copies them. Iteration in std::map gives the byte order of
  // names.
  std::map<std::string_view, const NoiseDef*> merged;
  for (const auto& [signal, entry] : *spec.noise) merged[signal] = &entry;
  // A variant entry replaces the pointer under its signal, so it replaces the template's entry
  // whole; fields are never merged.
  if (resolved.variant && resolved.variant->noise)
    for (const auto& [signal, entry] : *resolved.variant->noise) merged[signal] = &entry;

  entries.reserve(merged.size());
  for (const auto& [signal, entry] : merged) {
    // The model is built before the interaction is read, so when both are wrong the model error is
    // the one reported.
    NoiseModel model = TRY(entry_model(*entry));
    const bool multiplicative = TRY(entry_multiplies(*entry));
    // The signal is copied into an owned string because the map's view points into `resolved`.
    entries.push_back({std::string(signal), std::move(model), multiplicative});
  }
  return entries;
}

Result<LiftingRegistry> build_template_registry(const SpecBuilderState& builder) {
  // `resolved` lives to the end of this function, which covers template_noise's use of its names.
  const ResolvedBuilder resolved = TRY(resolve_builder(builder));
  LiftingRegistry registry;
  // Each entry's model is moved into the registry, and every entry is consumed exactly once.
  for (TemplateNoiseEntry& entry : TRY(template_noise(resolved)))
    register_noise(
        registry, entry.signal, std::move(entry.model),
        entry.multiplicative ? NoiseInteraction::Multiplicative : NoiseInteraction::Additive);
  return registry;
}

}  // namespace tolvar
