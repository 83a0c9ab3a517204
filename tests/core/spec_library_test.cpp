// The embedded template library: the table's order and lookup, the listed names, and every
// template with every variant reading and giving formula texts that parse.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "formula/parser.hpp"
#include "noise/noise_text.hpp"
#include "spec_builder/builder_replay.hpp"
#include "spec_builder/embedded_library.hpp"
#include "spec_builder/formula_text.hpp"
#include "spec_builder/template_noise.hpp"
#include "spec_builder/template_readers.hpp"
#include "util/utf8_text.hpp"

namespace tolvar {
namespace {

TEST(SpecLibrary, TableIsSortedByPathBytesWithUniquePaths) {
  // 56 paths in strictly increasing byte order, which also rules out duplicates; README.md is
  // first because upper-case letters sort before lower-case ones.
  const auto files = embedded_library();
  ASSERT_EQ(files.size(), 56u);
  EXPECT_EQ(files.front().path, "README.md");
  EXPECT_EQ(files.back().path, "uav/waypoint_arrival.toml");
  for (std::size_t i = 1; i < files.size(); ++i)
    EXPECT_LT(files[i - 1].path, files[i].path) << files[i].path;
  for (const EmbeddedFile& file : files) EXPECT_TRUE(is_valid_utf8(file.contents)) << file.path;
}

TEST(SpecLibrary, LookupReplacesBackslashesAndNothingElse) {
  const struct {
    std::string_view key;
    bool found;
  } cases[] = {
      {"controls/overshoot.toml", true},
      {"controls\\overshoot.toml", true},
      {"README.md", true},
      {"references.bib", true},
      {"Controls/overshoot.toml", false},
      {"./controls/overshoot.toml", false},
      {"controls//overshoot.toml", false},
      {"controls/overshoot", false},
      {"", false},
      {"controls", false},
  };
  for (const auto& c : cases) {
    const EmbeddedFile* file = embedded_spec(c.key);
    EXPECT_EQ(file != nullptr, c.found) << c.key;
    if (!file) continue;
    std::string path(c.key);
    // The stored path must equal the key with each backslash turned into a slash.
    std::replace(path.begin(), path.end(), '\\', '/');
    EXPECT_EQ(file->path, path);
  }
}

TEST(SpecLibrary, NamesAreTemplatePathsWithoutTheirExtension) {
  const struct {
    std::string_view path;
    std::optional<std::string> name;
  } cases[] = {
      {"controls/overshoot.toml", "controls/overshoot"},
      {"a/b.yaml", "a/b"},
      {"a/b.json", "a/b"},
      {"a/b.c.json", "a/b.c"},
      {"a/b.yml", std::nullopt},
      {"a/b.TOML", std::nullopt},
      {"README.md", std::nullopt},
      {"a/.toml", std::nullopt},
      {"a/toml", std::nullopt},
      {"a.toml/..", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(library_name_of(c.path), c.name) << c.path;

  const std::vector<std::string> names = library_template_names();
  // 54 names from 56 files: the two non-template entries, README.md and references.bib, have no
  // name.
  ASSERT_EQ(names.size(), 54u);
  EXPECT_EQ(names.front(), "aerospace/airspeed_envelope");
  EXPECT_EQ(names.back(), "uav/waypoint_arrival");
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

// Every template reads; its domain is its folder; every template and every variant gives
// deterministic and probabilistic texts that substitute and parse, the probabilistic one being
// the deterministic one inside "P >= {p}(...)", and noise models that build.
TEST(SpecLibrary, EveryTemplateAndVariantGivesFormulasThatParse) {
  std::size_t templates = 0, variants = 0;
  for (const std::string& name : library_template_names()) {
    SCOPED_TRACE(name);
    // A name is looked up by appending ".toml", so every listed template must be stored as TOML.
    const EmbeddedFile* file = embedded_spec(name + ".toml");
    ASSERT_NE(file, nullptr);
    auto read = parse_toml_template(file->contents);
    ASSERT_TRUE(read) << read.error().text;
    const SpecTemplate& spec = *read;
    ++templates;
    // The domain is the name's first path segment, so "controls/overshoot" must have domain
    // "controls".
    EXPECT_EQ(spec.metadata.domain, name.substr(0, name.find('/')));
    ASSERT_TRUE(spec.parameters.contains("p"));
    EXPECT_EQ(spec.parameters.at("p").range, (ParameterRange{0.0, 1.0}));
    EXPECT_EQ(spec.formulas.probabilistic, "P >= {p}(" + spec.formulas.deterministic + ")");
    ASSERT_TRUE(spec.verification && spec.verification->smc && spec.verification->sprt &&
                spec.verification->ams);

    // The empty selection tests the bare template; each variant is then tried on its own, never in
    // combination.
    std::vector<std::vector<std::string>> selections = {{}};
    for (const std::string& variant : variant_names(spec)) {
      selections.push_back({variant});
      const VariantDef& def = spec.variants->at(variant);
      EXPECT_TRUE(def.description) << variant;
      if (def.formulas) {
        EXPECT_EQ(def.formulas->probabilistic,
                  "P >= {p}(" + def.formulas->deterministic.value_or("") + ")");
      }
    }
    for (const auto& selection : selections) {
      const SpecBuilderState builder{spec, selection, {}};
      auto resolved = resolve_builder(builder);
      ASSERT_TRUE(resolved);
      // The empty selection adds nothing, so 17 is the total count of variants across all
      // templates.
      variants += selection.size();
      auto noise = template_noise(*resolved);
      EXPECT_TRUE(noise) << noise.error().message();
      for (FormulaForm form : {FormulaForm::Deterministic, FormulaForm::Probabilistic}) {
        auto text = formula_text(*resolved, form);
        ASSERT_TRUE(text) << text.error().message();
        auto formula = parse_formula(*text);
        EXPECT_TRUE(formula) << *text << ": " << formula.error().message();
      }
    }
  }
  EXPECT_EQ(templates, 54u);
  EXPECT_EQ(variants, 17u);
}

TEST(SpecLibrary, NoiseOfTwoControlTemplates) {
  const auto noise_of = [](std::string_view name) {
    // The pointer is used unchecked, so only names known to be in the library may be passed.
    auto spec = parse_toml_template(embedded_spec(name)->contents);
    EXPECT_TRUE(spec);
    const SpecBuilderState builder{*spec, {}, {}};
    return *template_noise(*resolve_builder(builder));
  };
  const auto rejection = noise_of("controls/disturbance_rejection.toml");
  ASSERT_EQ(rejection.size(), 2u);
  EXPECT_EQ(rejection[0].signal, "disturbance");
  EXPECT_EQ(noise_model_text(rejection[0].model),
            "NoiseModel { kind: Uniform { low: -1.0, high: 1.0 } }");
  // The first noise is added to its signal, while the gain template's noise below, with mean 1.0,
  // multiplies its signal.
  EXPECT_FALSE(rejection[0].multiplicative);
  EXPECT_EQ(rejection[1].signal, "output");
  EXPECT_EQ(noise_model_text(rejection[1].model),
            "NoiseModel { kind: Gaussian { mean: 0.0, std_dev: 0.05 } }");

  const auto gain = noise_of("controls/gain_margin_proxy.toml");
  ASSERT_EQ(gain.size(), 1u);
  EXPECT_EQ(noise_model_text(gain[0].model),
            "NoiseModel { kind: Gaussian { mean: 1.0, std_dev: 0.1 } }");
  EXPECT_TRUE(gain[0].multiplicative);
}

}  // namespace
}  // namespace tolvar
