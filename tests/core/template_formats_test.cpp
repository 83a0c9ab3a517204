// What the three template readers share: one template written in each format reads to equal
// records, and the schema's rules give the same messages.
#include <gtest/gtest.h>

#include <cmath>

#include "template_fixtures.hpp"

namespace tolvar {
namespace {

using namespace template_fixtures;

// The three records are first compared with each other and then spot-checked through the TOML one.
// A field that every reader drops or mistypes in the same way would pass the equality checks and
// is caught only here.
TEST(TemplateFormats, OneTemplateReadsAlikeInEachFormat) {
  auto toml = parse_toml_template(kLevelBandToml);
  auto json = parse_json_template(kLevelBandJson);
  auto yaml = parse_yaml_template(kLevelBandYaml);
  ASSERT_TRUE(toml) << toml.error().text;
  ASSERT_TRUE(json) << json.error().message();
  ASSERT_TRUE(yaml) << yaml.error().text;
  EXPECT_EQ(*toml, *json);
  EXPECT_EQ(*toml, *yaml);

  const SpecTemplate& t = *toml;
  EXPECT_EQ(t.metadata.name, "Level Band");
  EXPECT_EQ(t.metadata.references, std::vector<std::string>{"Plant operating manual, section 4"});
  // The default is written as the integer 60 in each text, and it is stored as a floating-point
  // 60.0.
  EXPECT_EQ(t.parameters.at("T").default_value, 60.0);
  EXPECT_EQ(t.parameters.at("high").range, (ParameterRange{1, 10}));
  EXPECT_FALSE(t.parameters.at("low").range);
  const NoiseDef& level = t.noise->at("level");
  EXPECT_EQ(level.model, "Gaussian");
  // Untyped values keep their kind: `mean` stays a signed integer 0 and is not widened to a
  // double.
  EXPECT_EQ(level.further.at("mean"), UntypedValue{std::int64_t{0}});
  EXPECT_EQ(level.further.at("std_dev"), UntypedValue{0.02});
  EXPECT_EQ(level.further.at("tags"), (UntypedValue{UntypedList{{std::string("a")}, {true}}}));
  EXPECT_EQ(level.further.at("shape"),
            (UntypedValue{UntypedMap{{"k", UntypedValue{std::int64_t{-3}}}}}));
  EXPECT_EQ(t.noise_fit->at("level").k, 3u);
  EXPECT_FALSE(t.noise_fit->at("level").max_iters);
  EXPECT_EQ(t.verification->sprt->max_samples, 5000u);
  const VariantDef& narrow = t.variants->at("narrow");
  EXPECT_EQ(narrow.parameters->at("high").default_value, 2.5);
  EXPECT_FALSE(narrow.formulas->probabilistic);
  // An empty variant, whether written as `{}`, as an empty table or as a bare YAML key, equals a
  // default-constructed VariantDef.
  EXPECT_EQ(t.variants->at("plain"), VariantDef{});
}

// The shared messages, written once per format.
TEST(TemplateFormats, SchemaMessagesAreTheSameInEachFormat) {
  // Each case holds the same document in all three formats and the one outcome they should share.
  struct Case {
    std::string_view toml, json, yaml, message;
  };
  // The last case carries unknown keys (`author` and `color`) and a default of 5.0 that lies
  // outside its range [0, 1]. It still reads as "ok", so unknown keys are ignored and a range is
  // not checked against its default.
  const Case cases[] = {
      {"[metadata]\nname='n'\ndomain='d'\n[formulas]\ndeterministic='x'\n",
       R"({"metadata":{"name":"n","domain":"d"},"formulas":{"deterministic":"x"}})",
       "metadata: {name: n, domain: d}\nformulas: {deterministic: x}\n",
       "missing field `parameters`"},
      {"x = 1\n", R"({"x": 1})", "x: 1\n", "missing field `metadata`"},
      {"[metadata]\n", R"({"metadata":{}})", "metadata: {}\n", "missing field `name`"},
      {"[formulas]\n", R"({"formulas":{}})", "formulas:\n", "missing field `deterministic`"},
      {"[metadata]\nname='n'\ndomain='d'\nauthor={x=[1,{y=2}]}\n[parameters]\n"
       "a={type='f', default=5.0, range=[0.0, 1.0], color='red'}\n[formulas]\ndeterministic='x'\n",
       R"({"metadata":{"name":"n","domain":"d","author":{"x":[1,{"y":2}]}},"parameters":)"
       R"({"a":{"type":"f","default":5.0,"range":[0.0,1.0],"color":"red"}},)"
       R"("formulas":{"deterministic":"x"}})",
       "metadata: {name: n, domain: d, author: {x: [1, {y: 2}]}}\nparameters:\n"
       "  a: {type: f, default: 5.0, range: [0.0, 1.0], color: red}\nformulas: {deterministic: "
       "x}\n",
       "ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toml_outcome(c.toml), c.message) << c.toml;
    EXPECT_EQ(json_outcome(c.json).substr(0, c.message.size()), c.message) << c.json;
    EXPECT_EQ(yaml_outcome(c.yaml), c.message) << c.yaml;
  }
}

// Names are not checked (a name map's keys may repeat in JSON and YAML): of two equal names the
// later entry stays, in a name map as in a noise entry's further keys.
TEST(TemplateFormats, ARepeatedNameKeepsItsLaterEntry) {
  // Both the parameter name `p` and the further key `s` appear twice in this text. TOML is not
  // part of this test because its reader refuses a redefined key as a syntax error.
  auto json = parse_json_template(
      R"({"metadata":{"name":"n","domain":"d"},"formulas":{"deterministic":"x"},"parameters":)"
      R"({"p":{"type":"a","default":1},"q":{"type":"b","default":2},"p":{"type":"c","default":3}},)"
      R"("noise":{"x":{"model":"m","interaction":"i","s":1,"s":2}}})");
  auto yaml = parse_yaml_template(
      "metadata: {name: n, domain: d}\nformulas: {deterministic: x}\nparameters:\n"
      "  p: {type: a, default: 1}\n  q: {type: b, default: 2}\n  p: {type: c, default: 3}\n"
      "noise:\n  x: {model: m, interaction: i, s: 1, s: 2}\n");
  ASSERT_TRUE(json) << json.error().message();
  ASSERT_TRUE(yaml) << yaml.error().text;
  for (const SpecTemplate* t : {&*json, &*yaml}) {
    // Three parameter entries are written but only two names remain, because the second `p`
    // replaces the first.
    EXPECT_EQ(t->parameters.size(), 2u);
    // The fields are type, default, unit, range and description, so the later `p` keeps type "c"
    // and the default 3.0 and leaves the other three empty.
    EXPECT_EQ(t->parameters.at("p"), (ParameterDef{"c", 3.0, {}, {}, {}}));
    EXPECT_EQ(t->parameters.at("q").type, "b");
    EXPECT_EQ(t->noise->at("x").further.at("s"), UntypedValue{std::int64_t{2}});
  }
}

}  // namespace
}  // namespace tolvar
