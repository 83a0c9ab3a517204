// Customising a template: the replay of variants and parameters, the formula texts with their
// placeholders, the number forms they use, and the recommended monitor settings and monitor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "formula/parser.hpp"
#include "formula/printer.hpp"
#include "spec_builder/builder_replay.hpp"
#include "spec_builder/formula_text.hpp"
#include "spec_builder/recommended_settings.hpp"
#include "template_fixtures.hpp"
#include "util/number_text.hpp"

namespace tolvar {
namespace {

// Used as invalid parameter values; the messages print them as NaN, inf and -inf.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Level Band: parameters low, high (range [1, 10]), T and p (range [0, 1]); variants narrow
// (high = 2.5, its own deterministic text) and plain (nothing).
SpecBuilderState level_band() {
  auto read = parse_toml_template(template_fixtures::kLevelBandToml);
  // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions returning
  // void.
  EXPECT_TRUE(read);
  // The state holds the template, the recorded variants and the recorded parameter settings, with
  // both records empty here.
  return {*read, {}, {}};
}

template <class T>
std::string outcome(const Result<T>& result) {
  // Turns any result into one comparable string: "ok" or the error's message.
  return result ? "ok" : result.error().message();
}

// Takes the builder by value and overwrites its records, so the caller's state is never changed.
std::string replay_outcome(SpecBuilderState builder, std::vector<std::string> variants,
                           std::vector<std::pair<std::string, double>> params) {
  builder.variants = std::move(variants);
  builder.params = std::move(params);
  // Resolving replays the recorded steps against the template and returns the first failure.
  return outcome(resolve_builder(builder));
}

TEST(BuilderReplay, ChecksEveryRecordedStep) {
  const SpecBuilderState band = level_band();
  // Absent variants and an empty variant table are distinct: the first reports that none are
  // defined, the second lists none available.
  SpecBuilderState no_variants = band, empty_variants = band;
  no_variants.spec.variants.reset();
  empty_variants.spec.variants.emplace();
  const std::string prefix = "invalid specification configuration: ";
  // In the first case, p is set twice and high is set to the range end 10, and it succeeds, so
  // both range ends are inclusive and a name may be set again. Available names are listed in byte
  // order, so upper-case T comes before high, low and p.
  const struct {
    SpecBuilderState builder;
    std::vector<std::string> variants;
    std::vector<std::pair<std::string, double>> params;
    std::string expected;
  } cases[] = {
      {band, {"narrow", "plain"}, {{"p", 1.0}, {"p", 0.0}, {"high", 10.0}}, "ok"},
      {no_variants, {"x"}, {}, prefix + "'Level Band' defines no variants"},
      {empty_variants, {"x"}, {}, prefix + "variant 'x' not found in 'Level Band'; available: []"},
      {band,
       {"narrow", "wide"},
       {},
       prefix + "variant 'wide' not found in 'Level Band'; available: [narrow, plain]"},
      {band,
       {},
       {{"p", 1.5}},
       prefix + "parameter 'p' value 1.5 is outside the allowed range [0, 1]"},
      {band,
       {},
       {{"high", 0.5}},
       prefix + "parameter 'high' value 0.5 is outside the allowed range [1, 10]"},
      {band, {}, {{"T", kNaN}}, prefix + "parameter 'T' must be finite, got NaN"},
      {band, {}, {{"T", -kInf}}, prefix + "parameter 'T' must be finite, got -inf"},
      {band,
       {},
       {{"zz", 1.0}},
       prefix + "parameter 'zz' is not defined in 'Level Band'; available: [T, high, low, p]"},
      // Variants replay first, whatever the order of the calls; the first failure is reported.
      {band,
       {"wide"},
       {{"zz", 1.0}},
       prefix + "variant 'wide' not found in 'Level Band'; available: [narrow, plain]"},
  };
  // Each case replays on its own copy of the builder, so no case affects another.
  for (const auto& c : cases)
    EXPECT_EQ(replay_outcome(c.builder, c.variants, c.params), c.expected) << c.expected;
}

TEST(BuilderReplay, ParameterPrecedenceAndVariantOnlyNames) {
  SpecBuilderState band = level_band();
  // The variant's own defaults are never held to a range, and may name parameters the template
  // lacks; those can be read but not set.
  VariantDef& narrow = band.spec.variants->at("narrow");
  // High gets 50, far outside the template range [1, 10], and extra is a name the template lacks.
  narrow.parameters->insert_or_assign("high", VariantParamOverride{50.0});
  narrow.parameters->insert_or_assign("extra", VariantParamOverride{7.0});

  // Returns a new state with the variant recorded, or an error.
  auto with_narrow = with_variant(band, "narrow");
  ASSERT_TRUE(with_narrow);
  auto resolved = resolve_builder(*with_narrow);
  ASSERT_TRUE(resolved);
  // Values come from template defaults, then variant defaults over them, then recorded settings
  // over both: low keeps its default of 1, while high and extra take the variant's values.
  NameMap<double> values = resolved_parameters(*resolved);
  EXPECT_EQ(values.at("high"), 50.0);
  EXPECT_EQ(values.at("extra"), 7.0);
  EXPECT_EQ(values.at("low"), 1.0);
  // Extra can be read through the variant but not set, because settings are checked only against
  // the template's parameters.
  EXPECT_EQ(outcome(with_param(*with_narrow, "extra", 1.0)),
            "invalid specification configuration: parameter 'extra' is not defined in 'Level "
            "Band'; available: [T, high, low, p]");

  auto set = with_param(*with_narrow, "high", 3.0);
  ASSERT_TRUE(set);
  // Each call records a new setting, so both remain and the later one, 4.0, wins on resolve.
  set = with_param(*set, "high", 4.0);
  ASSERT_TRUE(set);
  EXPECT_EQ(resolved_parameters(*resolve_builder(*set)).at("high"), 4.0);
  EXPECT_EQ(set->params.size(), 2u);
  EXPECT_TRUE(with_narrow->params.empty());  // the receiving builder never changes
  // Variant names come back as narrow and then plain.
  EXPECT_EQ(variant_names(band.spec), (std::vector<std::string>{"narrow", "plain"}));
}

std::string text_of(const SpecBuilderState& builder, FormulaForm form) {
  // The resolve error comes first; formula_text is only reached on a resolved state.
  auto resolved = resolve_builder(builder);
  if (!resolved) return resolved.error().message();
  auto text = formula_text(*resolved, form);
  return text ? *text : text.error().message();
}

TEST(FormulaText, VariantTextComesFirstPerForm) {
  SpecBuilderState band = level_band();
  // Without variants the template's own text is used, and numbers are written in placeholder form,
  // such as 60.0 and 1.0.
  EXPECT_EQ(text_of(band, FormulaForm::Deterministic),
            "always[0, 60.0](level > 1.0 and level < 4.0)");
  band.variants = {"narrow"};
  band.params = {{"T", 45}};
  // Narrow's own deterministic text replaces the template's, with T = 45 written as 45.0.
  EXPECT_EQ(text_of(band, FormulaForm::Deterministic), "always[0, 45.0](level < 2.5)");
  // Narrow has no probabilistic text of its own, so the template's text is used with narrow's high
  // of 2.5 and the default p of 0.95.
  EXPECT_EQ(text_of(band, FormulaForm::Probabilistic),
            "P >= 0.95(always[0, 45.0](level > 1.0 and level < 2.5))");

  band.spec.formulas.probabilistic.reset();
  // A variant cannot supply a form the template no longer defines, so this fails even with narrow
  // selected.
  EXPECT_EQ(text_of(band, FormulaForm::Probabilistic),
            "invalid specification configuration: 'Level Band' does not define a probabilistic "
            "formula");
}

TEST(FormulaText, Substitution) {
  // The NaN and infinite values are only rejected when a formula actually uses them: the cases
  // that never name bad or big succeed.
  const NameMap<double> params{
      {"x", 2.0}, {"T", 30.0}, {"lim", 0.05}, {"bad", kNaN}, {"big", kInf}};
  const std::string unresolved = "invalid specification configuration: unresolved parameter ";
  const struct {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"always[0, {T}](v < {lim})", "always[0, 30.0](v < 0.05)"},
      {"{x} + {x} > {x}", "2.0 + 2.0 > 2.0"},
      {"v < {x", "v < {x"},  // a '{' without a '}' after it passes
      {"v } {", "v } {"},
      {"v < {limit}", unresolved + "'{limit}' in the formula for 'Spec'; it appears in the "
                                   "formula but is not defined in [parameters]"},
      {"a {x b} {y}", unresolved + "'{x b}' in the formula for 'Spec'; it appears in the formula "
                                   "but is not defined in [parameters]"},
      {"v < {bad}", "invalid specification configuration: parameter 'bad' must be finite, got NaN"},
      {"v < {big}", "invalid specification configuration: parameter 'big' must be finite, got inf"},
  };
  for (const auto& c : cases) {
    // The third argument only labels the spec in the unresolved-parameter message.
    auto text = substitute_parameters(c.text, params, "Spec");
    EXPECT_EQ(text ? *text : text.error().message(), c.expected) << c.text;
  }
}

TEST(NumberText, PlaceholderNumbersReadBackExactly) {
  const struct {
    double value;
    std::string_view text;
  } cases[] = {
      {30, "30.0"},
      {-2, "-2.0"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {0.95, "0.95"},
      {2.5, "2.5"},
      {33.3, "33.3"},
      {-3.14159, "-3.14159"},
      {0.001, "0.001"},
      {1.0 / 3, "0.3333333333333333"},
      {1e-12, "0.000000000001"},
      {-1e-12, "-0.000000000001"},
      {1e15, "1000000000000000.0"},
      {1e20, "100000000000000000000.0"},
  };
  for (const auto& c : cases) {
    std::string text;
    append_placeholder_number(text, c.value);
    EXPECT_EQ(text, c.text);
    // Equality cannot tell -0.0 from 0.0, so the sign of zero is checked by the expected text
    // alone.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << text;
    EXPECT_TRUE(parse_formula("x > " + text)) << text;  // the lexer reads the long forms too
  }
}

TEST(RecommendedSettings, TemplateValuesOrTheDefaults) {
  // The template gives smc confidence 0.95 with 1000 samples, and ams 1000 particles.
  SpecTemplate spec = level_band().spec;  // smc (0.95, 1000), ams (1000, 10000)
  MonitorConfig config = recommended_monitor_config(spec);
  // Time mode, seed 42, Wilson and margin 0 are fixed, whatever the template says.
  EXPECT_EQ(config.time, TimeMode::Discrete);
  EXPECT_EQ(config.sampling.samples, 1000u);
  EXPECT_EQ(config.sampling.confidence, 0.95);
  EXPECT_EQ(config.sampling.seed, 42u);
  EXPECT_EQ(config.sampling.method, IntervalMethod::Wilson);
  EXPECT_EQ(config.rare_event.particles, 1000u);
  EXPECT_EQ(config.rare_event.margin, 0.0);
  EXPECT_EQ(config.rare_event.seed, 42u);

  spec.verification->ams.reset();
  // The fields are confidence then samples, so confidence 5 and 0 samples are copied through
  // without any range check.
  spec.verification->smc = SmcSettings{5.0, 0};  // passed on unchecked
  config = recommended_monitor_config(spec);
  EXPECT_EQ(config.sampling.samples, 0u);
  EXPECT_EQ(config.sampling.confidence, 5.0);
  // A missing ams table gives the default of 4096 particles.
  EXPECT_EQ(config.rare_event.particles, 4096u);

  spec.verification.reset();
  config = recommended_monitor_config(spec);
  // With no verification section, sampling falls back to 10000 samples at 0.95.
  EXPECT_EQ(config.sampling.samples, 10000u);
  EXPECT_EQ(config.sampling.confidence, 0.95);
  EXPECT_EQ(config.rare_event.particles, 4096u);
}

TEST(SpecMonitor, DeterministicFormulaOfTheCustomisationWithTheTemplateSettings) {
  SpecBuilderState band = level_band();
  band.variants = {"narrow"};
  band.params = {{"T", 45}};
  auto monitor = build_spec_monitor(band);
  ASSERT_TRUE(monitor) << monitor.error().message();
  // The printer writes 45 without ".0", unlike the placeholder form used when substituting.
  EXPECT_EQ(format_formula(*monitor->formula), "always[0, 45](level < 2.5)");
  EXPECT_EQ(monitor->config.sampling.samples, 1000u);  // variants leave the settings alone
  EXPECT_EQ(monitor->config.rare_event.particles, 1000u);
  // The monitor is built without a stream.
  EXPECT_FALSE(monitor->stream);

  // Variants may override formula text, and their placeholders must still name defined parameters.
  band.spec.variants->at("narrow").formulas->deterministic = "always[0, {T}](level < {top})";
  EXPECT_EQ(outcome(build_spec_monitor(band)),
            "invalid specification configuration: unresolved parameter '{top}' in the formula "
            "for 'Level Band'; it appears in the formula but is not defined in [parameters]");
  band.spec.variants->at("narrow").formulas->deterministic = "always[0, {T}](level <)";
  // The column counts in the substituted text "always[0, 45.0](level <)", where ')' is the 24th
  // character; in the unsubstituted text it would be the 23rd.
  EXPECT_EQ(outcome(build_spec_monitor(band)),
            "parse error at line 1, column 24: expected a value or `(`, found `)`");
}

}  // namespace
}  // namespace tolvar
