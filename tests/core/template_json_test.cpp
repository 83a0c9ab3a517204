// The JSON template reader: its shapes, null and number rules, and where its errors stand.
#include <gtest/gtest.h>

#include <string>

#include "template_fixtures.hpp"

namespace tolvar {
namespace {

using template_fixtures::json_outcome;

// A complete document with `extra` members appended to the root object.
std::string document(std::string_view extra = "") {
  std::string text =
      R"({"metadata": {"name": "n", "domain": "d"}, "parameters": {}, "formulas": {"deterministic": "x"})";
  if (!extra.empty()) text += ",\n" + std::string(extra);
  return text + "}";
}

struct Case {
  std::string text;
  std::string_view expected;
};

TEST(JsonTemplate, DocumentShapes) {
  const Case cases[] = {
      {"[]", "invalid length 0, expected struct SpecTemplate with 8 elements at line 1 column 2"},
      {"null", "invalid type: null, expected struct SpecTemplate at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n\t ", "EOF while parsing a value at line 2 column 2"},
      {R"([{"name": "n", "domain": "d"}, null, {}, {"deterministic": "x > 0"}])", "ok"},
      {R"([{"name": "n", "domain": "d"}])",
       "invalid length 2, expected struct SpecTemplate with 8 elements at line 1 column 30"},
      {R"([["n", "d"], null, {}, ["x"], null, null, null, null, null])",
       "trailing characters at line 1 column 55"},
      {document() + "\n \n", "ok"},
      {document() + " {}", "trailing characters at line 1 column 98"},
      {document(R"("Metadata": 1)"), "ok"},
      {R"({"Metadata": {"name": "n", "domain": "d"}})",
       "missing field `metadata` at line 1 column 42"},
      {R"({"formulas": {}})", "missing field `deterministic` at line 1 column 15"},
      {R"({"met\u0061data": {"name": "n", "domain": "d"}, "parameters": {}, "formulas": ["x"]})",
       "ok"},
      {document(R"("metadata": {"name": "n", "domain": "d"})"),
       "duplicate field `metadata` at line 2 column 10"},
      {document(R"("verification": null, "verification": null)"),
       "duplicate field `verification` at line 2 column 36"},
      {document(R"("variables": null, "noise": null, "verification": null, "variants": null)"),
       "ok"},
      {R"({"metadata": ["n", "d"], "parameters": null, "formulas": ["x"]})",
       "invalid type: null, expected a map at line 1 column 43"},
      {document(R"("verification": {"smc": [0.9]})"),
       "invalid length 1, expected struct SmcSettings with 2 elements at line 2 column 29"},
      {document(R"("verification": [])"), "ok"},
      {document(R"("verification": {"sprt": [0.1, 0.2, 0.05, 0.05]})"),
       "invalid length 4, expected struct SprtSettings with 5 elements at line 2 column 47"},
      {document(R"("verification": {"sprt": {"p0": 0.1, "p1": 0.2, "alpha": 0.05}})"),
       "missing field `beta` at line 2 column 62"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_outcome(c.text), c.expected) << c.text;
}

// A float field accepts an integer but not a string. A u64 field accepts integers up to
// 18446744073709551615 and refuses any floating literal, including `1e3`. `-0` and 2^64 are both
// read as floating point, so they are refused by type, while `-1` is refused by value.
TEST(JsonTemplate, ParameterAndSettingValues) {
  auto with_parameter = [](std::string_view definition) {
    return std::string(R"({"metadata": ["n", "d"], "parameters": {"a": )") +
           std::string(definition) + R"(}, "formulas": ["x"]})";
  };
  auto with_settings = [](std::string_view settings) {
    return document(R"("verification": )" + std::string(settings));
  };
  const Case cases[] = {
      {with_parameter(R"({"type": "f", "default": 3})"), "ok"},
      {with_parameter(R"({"type": "f", "default": "3"})"),
       "invalid type: string \"3\", expected f64 at line 1 column 73"},
      {with_parameter(R"({"type": "f", "default": 1, "range": [0, 1]})"), "ok"},
      {with_parameter(R"({"type": "f", "default": 1, "range": [0]})"),
       "invalid length 1, expected an array of length 2 at line 1 column 85"},
      {with_parameter(R"({"type": "f", "default": 1, "range": []})"),
       "invalid length 0, expected an array of length 2 at line 1 column 84"},
      {with_parameter(R"({"type": "f", "default": 1, "range": [0, 1, 2]})"),
       "trailing characters at line 1 column 90"},
      {with_parameter(R"({"type": "f", "default": 1, "range": {"lower": 0}})"),
       "invalid type: map, expected an array of length 2 at line 1 column 82"},
      {with_parameter(R"({"type": 1, "default": 1})"),
       "invalid type: integer `1`, expected a string at line 1 column 55"},
      {with_parameter(R"(null)"),
       "invalid type: null, expected struct ParameterDef at line 1 column 49"},
      {with_settings(R"({"smc": {"confidence": 0.9, "sample_budget": 10000}})"), "ok"},
      {with_settings(R"({"smc": {"confidence": 0.9, "sample_budget": 18446744073709551615}})"),
       "ok"},
      {with_settings(R"({"smc": {"confidence": 0.9, "sample_budget": 10000.0}})"),
       "invalid type: floating point `10000.0`, expected u64 at line 2 column 68"},
      {with_settings(R"({"smc": {"confidence": 0.9, "sample_budget": -1}})"),
       "invalid value: integer `-1`, expected u64 at line 2 column 63"},
      {with_settings(R"({"smc": {"confidence": 0.9, "sample_budget": -0}})"),
       "invalid type: floating point `-0.0`, expected u64 at line 2 column 63"},
      {with_settings(R"({"smc": {"confidence": 0.9, "sample_budget": 18446744073709551616}})"),
       "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 2 column 81"},
      {with_settings(R"({"sprt": [0.1, 0.2, 0.05, 0.05, -1]})"),
       "invalid value: integer `-1`, expected usize at line 2 column 50"},
      {with_settings(R"({"ams": [1, 1e3]})"),
       "invalid type: floating point `1000.0`, expected usize at line 2 column 31"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_outcome(c.text), c.expected) << c.text;
}

// A noise entry must be a map with `model` and `interaction`, and any value is accepted under its
// other keys, including a string for `std_dev`. Repeating `model` is refused because it is a
// field. A `k` larger than u32 is refused, while a `k` of null is accepted.
TEST(JsonTemplate, NoiseEntriesAndFittingHints) {
  auto with_noise = [](std::string_view entry) {
    return document(R"("noise": {"x": )" + std::string(entry) + "}");
  };
  auto with_fit = [](std::string_view entry) {
    return document(R"("noise_fit": {"x": )" + std::string(entry) + "}");
  };
  const Case cases[] = {
      {with_noise(R"({"model": "g", "interaction": "a", "std_dev": "0.5"})"), "ok"},
      {with_noise(R"(["g", "a"])"),
       "invalid type: sequence, expected struct NoiseDef at line 2 column 15"},
      {with_noise(R"({"interaction": "a"})"), "missing field `model` at line 2 column 35"},
      {with_noise(R"({"model": "g", "model": "u"})"),
       "duplicate field `model` at line 2 column 37"},
      {with_noise(R"({"model": "g", "deep": [[[[1]]]]})"),
       "missing field `interaction` at line 2 column 48"},
      {with_fit(R"(["em", 3])"),
       "invalid length 3, expected struct NoiseFitDef with 4 elements at line 2 column 28"},
      {with_fit(R"(["em", 3, null, "additive"])"), "ok"},
      {with_fit(R"({"algorithm": "em", "k": 4294967296, "interaction": "a"})"),
       "invalid value: integer `4294967296`, expected u32 at line 2 column 54"},
      {with_fit(R"({"algorithm": "em", "k": null, "interaction": "a"})"), "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_outcome(c.text), c.expected) << c.text;

  // A repeated further key keeps its later value, which is 0.7 here. Each number keeps the widest
  // exact kind: 2^64-1 stays unsigned, -2^63 stays signed, and 1e300 and -0 are stored as doubles.
  auto read = parse_json_template(with_noise(
      R"({"model": "g", "interaction": "a", "std_dev": 0.5, "std_dev": 0.7, "big": 18446744073709551615,
          "neg": -9223372036854775808, "wide": 1e300, "minus_zero": -0, "deep": {"a": [null, {"b": "c"}]}})"));
  ASSERT_TRUE(read) << read.error().message();
  const auto& further = read->noise->at("x").further;
  EXPECT_EQ(further.at("std_dev"), UntypedValue{0.7});
  EXPECT_EQ(further.at("big"), UntypedValue{std::uint64_t{18446744073709551615u}});
  // The value is written as a subtraction because the literal 9223372036854775808 does not fit in
  // a signed 64-bit integer.
  EXPECT_EQ(further.at("neg"), UntypedValue{std::int64_t{-9223372036854775807 - 1}});
  EXPECT_EQ(further.at("wide"), UntypedValue{1e300});
  EXPECT_EQ(further.at("minus_zero"), UntypedValue{-0.0});
  EXPECT_EQ(further.at("deep"),
            (UntypedValue{UntypedMap{
                {"a", UntypedValue{UntypedList{{}, {UntypedMap{{"b", {std::string("c")}}}}}}}}}));
}

TEST(JsonTemplate, UntypedValuesKeepTheNestingLimit) {
  auto nested = [](std::size_t depth) {
    return document(R"("noise": {"x": {"model": "g", "interaction": "a", "v": )" +
                    std::string(depth, '[') + std::string(depth, ']') + "}}");
  };
  EXPECT_EQ(json_outcome(nested(124)), "ok");
  EXPECT_EQ(json_outcome(nested(125)), "recursion limit exceeded at line 2 column 180");
}

}  // namespace
}  // namespace tolvar
