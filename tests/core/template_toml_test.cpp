// The TOML template reader: key order, TOML's kinds against the schema's, its report, and the
// integers toml++ cannot hold.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "template_fixtures.hpp"
#include "util/limits.hpp"
#include "util/utf8_text.hpp"

namespace tolvar {
namespace {

using template_fixtures::toml_outcome;

constexpr std::string_view kHead =
    "[metadata]\nname = 'n'\ndomain = 'd'\n[formulas]\ndeterministic = 'x'\n";

std::string with(std::string_view tables) { return std::string(kHead) + std::string(tables); }
std::string parameter(std::string_view definition) {
  return with("[parameters]\na = " + std::string(definition) + "\n");
}
std::string settings(std::string_view lines) {
  return with("[parameters]\n[verification]\n" + std::string(lines) + "\n");
}

struct Case {
  std::string text;
  std::string_view expected;
};

TEST(TomlTemplate, KindsOfValue) {
  const Case cases[] = {
      {parameter("{ type = 'f', default = 3 }"), "ok"},
      {parameter("{ type = 'f', default = inf }"), "ok"},
      {parameter("{ type = 'f', default = '3' }"), "invalid type: string \"3\", expected f64"},
      {parameter("{ type = 'f', default = 1e400 }"), "floating-point number overflowed"},
      {parameter("{ type = 'f', default = true }"), "invalid type: boolean `true`, expected f64"},
      {parameter("{ type = 'f', default = 1979-05-27 }"), "invalid type: map, expected f64"},
      {parameter("{ type = 'f', default = 1, range = [0.0, 1.0, 5.0] }"), "ok"},
      {parameter("{ type = 'f', default = 1, range = [0.0] }"),
       "invalid length 1, expected an array of length 2"},
      {parameter("{ type = 'f', default = 1, range = { a = 1 } }"),
       "invalid type: map, expected an array of length 2"},
      {parameter("['f', 1, 'm', [0, 1], 'd', 'surplus', 7]"), "ok"},
      {parameter("['f']"), "invalid length 1, expected struct ParameterDef with 5 elements"},
      {parameter("{ default = 'x', range = 'y' }"), "invalid type: string \"x\", expected f64"},
      {settings("smc = { confidence = 0.9, sample_budget = 0x3e8 }"), "ok"},
      {settings("smc = { confidence = 0.9, sample_budget = 1000.0 }"),
       "invalid type: floating point `1000.0`, expected u64"},
      {settings("smc = [0.9, 1000, 7]"), "ok"},
      {settings("smc = [0.9]"), "invalid length 1, expected struct SmcSettings with 2 elements"},
      {settings("sprt = [0.1, 0.2, 0.05, 0.05, -5]"),
       "invalid value: integer `-5`, expected usize"},
      {settings("ams = { num_particles = 9223372036854775807, max_steps = 1 }"), "ok"},
      {with("[parameters]\n[noise_fit]\nx = { algorithm = 'em', k = 4294967296, interaction = 'a' "
            "}"),
       "invalid value: integer `4294967296`, expected u32"},
      {with("[parameters]\n[noise_fit]\nx = ['em', 3]"),
       "invalid length 3, expected struct NoiseFitDef with 4 elements"},
      {"verification = 1979-05-27\n" + parameter("['f', 1]"), "ok"},
      {"noise = 1979-05-27\n" + parameter("['f', 1]"),
       "invalid type: string \"1979-05-27\", expected struct NoiseDef"},
      {with("[parameters]\n[noise]\nx = ['g', 'a']"),
       "invalid type: sequence, expected struct NoiseDef"},
      {with("[[parameters]]\ntype = 'f'"), "invalid type: sequence, expected a map"},
      {"[metadata]\nname = 1\ndomain = 2\n[formulas]\n", "missing field `deterministic`"},
      {"[formulas]\ndeterministic = 1\n[metadata]\nname = 2\n",
       "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(toml_outcome(c.text), c.expected) << c.text;
}

TEST(TomlTemplate, TablesOfEveryFormReadAlike) {
  auto inline_form = parse_toml_template(
      with("[parameters]\nmax_overshoot = { type = 'float', default = 0.05, range = [0.0, 1.0] }\n"
           "[variants.step_down]\nformulas.deterministic = 'y'\n"
           "parameters.epsilon.default = 0.05\n"));
  auto table_form = parse_toml_template(
      with("[parameters.max_overshoot]\ntype = 'float'\ndefault = 0.05\nrange = [0.0, 1.0]\n"
           "[variants.step_down.formulas]\ndeterministic = 'y'\n"
           "[variants.step_down.parameters.epsilon]\ndefault = 0.05\n"));
  ASSERT_TRUE(inline_form) << inline_form.error().text;
  ASSERT_TRUE(table_form) << table_form.error().text;
  EXPECT_EQ(*inline_form, *table_form);
  const VariantDef& variant = inline_form->variants->at("step_down");
  EXPECT_EQ(variant.formulas, (VariantFormulas{"y", std::nullopt}));
  EXPECT_EQ(variant.parameters->at("epsilon").default_value, 0.05);
}

TEST(TomlTemplate, NoiseEntriesKeepTheirOtherKeys) {
  auto read = parse_toml_template(
      with("[parameters]\n[noise]\nx = { model = 'gaussian', interaction = 'additive', "
           "std_dev = 0.5, seed = 7, fit = true, when = 1979-05-27, spread = nan }\n"));
  ASSERT_TRUE(read) << read.error().text;
  const auto& further = read->noise->at("x").further;
  EXPECT_EQ(further.size(), 5u);
  EXPECT_EQ(further.at("std_dev"), UntypedValue{0.5});
  EXPECT_EQ(further.at("seed"), UntypedValue{std::int64_t{7}});
  EXPECT_EQ(further.at("fit"), UntypedValue{true});
  EXPECT_EQ(further.at("spread"), UntypedValue{});
  // A date-time is a one-entry map under a key no field has, holding the text as written.
  const auto& when = std::get<UntypedMap>(further.at("when").value);
  ASSERT_EQ(when.size(), 1u);
  EXPECT_EQ(when.begin()->second, UntypedValue{std::string("1979-05-27")});
}

// toml++ holds integers as signed 64-bit values: counts from 2^63 up, which a count field could
// take, are refused, with a message that says so, before any record is read.
TEST(TomlTemplate, IntegersAboveTheSigned64BitRangeAreRefused) {
  const std::string_view message =
      "integer `18446744073709551615` is out of range: this reader holds integers from "
      "-9223372036854775808 to 9223372036854775807";
  EXPECT_EQ(
      toml_outcome(settings("smc = { confidence = 0.9, sample_budget = 18446744073709551615 }")),
      message);
  EXPECT_NE(
      toml_outcome(settings("smc = { confidence = 0.9, sample_budget = 9223372036854775808 }"))
          .find("is out of range"),
      std::string::npos);
}

TEST(TomlTemplate, ReportsPointAtTheFailingValue) {
  auto read = parse_toml_template(parameter("{ type = 'f', default = 'x' }"));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().key_path, "parameters.a.default");
  EXPECT_EQ(read.error().position, (TextPosition{7, 29}));
  EXPECT_EQ(read.error().text,
            "TOML parse error at line 7, column 29\n"
            "  |\n"
            "7 | a = { type = 'f', default = 'x' }\n"
            "  |                             ^^^\n"
            "invalid type: string \"x\", expected f64");

  // A missing field stands at its record's table; from the root table, with no position.
  auto nested = parse_toml_template("[metadata]\nname = 'n'\n");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().key_path, "metadata");
  EXPECT_EQ(nested.error().position, (TextPosition{1, 1}));
  auto root = parse_toml_template("[metadata]\nname = 'n'\ndomain = 'd'\n");
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().text, "missing field `parameters`");
  EXPECT_FALSE(root.error().position);

  auto element = parse_toml_template(parameter("{ type = 'f', default = 1, range = [0, 'b'] }"));
  ASSERT_FALSE(element);
  EXPECT_EQ(element.error().key_path, "parameters.a.range[1]");
  EXPECT_EQ(element.error().position, (TextPosition{7, 44}));

  auto syntax = parse_toml_template("a = 1\na = 2\n");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().position, (TextPosition{2, 5}));
  EXPECT_EQ(syntax.error().text.substr(0, 38), "TOML parse error at line 2, column 5\n ");
}

// Where a read fails, as "line:column message", or "ok".
std::string where_refused(std::string_view text) {
  auto read = parse_toml_template(text);
  if (!read) {
    const TemplateError& e = read.error();
    if (e.position) return fmt::format("{}:{} {}", e.position->line, e.position->column, e.message);
    return e.message;
  }
  return "ok";
}

// toml++'s white-space test runs into __builtin_unreachable for three ranges of code points
// (U+00A1..U+0499, U+2C5E..U+3057 but U+3000, U+FB26..U+FEFE). Text is refused at the first
// such code point toml++ would test, unless toml++ stops at an error of its own before it;
// strings and comments, which toml++ does not test, keep them.
TEST(TomlTemplate, CodePointsTomlppCannotTestForSpaceAreRefusedWhereItWouldTestThem) {
  const std::string refused = "character U+045C is not accepted here";
  const struct {
    std::string text, expected;
  } cases[] = {
      {"\xD1\x9C", "1:1 " + refused},
      {"x = 1\n\xD1\x9C = 2", "2:1 " + refused},
      {"a\xD1\x9C = 1", "1:2 " + refused},  // toml++ tests every code point of a bare key
      {"x = \xD1\x9C", "1:5 " + refused},
      {"x = 1\xD1\x9C", "1:6 " + refused},
      {"x = true\xE3\x80\x81", "1:9 character U+3001 is not accepted here"},
      {"x = [1, \xEF\xBB\xBE]", "1:9 character U+FEFE is not accepted here"},
      {"[a]\xEF\xAC\xA6", "1:4 character U+FB26 is not accepted here"},
      {"x = \"\"\"\\\n  \xC3\xBC\"\"\"", "2:3 character U+00FC is not accepted here"},
      // A number longer than toml++ reads ahead is still read up to the code point.
      {"x = 0x" +
           [] {
             std::string digits;
             for (int i = 0; i < 70; ++i) digits += "1_";
             return digits;
           }() +
           "1\xD1\x9C",
       "1:148 " + refused},
      // Strings, quoted keys and comments keep them; so does a bare key of other code points.
      {"x = '\xD1\x9C' # \xC3\xA9\ny = \"\"\"\xC3\x9C\"\"\"\nz = { '\xC3\xBC' = 1, \"\xC3\xA9\" = "
       "2 }",
       "missing field `metadata`"},
      {"\xD3\xA0 = 1", "missing field `metadata`"},
      // toml++ stops first: in the statement, in an earlier one, or at a number too long for it.
      {"x = tr\xD1\x9C", "1:7 Error while parsing boolean: expected 'true', saw 'tr\xD1\x9C'"},
      {"a = 1\na = 2\nb = \xD1\x9C",
       "2:5 Error while parsing key-value pair: cannot redefine existing integer 'a'"},
      {"x = " + std::string(130, '1') + "\xD1\x9C",
       "1:5 Error while parsing value: numeric value too long to identify type - cannot exceed "
       "126 characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(where_refused(c.text), c.expected) << c.text;
}

// Each hole and the code points around it: refused exactly inside the holes where toml++ tests
// for space, and never inside a string.
TEST(TomlTemplate, SpaceTableHolesHaveExactEdges) {
  const std::pair<char32_t, char32_t> holes[] = {
      {0xA1, 0x499}, {0x2C5E, 0x2FFF}, {0x3001, 0x3057}, {0xFB26, 0xFEFE}};
  auto in_hole = [&](char32_t c) {
    for (auto [first, last] : holes)
      if (c >= first && c <= last) return true;
    return false;
  };
  for (auto [from, to] :
       {std::pair<char32_t, char32_t>{0x80, 0x4FF}, {0x2C50, 0x3060}, {0xFB20, 0xFF00}}) {
    for (char32_t c = from; c <= to; ++c) {
      std::string code;
      append_utf8(code, c);
      const std::string refusal =
          fmt::format("1:1 character U+{:04X} is not accepted here", static_cast<std::uint32_t>(c));
      EXPECT_EQ(where_refused(code) == refusal, in_hole(c))
          << std::hex << static_cast<std::uint32_t>(c);
      EXPECT_EQ(where_refused("x = '" + code + "'"), "missing field `metadata`")
          << std::hex << static_cast<std::uint32_t>(c);
    }
  }
}

// toml++ assumes these never reach its key and value readers; a build with assertions aborted.
TEST(TomlTemplate, MalformedHeadersAndArrayValuesAreSyntaxErrors) {
  EXPECT_EQ(where_refused("[=]"),
            "1:2 Error while parsing key: expected bare key starting character or string "
            "delimiter, saw '='");
  EXPECT_EQ(where_refused("x = [}]"),
            "1:6 Error while parsing value: could not determine value type");
  EXPECT_EQ(where_refused("x = 1979-05-27 1 "),
            "1:5 Error while parsing value: could not determine value type");
}

TEST(TomlTemplate, Toml11Forms) {
  const Case cases[] = {
      {with("[parameters]\na = {\n  type = 'f',\n  default = 1,\n}\n"), "ok"},
      {with("[parameters]\n[variables]\nx = { unit = \"\\e\\x41\" }\n"), "ok"},
      {with("[parameters]\n[noise]\nx = { model = 'g', interaction = 'a', at = 07:32 }\n"), "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(toml_outcome(c.text), c.expected) << c.text;
}

// Dotted keys and headers build one table per segment; past the limit the text is refused
// before toml++ builds (and recursively destroys) a tree of that depth.
TEST(TomlTemplate, NestingIsBoundedBeforeTheTreeIsBuilt) {
  const std::size_t limit = limits::kMaxTemplateNesting;
  auto dotted = [](std::size_t segments) {
    std::string key = "a";
    for (std::size_t i = 1; i < segments; ++i) key += ".a";
    return key;
  };
  // Appended piece by piece: g++ 12 warns falsely (restrict) on "literal" + string.
  auto joined = [](std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) text += part;
    return text;
  };
  EXPECT_EQ(toml_outcome(dotted(limit) + " = 1\n"), "missing field `metadata`");
  const std::string too_deep = "keys and brackets nest more than 128 levels deep";
  EXPECT_EQ(toml_outcome(dotted(limit + 1) + " = 1\n"), too_deep);
  EXPECT_EQ(toml_outcome(dotted(200000) + " = 1\n$"), too_deep);
  EXPECT_EQ(toml_outcome(joined({"[", dotted(limit + 1), "]\n"})), too_deep);
  EXPECT_EQ(toml_outcome(joined({"x = ", std::string(limit, '['), std::string(limit, ']')})),
            too_deep);
  EXPECT_EQ(toml_outcome(joined({"x = { ", dotted(limit), " = 1 }"})), too_deep);
  // Dots and brackets inside strings and comments do not count.
  std::string quoted = "x = '";
  quoted += dotted(300);
  quoted += "' # [[[[ ";
  quoted += dotted(300);
  quoted += "\ny = \"\"\"\n[";
  quoted += dotted(300);
  quoted += "\n\"\"\"\n";
  EXPECT_EQ(toml_outcome(quoted), "missing field `metadata`");
}

}  // namespace
}  // namespace tolvar
