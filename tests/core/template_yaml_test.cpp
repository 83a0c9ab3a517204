// The YAML template reader: documents, scalars by style and tag, absent fields, aliases, and
// where its errors stand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "template_fixtures.hpp"

namespace tolvar {
namespace {

using template_fixtures::yaml_outcome;

// The smallest template the reader accepts. The empty value after `parameters:` is read as an
// empty map, while an explicit `~` there is refused, as Documents shows.
constexpr std::string_view kMinimal =
    "metadata: {name: n, domain: d}\nparameters:\nformulas: {deterministic: x}\n";

// The added lines land at top level after `formulas`, so repeating a key that kMinimal already has
// gives a duplicate-field error.
std::string with(std::string_view lines) { return std::string(kMinimal) + std::string(lines); }
std::string parameter(std::string_view definition) {
  return "metadata: {name: n, domain: d}\nformulas: {deterministic: x}\nparameters:\n  a: " +
         std::string(definition) + "\n";
}
// Each line passed in must be indented, so that it falls under the `verification` key.
std::string settings(std::string_view lines) {
  return with("verification:\n" + std::string(lines));
}

// The reader's message without its position.
std::string message(std::string_view text) {
  // On failure, `message` holds only the bare reason. `text` carries the same reason with the
  // dotted path in front and the line and column after it.
  auto read = parse_yaml_template(text);
  return read ? "ok" : read.error().message;
}

// One input and its expected outcome, where "ok" means the reader accepted the text.
struct Case {
  std::string text;
  std::string_view expected;
};

TEST(YamlTemplate, Documents) {
  const std::string complete(kMinimal);
  // An empty stream, a lone comment and a bare `---` all read as an empty mapping and so report
  // the first missing field, while `~` is a null and is refused as a type. Keys match
  // case-sensitively, though a quoted key matches like a plain one. Optional fields take `~`,
  // `NULL` or nothing as absent, but `'~'` and `!!null ''` stay strings. A repeated key is
  // reported before its value's type is checked. An alias with no anchor is reported even deep
  // inside nested flow collections.
  const Case cases[] = {
      {"", "missing field `metadata`"},
      {"# only a comment\n", "missing field `metadata`"},
      {"---\n", "missing field `metadata`"},
      {complete + "...\n", "ok"},
      {complete + "---\n" + complete,
       "a template is one YAML document, but another begins at line 4 column 1"},
      {complete + "---\n",
       "a template is one YAML document, but another begins at line 4 column 1"},
      {"- metadata\n- parameters\n", "invalid type: sequence, expected struct SpecTemplate"},
      {"~\n", "invalid type: null, expected struct SpecTemplate"},
      {"metadata:\n", "missing field `name`"},
      {"metadata: ~\n", "invalid type: null, expected struct Metadata"},
      {"metadata: {name: n, domain: d}\n", "missing field `parameters`"},
      {"metadata: {name: n, domain: d}\nparameters: ~\n", "invalid type: null, expected a map"},
      {"Metadata: {name: n, domain: d}\nparameters:\nformulas: {deterministic: x}\n",
       "missing field `metadata`"},
      {"'metadata': {name: n, domain: d}\nparameters:\nformulas: {deterministic: x}\n", "ok"},
      {"formulas: {}\n", "missing field `deterministic`"},
      {with("metadata: {name: n, domain: d}\n"), "duplicate field `metadata`"},
      {with("verification: ~\nverification: ~\n"), "duplicate field `verification`"},
      {with("variants: ~\n"), "ok"},
      {with("variants: NULL\n"), "ok"},
      {with("variants:\n"), "ok"},
      {with("variants: '~'\n"), "invalid type: string \"~\", expected a map"},
      {with("variants: !!null x\n"), "invalid value: string \"x\", expected null"},
      {with("variants: !!null ''\n"), "invalid type: string \"\", expected a map"},
      {with("variants:\n  v:\n"), "ok"},
      {with("[a]: 1\n"), "invalid type: sequence, expected field identifier"},
      {with("metadata: [a: 1]\n"), "duplicate field `metadata`"},
      {"metadata: {name: n, domain: d, author: {deep: [[[[{x: *nowhere}]]]]}}\n",
       "unknown anchor `nowhere` at line 1 column 55"},
      {"metadata: [n, d]\nparameters:\nformulas: {deterministic: x}\n",
       "invalid type: sequence, expected struct Metadata"},
      {"metadata: {name: n, domain: d\n",
       "did not find expected ',' or '}' at line 2 column 1, "
       "while parsing a flow mapping at line 1 column 11"},
  };
  // The input is streamed on failure so that the failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(message(c.text), c.expected) << c.text;
}

TEST(YamlTemplate, TextsByStyle) {
  // String fields take a scalar's text as written: `42`, `~` and `true` stay text rather than
  // becoming a number, an absence or a bool. A literal block keeps its final newline, an empty
  // `!!str` is the empty string, and the trailing comma adds no item.
  auto read = parse_yaml_template(
      "metadata: {name: 42, domain: ~, description: '~', references: [true, \"x\", ]}\n"
      "parameters:\nformulas:\n  deterministic: |\n    always x\n  probabilistic: !!str\n");
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read->metadata.name, "42");
  EXPECT_EQ(read->metadata.domain, "~");
  EXPECT_EQ(read->metadata.description, "~");
  EXPECT_EQ(read->metadata.references, (std::vector<std::string>{"true", "x"}));
  EXPECT_EQ(read->formulas.deterministic, "always x\n");
  EXPECT_EQ(read->formulas.probabilistic, "");
  EXPECT_EQ(message("metadata: {name: n, domain: d, description: ~}\nparameters:\nformulas: "
                    "{deterministic: [x]}\n"),
            "invalid type: sequence, expected a string");
}

TEST(YamlTemplate, NumbersByHowTheyAreWritten) {
  // Returns the parsed default through std::to_string, which prints six decimals, or else the
  // reader's bare message.
  auto default_of = [](std::string_view written) -> std::string {
    auto read = parse_yaml_template(parameter("{type: f, default: " + std::string(written) + "}"));
    if (!read) return read.error().message;
    return std::to_string(read->parameters.at("a").default_value);
  };
  EXPECT_EQ(default_of("3"), "3.000000");
  EXPECT_EQ(default_of("+3.5"), "3.500000");
  EXPECT_EQ(default_of("-2"), "-2.000000");
  // `.inf` and `-.INF` are infinity spellings the reader accepts as numbers, unlike the bare `inf`
  // refused below.
  EXPECT_EQ(default_of(".inf"), "inf");
  EXPECT_EQ(default_of("-.INF"), "-inf");
  // The `!!str` tag does not stop a plain `3` from reading as the number 3 here.
  EXPECT_EQ(default_of("!!str 3"), "3.000000");
  // An exponent too small underflows to zero and is accepted, while `1e400`, too large, is refused
  // below.
  EXPECT_EQ(default_of("1e-400"), "0.000000");
  for (std::string_view refused :
       {"'3'", "0x10", "1_000", "1e400", "inf", "nan", "+-1", "1 2", "\"1.5\"", "[1]"})
    EXPECT_EQ(default_of(refused).substr(0, 13), "invalid type:") << refused;
  // A `!!float` tag lets a block scalar read as a number once `|-` strips the newline. Without the
  // tag, or with folded `>` keeping the newline, the string "2.5\n" is refused.
  EXPECT_EQ(message(parameter("\n    type: f\n    default: !!float |-\n      2.5\n")), "ok");
  EXPECT_EQ(message(parameter("\n    type: f\n    default: |\n      2.5\n")),
            "invalid type: string \"2.5\\n\", expected f64");
  EXPECT_EQ(message(parameter("\n    type: f\n    default: !!float >\n      2.5\n")),
            "invalid type: string \"2.5\\n\", expected f64");

  // Integer fields accept binary and hex forms and the full u64 range. `010` stays a string rather
  // than being read as octal. One past the u64 maximum becomes a float and is refused. The u32
  // field takes 4294967295 but not 4294967296.
  const Case counts[] = {
      {settings("  smc: {confidence: 0.9, sample_budget: 10000}"), "ok"},
      {settings("  smc: {confidence: 0.9, sample_budget: 0b101}"), "ok"},
      {settings("  smc: {confidence: 0.9, sample_budget: 18446744073709551615}"), "ok"},
      {settings("  smc: {confidence: 0.9, sample_budget: 010}"),
       "invalid type: string \"010\", expected u64"},
      {settings("  smc: {confidence: 0.9, sample_budget: -1}"),
       "invalid type: integer `-1`, expected u64"},
      {settings("  smc: {confidence: 0.9, sample_budget: 1.0}"),
       "invalid type: floating point `1.0`, expected u64"},
      {settings("  smc: {confidence: 0.9, sample_budget: 18446744073709551616}"),
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {settings("  ams: {num_particles: 1, max_steps: -1}"),
       "invalid type: integer `-1`, expected usize"},
      {with("noise_fit:\n  x: {algorithm: em, k: 4294967295, interaction: a}\n"), "ok"},
      {with("noise_fit:\n  x: {algorithm: em, k: 4294967296, interaction: a}\n"),
       "invalid value: integer `4294967296`, expected u32"},
      {with("noise_fit:\n  x: {algorithm: em, k: ~, interaction: a}\n"), "ok"},
      {with("noise_fit:\n  x: [em, 3, 4, a]\n"),
       "invalid type: sequence, expected struct NoiseFitDef"},
  };
  for (const Case& c : counts) EXPECT_EQ(message(c.text), c.expected) << c.text;

  // Hex `0x10` is 1·16 + 0 = 16.
  auto read = parse_yaml_template(settings("  smc: {confidence: 0.9, sample_budget: 0x10}"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->verification->smc->sample_budget, 16u);
}

TEST(YamlTemplate, Bounds) {
  // A range must be a sequence of exactly two items, and the error names the count it got. A null
  // or empty value means no range.
  const Case cases[] = {
      {parameter("{type: f, default: 1, range: [0, 1]}"), "ok"},
      {parameter("{type: f, default: 1, range: [0]}"),
       "invalid length 1, expected an array of length 2"},
      {parameter("{type: f, default: 1, range: []}"),
       "invalid length 0, expected an array of length 2"},
      {parameter("{type: f, default: 1, range: [0, 1, 2]}"),
       "invalid length 3, expected an array of length 2"},
      {parameter("{type: f, default: 1, range: ~}"), "ok"},
      {parameter("{type: f, default: 1, range: }"), "ok"},
      {parameter("{type: f, default: 1, range: {a: 1}}"),
       "invalid type: map, expected an array of length 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(message(c.text), c.expected) << c.text;
}

TEST(YamlTemplate, NoiseEntries) {
  // Fields other than `model` and `interaction` go into `further`, typed by how each scalar is
  // written. The repeated `std_dev` keeps its later value without any duplicate error.
  auto read = parse_yaml_template(
      with("noise:\n  x:\n    model: Gaussian\n    interaction: additive\n    std_dev: 0.5\n"
           "    mean: 0\n    quoted: '0.5'\n    missing: .nan\n    flag: True\n    seven: 007\n"
           "    hex: -0x10\n    huge: 18446744073709551615\n    typed: !!int '3'\n    list: [~, ]\n"
           "    map: {'1': a}\n    std_dev: 0.7\n"));
  ASSERT_TRUE(read) << read.error().text;
  const auto& further = read->noise->at("x").further;
  EXPECT_EQ(further.at("std_dev"), UntypedValue{0.7});
  EXPECT_EQ(further.at("mean"), UntypedValue{std::int64_t{0}});
  EXPECT_EQ(further.at("quoted"), UntypedValue{std::string("0.5")});
  EXPECT_EQ(further.at("missing"), UntypedValue{});
  EXPECT_EQ(further.at("flag"), UntypedValue{true});
  // The leading zero keeps `007` a string, while `-0x10` below reads as −16.
  EXPECT_EQ(further.at("seven"), UntypedValue{std::string("007")});
  EXPECT_EQ(further.at("hex"), UntypedValue{std::int64_t{-16}});
  EXPECT_EQ(further.at("huge"), UntypedValue{std::uint64_t{18446744073709551615u}});
  EXPECT_EQ(further.at("typed"), UntypedValue{std::int64_t{3}});
  // `[~, ]` is one null item, because the trailing comma adds nothing.
  EXPECT_EQ(further.at("list"), (UntypedValue{UntypedList{{}}}));
  EXPECT_EQ(further.at("map"), (UntypedValue{UntypedMap{{"1", {std::string("a")}}}}));

  // The named fields stay required and are still checked for duplicates. Keys of untyped maps must
  // be strings, and unknown local tags or an `!!int` on non-digits are refused.
  const Case cases[] = {
      {with("noise:\n  x:\n"), "missing field `model`"},
      {with("noise:\n  x: {interaction: a}\n"), "missing field `model`"},
      {with("noise:\n  x: {model: a, model: b}\n"), "duplicate field `model`"},
      {with("noise:\n  x: [a, b]\n"), "invalid type: sequence, expected struct NoiseDef"},
      {with("noise:\n  x: {model: a, interaction: b, p: {1: a}}\n"),
       "invalid type: integer `1`, expected a string"},
      {with("noise:\n  x: {model: a, interaction: b, p: !local 1}\n"), "unsupported tag `!local`"},
      {with("noise:\n  x: {model: a, interaction: b, p: !!int x}\n"),
       "invalid value: string \"x\", expected an integer"},
  };
  for (const Case& c : cases) EXPECT_EQ(message(c.text), c.expected) << c.text;
}

TEST(YamlTemplate, AliasesStandForTheirNodes) {
  // Each alias yields its anchored node's value, so `domain` copies `name` and `b` equals `a`.
  auto read = parse_yaml_template(
      "metadata: {name: &n n, domain: *n}\nformulas: {deterministic: x}\nparameters:\n"
      "  a: &def {type: f, default: 2, range: [0, 3]}\n  b: *def\n");
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read->metadata.domain, "n");
  EXPECT_EQ(read->parameters.at("a"), read->parameters.at("b"));
  // Unknown keys are skipped whole without their aliases being replayed.
  EXPECT_EQ(message(with("extra: &a [1]\nskipped: [*a, *a]\n")), "ok");
}

// Aliases of aliases would expand exponentially; the replay stops at its limit.
TEST(YamlTemplate, AliasReplayIsBounded) {
  // l0 holds 5 scalars and each later level holds ten aliases of the one before, so level i
  // expands to 5·10^i scalars. Level 6 alone is 5,000,000, already past the limit.
  std::string laughs =
      "metadata: {name: n, domain: d}\nformulas: {deterministic: x}\nparameters:\n";
  laughs +=
      "noise:\n  x:\n    model: m\n    interaction: i\n    l0: &l0 [lol, lol, lol, lol, lol]\n";
  for (int i = 1; i < 12; ++i) {
    laughs += "    l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j) laughs += (j ? ", *l" : "*l") + std::to_string(i - 1);
    laughs += "]\n";
  }
  EXPECT_EQ(message(laughs), "aliases replay more than 1000000 events");
}

TEST(YamlTemplate, NestingIsBounded) {
  // Depth counts the top mapping, `noise` and the `x` flow mapping, so 3 + 125 = 128 passes and
  // 126 makes 129.
  auto nested = [](std::size_t depth) {
    std::string text = with("noise:\n  x: {model: m, interaction: i, v: ");
    text += std::string(depth, '[');
    text += std::string(depth, ']');
    return text + "}\n";
  };
  EXPECT_EQ(message(nested(125)), "ok");
  EXPECT_EQ(message(nested(126)), "mappings and sequences nest more than 128 levels deep");
  EXPECT_EQ(message(nested(100000)), "mappings and sequences nest more than 128 levels deep");
  // An alias may put a deep node deeper still.
  std::string aliased = with("noise:\n  x: {model: m, interaction: i, v: &deep ");
  // The anchored node sits at depth 3 + 100 = 103, which is allowed, but replaying it inside the
  // extra brackets of `w` pushes it past 128.
  aliased += std::string(100, '[') + std::string(100, ']');
  aliased += ", w: [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[*deep]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}\n";
  EXPECT_EQ(message(aliased), "mappings and sequences nest more than 128 levels deep");
}

TEST(YamlTemplate, ErrorsNameTheirPathAndPlace) {
  struct Where {
    std::string text;
    std::string_view report;
  };
  // The path joins keys with dots and marks sequence items as [index]. The column points at the
  // faulty value, here column 25 for `x`. A missing or duplicate field points at the start of its
  // enclosing mapping: column 6 at `{`, or the mapping's first key.
  const Where cases[] = {
      {parameter("{type: f, default: x}"),
       "parameters.a.default: invalid type: string \"x\", expected f64 at line 4 column 25"},
      {parameter("{type: f, default: 1, range: [0, x]}"),
       "parameters.a.range[1]: invalid type: string \"x\", expected f64 at line 4 column 39"},
      {parameter("{default: 1}"), "parameters.a: missing field `type` at line 4 column 6"},
      {"metadata:\n  name: n\n  name: m\n", "metadata: duplicate field `name` at line 2 column 3"},
      {"parameters: 1\n",
       "parameters: invalid type: integer `1`, expected a map at line 1 column 13"},
      {"metadata: {name: n, domain: d}\n", "missing field `parameters` at line 1 column 1"},
  };
  for (const Where& c : cases) {
    auto read = parse_yaml_template(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().text, c.report) << c.text;
  }
}

}  // namespace
}  // namespace tolvar
