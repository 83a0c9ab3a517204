// The SpecBuilder class: lookup, customisation, formula texts and formulas, the lifting
// registry of a template's noise, and the monitor and checking settings a template recommends.
#include "spec_builder/spec_builder_binding.hpp"

#include <tuple>

#include "errors/errors_binding.hpp"
#include "formula/formula_binding.hpp"
#include "monitor/monitor_binding.hpp"
#include "noise/lifting_binding.hpp"
#include "spec_builder/embedded_library.hpp"
#include "spec_builder/formula_text.hpp"
#include "spec_builder/recommended_settings.hpp"
#include "spec_builder/spec_registry.hpp"
#include "spec_builder/template_lookup.hpp"
#include "spec_builder/template_noise.hpp"
#include "util/number_text.hpp"
#include "util/quoted_text.hpp"
#include "util/unicode_props.hpp"

namespace tolvar::py {
namespace {

using Self = Shared<SpecBuilderClass>;

// Resolves the builder's current choices of variant and parameters, raising on any conflict;
// several getters call it only for that check and ignore the result.
ResolvedBuilder resolve(const Self& builder) { return or_raise(resolve_builder(*builder)); }

constexpr Signature kNew{arg<std::string_view>("name")};
// The loaded template is wrapped in braces to build the SpecBuilderState stored in the new object;
// a name that fails to load raises and no object is made.
Ref spec_new(PyTypeObject* type, Args<kNew>& a) {
  return new_object_of<SpecBuilderClass>(type, {or_raise(load_template(a.get<0>()))});
}

std::vector<std::string> spec_available() {
  // The registry is called first and its result is not used; the names are then read from
  // library_template_names.
  spec_registry();
  return library_template_names();
}

constexpr Signature kFromFile{arg<std::string_view>("path")};
SpecBuilderState spec_from_file(Args<kFromFile>& a) {
  return {or_raise(load_template_file(a.get<0>()))};
}

constexpr Signature kWithVariant{arg<std::string>("variant")};
// Takes the shared borrow, so self is left unchanged and a new builder state is returned for
// conversion into a separate SpecBuilder.
SpecBuilderState spec_with_variant(PyObject* self, Args<kWithVariant>& a) {
  return or_raise(with_variant(*borrow<SpecBuilderClass>(self), a.get<0>()));
}

constexpr Signature kWithParam{arg<std::string>("name"), arg<double>("value")};
SpecBuilderState spec_with_param(PyObject* self, Args<kWithParam>& a) {
  Self builder = borrow<SpecBuilderClass>(self);
  return or_raise(with_param(*builder, a.get<0>(), a.get<1>()));
}

std::vector<std::string> spec_available_variants(PyObject* self) {
  Self builder = borrow<SpecBuilderClass>(self);
  // Called only so an unresolvable builder raises here; the variant names are then read from the
  // unresolved spec.
  resolve(builder);
  return variant_names(builder->spec);
}

IdMap<double> spec_parameters(PyObject* self) {
  Self builder = borrow<SpecBuilderClass>(self);
  IdMap<double> values;
  // Copies the resolved pairs into the IdMap in the order resolved_parameters yields them.
  for (auto& [name, value] : resolved_parameters(resolve(builder)))
    values.entries.emplace_back(name, value);
  return values;
}

template <FormulaForm Form>
std::string spec_text(PyObject* self) {
  Self builder = borrow<SpecBuilderClass>(self);
  // The two instantiations, for build_deterministic and build_probabilistic, differ only in the
  // FormulaForm passed to formula_text, which works on the resolved builder.
  return or_raise(formula_text(resolve(builder), Form));
}

template <FormulaForm Form>
Formula spec_formula(PyObject* self) {
  // Unlike spec_text, this hands the unresolved builder state to build_spec_formula.
  return or_raise(build_spec_formula(*borrow<SpecBuilderClass>(self), Form));
}

LiftingRegistry spec_lifting_registry(PyObject* self) {
  return or_raise(build_template_registry(*borrow<SpecBuilderClass>(self)));
}

FormulaMonitor spec_monitor(PyObject* self) {
  return or_raise(build_spec_monitor(*borrow<SpecBuilderClass>(self)));
}

// The recommended settings, read after a replay (which variants cannot change).
const std::optional<VerificationConfig>& verification_of(const Self& builder) {
  // The resolve result is discarded; it runs only so a bad variant or parameter raises before the
  // settings are read from the template's spec.
  resolve(builder);
  return builder->spec.verification;
}

std::optional<std::tuple<double, std::uint64_t>> spec_smc_settings(PyObject* self) {
  Self builder = borrow<SpecBuilderClass>(self);
  const auto& verification = verification_of(builder);
  // None when the spec has no verification section or that section has no SMC settings; the SPRT
  // and AMS readers below follow the same rule.
  if (!verification || !verification->smc) return std::nullopt;
  const SmcSettings& smc = *verification->smc;
  return std::tuple{smc.confidence, smc.sample_budget};
}

std::optional<std::tuple<double, double, double, double, std::uint64_t>> spec_sprt_settings(
    PyObject* self) {
  Self builder = borrow<SpecBuilderClass>(self);
  const auto& verification = verification_of(builder);
  if (!verification || !verification->sprt) return std::nullopt;
  const SprtSettings& sprt = *verification->sprt;
  // max_samples is cast to a 64-bit unsigned value to match the tuple type returned to Python.
  return std::tuple{sprt.p0, sprt.p1, sprt.alpha, sprt.beta, std::uint64_t(sprt.max_samples)};
}

std::optional<std::tuple<std::uint64_t, std::uint64_t>> spec_ams_settings(PyObject* self) {
  Self builder = borrow<SpecBuilderClass>(self);
  const auto& verification = verification_of(builder);
  if (!verification || !verification->ams) return std::nullopt;
  const AmsSettings& ams = *verification->ams;
  // Both counts are widened to 64-bit unsigned values for the tuple.
  return std::tuple{std::uint64_t(ams.num_particles), std::uint64_t(ams.max_steps)};
}

// SpecBuilder(variants=["step_up"], params=[("p", 0.9)])
std::string spec_repr(PyObject* self) {
  Self builder = borrow<SpecBuilderClass>(self);
  std::string out = "SpecBuilder(variants=[";
  for (std::size_t i = 0; i < builder->variants.size(); ++i) {
    if (i > 0) out += ", ";
    // Each variant name is quoted, with characters that is_unicode_printable rejects written in
    // escaped form.
    append_quoted_text(out, builder->variants[i], is_unicode_printable);
  }
  out += "], params=[";
  for (std::size_t i = 0; i < builder->params.size(); ++i) {
    if (i > 0) out += ", ";
    out += '(';
    append_quoted_text(out, builder->params[i].first, is_unicode_printable);
    out += ", ";
    // Parameter values are written by append_structure_number_text, so the number format is the
    // one that helper uses elsewhere.
    append_structure_number_text(out, builder->params[i].second);
    out += ')';
  }
  out += "])";
  return out;
}

}  // namespace

// The with_ methods return new builders, so calls chain, e.g.
// SpecBuilder(name).with_variant(v).with_param(p, 0.9).
const ClassDecl SpecBuilderClass::decl{
    "SpecBuilder",
    "A premade specification, customized by variant and parameter.",
    {
        constructor<spec_new>(),
        slot<Py_tp_repr, spec_repr>(),
        static_method<"available", spec_available>(
            "The names of every specification in the library."),
        static_method<"from_file", spec_from_file>(
            "Load a specification template from a TOML file."),
        method<"with_variant", spec_with_variant>(
            "Select a named variant, returning the customized builder."),
        method<"with_param", spec_with_param>(
            "Set a parameter value, returning the customized builder."),
        getter<"available_variants", spec_available_variants>(""),
        method<"parameters", spec_parameters>("The resolved parameter values."),
        method<"build_deterministic", spec_text<FormulaForm::Deterministic>>(""),
        method<"build_probabilistic", spec_text<FormulaForm::Probabilistic>>(""),
        method<"build_formula", spec_formula<FormulaForm::Deterministic>>(""),
        method<"build_probabilistic_formula", spec_formula<FormulaForm::Probabilistic>>(""),
        method<"build_lifting_registry", spec_lifting_registry>(""),
        method<"build_monitor", spec_monitor>("Build a monitor from the customized specification."),
        method<"smc_settings", spec_smc_settings>(
            "The SMC settings the spec recommends as (confidence, sample_budget), or None."),
        method<"sprt_settings", spec_sprt_settings>(
            "The SPRT settings as (p0, p1, alpha, beta, max_samples), or None."),
        method<"ams_settings", spec_ams_settings>(
            "The rare-event settings as (num_particles, max_steps), or None."),
    }};

}  // namespace tolvar::py
