/*
 * Tests for the JSON form of noise models. `write_noise_json` renders a model as text, and
 * `read_noise_json` and `read_noise_json_file` parse it back, with `noise_model_text` serving as
 * an exact printed form for comparisons. The tests pin the writer's exact output for numbers and
 * large integers, and check that thousands of random models of every kind read back bit for bit
 * and rewrite to the same text. They also show the reader accepting member reordering, array forms
 * and unknown members, and they pin its error messages and positions. Finally they check the
 * nesting limit shared by writer and reader, skipping of very deep unknown members, and which
 * files the file reader refuses.
 */
#include "noise/noise_json.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ingest_test_support.hpp"
#include "noise/noise_checks.hpp"
#include "noise/noise_text.hpp"
#include "random/sample_rng.hpp"
#include "random/uniform.hpp"
#include "worker_stack.hpp"

namespace tolvar {
namespace {

// Shorthand for the tests below; `value()` assumes `make_dirac` accepts `v`.
NoiseModel dirac(double v) { return make_dirac(v).value(); }

// A failed write is recorded as a test failure, and whatever `out` holds is still returned.
std::string json_of(const NoiseModel& model) {
  std::string out;
  EXPECT_TRUE(write_noise_json(model, out));
  return out;
}

// The read model's printed form (exact to the bit), or the error's message.
std::string read_outcome(std::string_view text) {
  // Comparing printed forms rather than models makes a negative zero or a last-bit difference show
  // up as a text mismatch.
  auto model = read_noise_json(text);
  return model ? noise_model_text(*model) : model.error().message();
}

// A chain of `mixtures` one-component mixtures around `leaf`.
NoiseModel chain(std::size_t mixtures, NoiseModel leaf) {
  // Each pass wraps the previous model as the only component of weight 1, so `chain(0, leaf)` is
  // `leaf` itself and `chain(2, leaf)` is a mixture of a mixture of `leaf`.
  for (std::size_t i = 0; i < mixtures; ++i) leaf = make_mixture({1}, {leaf}).value();
  return leaf;
}

TEST(NoiseJson, WriterFormsAndNumbers) {
  // These cases fix the number format: whole values keep ".0", 1e15 is written in full while 1e16
  // switches to an exponent, and 1e-5 is written plainly while 1.5e-7 is not. A Binomial trial
  // count up to the largest u64 is written as an exact integer.
  const struct {
    NoiseModel model;
    const char* json;
  } cases[] = {
      {make_gaussian(0, 1).value(), R"({"kind":{"Gaussian":{"mean":0.0,"std_dev":1.0}}})"},
      {make_binomial(10, 0.5).value(), R"({"kind":{"Binomial":{"n":10,"p":0.5}}})"},
      {make_binomial(18446744073709551615u, 1).value(),
       R"({"kind":{"Binomial":{"n":18446744073709551615,"p":1.0}}})"},
      {make_mixture({2, 6}, {dirac(1), dirac(2)}).value(),
       R"({"kind":{"Mixture":{"weights":[2.0,6.0],"total":8.0,"components":[)"
       R"({"kind":{"Dirac":{"value":1.0}}},{"kind":{"Dirac":{"value":2.0}}}]}}})"},
      {make_bootstrap({0.1, -2.5e-300}).value(),
       R"({"kind":{"Bootstrap":{"residuals":[0.1,-2.5e-300]}}})"},
      {make_student_t(3, -1, 2).value(),
       R"({"kind":{"StudentT":{"df":3.0,"location":-1.0,"scale":2.0}}})"},
      {make_truncated_normal(0, 1, -1, 1).value(),
       R"({"kind":{"TruncatedNormal":{"mean":0.0,"std_dev":1.0,"lower":-1.0,"upper":1.0}}})"},
      {make_exponential(2).value(), R"({"kind":{"Exponential":{"lambda":2.0}}})"},
      {dirac(1e16), R"({"kind":{"Dirac":{"value":1e+16}}})"},
      {dirac(1e15), R"({"kind":{"Dirac":{"value":1000000000000000.0}}})"},
      {dirac(1e-5), R"({"kind":{"Dirac":{"value":0.00001}}})"},
      {dirac(1.5e-7), R"({"kind":{"Dirac":{"value":1.5e-7}}})"},
      {dirac(-0.0), R"({"kind":{"Dirac":{"value":-0.0}}})"},
      {dirac(0.1), R"({"kind":{"Dirac":{"value":0.1}}})"},
      {dirac(5e-324), R"({"kind":{"Dirac":{"value":5e-324}}})"},
  };
  // The comparison is on the whole string, so member order and spacing are fixed as well.
  for (const auto& c : cases) EXPECT_EQ(json_of(c.model), c.json);
}

// A random valid model: parameters drawn over the whole range of doubles (subnormals and
// negative zero included), mixtures up to `depth` levels with up to three components.
class RandomModels {
 public:
  // The fixed seed makes every run build the same sequence of models.
  explicit RandomModels(std::uint64_t seed) : rng_(rng_from_seed(seed)) {}

  NoiseModel next(int depth) {
    // A mixture is only built while `depth` is positive; at depth 0 one index fewer is drawn.
    const auto kind = static_cast<NoiseKind>(uniform_index(rng_, depth > 0 ? 17 : 16));
    switch (kind) {
      case NoiseKind::Dirac:
        return make_dirac(any()).value();
      case NoiseKind::Gaussian:
        // `fabs` turns a drawn negative zero into positive zero, so the spread may be exactly
        // zero.
        return make_gaussian(any(), std::fabs(any())).value();
      case NoiseKind::Uniform: {
        auto [low, high] = ordered();
        return make_uniform(low, high).value();
      }
      case NoiseKind::LogNormal:
        return make_log_normal(any(), std::fabs(any())).value();
      case NoiseKind::Exponential:
        return make_exponential(positive()).value();
      case NoiseKind::Gamma:
        return make_gamma(positive(), positive()).value();
      case NoiseKind::Beta:
        return make_beta(positive(), positive()).value();
      case NoiseKind::Weibull:
        return make_weibull(positive(), positive()).value();
      case NoiseKind::Rayleigh:
        return make_rayleigh(positive()).value();
      case NoiseKind::Gumbel:
        return make_gumbel(any(), positive()).value();
      case NoiseKind::Cauchy:
        return make_cauchy(any(), positive()).value();
      case NoiseKind::StudentT:
        return make_student_t(positive(), any(), positive()).value();
      case NoiseKind::TruncatedNormal: {
        auto [lower, upper] = ordered();
        // Equal bounds are moved one double apart so the interval has some width.
        if (lower == upper) upper = std::nextafter(upper, 1e300);
        return make_truncated_normal(any(), positive(), lower, upper).value();
      }
      case NoiseKind::Poisson:
        return make_poisson(positive()).value();
      case NoiseKind::Binomial:
        // A random u64 shifted right by 0 to 63 bits gives counts of every magnitude. The `| 1`
        // makes the count odd, so it is at least 1 even when the shift leaves zero.
        return make_binomial(rng_.next_u64() >> uniform_index(rng_, 64) | 1, next_f64(rng_))
            .value();
      case NoiseKind::Bootstrap: {
        // One to four residuals, each any finite double.
        std::vector<double> residuals(1 + uniform_index(rng_, 4));
        for (double& r : residuals) r = any();
        return make_bootstrap(std::move(residuals)).value();
      }
      case NoiseKind::Mixture:
        break;
    }
    // One to three components, each built one level shallower.
    const std::size_t count = 1 + uniform_index(rng_, 3);
    std::vector<double> weights;
    std::vector<NoiseModel> components;
    for (std::size_t i = 0; i < count; ++i) {
      // At most 2^1000 each, so that three never sum past the largest double.
      weights.push_back(
          std::ldexp(next_f64(rng_), static_cast<int>(uniform_index(rng_, 2070)) - 1070));
      components.push_back(next(depth - 1));
    }
    // Adding 1 keeps the sum of the weights positive even when every drawn weight is tiny or zero.
    weights[0] += 1;
    return make_mixture(std::move(weights), std::move(components)).value();
  }

 private:
  // Any 64 random bits are read as a double and redrawn only when they give NaN or an infinity, so
  // subnormals, negative zero and the extremes can all appear.
  double any() {
    for (;;) {
      const double value = std::bit_cast<double>(rng_.next_u64());
      if (std::isfinite(value)) return value;
    }
  }
  // Both zeros are rejected, leaving a strictly positive value.
  double positive() {
    for (;;) {
      const double value = std::fabs(any());
      if (value > 0) return value;
    }
  }
  std::pair<double, double> ordered() {
    const double a = any(), b = any();
    return {std::min(a, b), std::max(a, b)};
  }

  SampleRng rng_;
};

TEST(NoiseJson, RandomModelsOfEveryKindReadBackEqual) {
  RandomModels models(2024);
  // Each kind is counted, so the test can require that every kind came up more than 50 times in
  // 3000 models.
  std::vector<int> seen(kNoiseKindCount);
  for (int i = 0; i < 3000; ++i) {
    const NoiseModel model = models.next(3);
    ++seen[static_cast<std::size_t>(model.noise_kind())];
    const std::string text = json_of(model);
    auto read = read_noise_json(text);
    ASSERT_TRUE(read) << text << "\n" << read.error().message();
    // Equal printed forms mean the read model matches bit for bit. Writing it again must also give
    // back the very same text.
    EXPECT_EQ(noise_model_text(*read), noise_model_text(model)) << text;
    EXPECT_EQ(json_of(*read), text);
  }
  for (int count : seen) EXPECT_GT(count, 50);
}

TEST(NoiseJson, ReaderTakesMoreThanTheWrittenShape) {
  // The printed form every Gaussian-reading case below expects.
  const char* gaussian = "NoiseModel { kind: Gaussian { mean: 0.0, std_dev: 1.0 } }";
  const struct {
    const char* text;
    const char* model;
  } cases[] = {
      // Member order is free, integers stand for floats, unknown members are skipped.
      {R"({"kind":{"Gaussian":{"std_dev":1,"mean":0,"note":"x"}},"version":3})", gaussian},
      {R"([{"Gaussian":[0,1]}])", gaussian},
      {" \r\n\t{ \"kind\" : { \"Gaussian\" : [ 0 , 1e0 ] } } \n", gaussian},
      {R"({"x":[[[{"kind":1}]]],"kind":{"Gaussian":{"mean":-0e5,"std_dev":10E-1}},"y":{}})",
       "NoiseModel { kind: Gaussian { mean: -0.0, std_dev: 1.0 } }"},
      {R"({"kind":{"Gaussian":{"mean":1e-400,"std_dev":1}}})", gaussian},
      // The total read plays no part: it is the sum of the weights.
      {R"({"kind":{"Mixture":{"weights":[1,3],"total":99,"components":[)"
       R"({"kind":{"Dirac":{"value":1}}},[{"Dirac":[2]}]]}}})",
       "NoiseModel { kind: Mixture { weights: [1.0, 3.0], total: 4.0, components: [NoiseModel "
       "{ kind: Dirac { value: 1.0 } }, NoiseModel { kind: Dirac { value: 2.0 } }] } }"},
      {R"({"kind":{"Binomial":{"p":0.25,"n":18446744073709551615}}})",
       "NoiseModel { kind: Binomial { n: 18446744073709551615, p: 0.25 } }"},
  };
  // Each text must read back to exactly the printed model given for it.
  for (const auto& c : cases) EXPECT_EQ(read_outcome(c.text), c.model) << c.text;
}

TEST(NoiseJson, ReaderMessagesAndPositions) {
  // Positions are the line and column where the reader stopped; for the empty text, nothing was
  // read, which is reported as column 0.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      // A refused outermost model has no position, even with trailing text after it.
      {R"({"kind":{"Gaussian":{"mean":0,"std_dev":-1}}})",
       "invalid Gaussian noise model: standard deviation must be non-negative, got -1"},
      {R"({"kind":{"Gaussian":{"mean":0,"std_dev":-1}}} x)",
       "invalid Gaussian noise model: standard deviation must be non-negative, got -1"},
      // A refused component has the position it ended at.
      {R"({"kind":{"Mixture":{"weights":[1,1],"total":2,"components":[)"
       R"({"kind":{"Dirac":{"value":1}}},{"kind":{"Gaussian":{"mean":0,"std_dev":-1}}}]}}})",
       "invalid Gaussian noise model: standard deviation must be non-negative, got -1 at line 1 "
       "column 136"},
      {R"({"kind":{"Mixture":{"weights":[1e308,1e308],"total":null,"components":[]}}})",
       "invalid type: null, expected f64 at line 1 column 56"},
      {R"({"kind":{"Mixture":{"weights":[1e308,1e308],"total":1,"components":[[{"Dirac":[1]}],)"
       R"([{"Dirac":[1]}]]}}})",
       "invalid Mixture noise model: weights must sum to a finite positive value"},
      {R"({"kind":{"Mixture":{"weights":[],"total":0,"components":[]}}})",
       "invalid Mixture noise model: a mixture needs at least one component"},
      {R"({"kind":{"Binomial":{"n":10.0,"p":0.5}}})",
       "invalid type: floating point `10.0`, expected u64 at line 1 column 29"},
      {R"({"kind":{"Binomial":{"n":-0,"p":0.5}}})",
       "invalid type: floating point `-0.0`, expected u64 at line 1 column 27"},
      {R"({"kind":{"Binomial":{"n":18446744073709551616,"p":0.5}}})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 45"},
      {R"({"kind":{"Binomial":{"n":-3,"p":0.5}}})",
       "invalid value: integer `-3`, expected u64 at line 1 column 27"},
      {R"({"kind":{"Binomial":{"n":0,"p":0.5}}})",
       "invalid Binomial noise model: number of trials must be positive"},
      {R"({"kind":{"Exponential":{"lambda":0}}})",
       "invalid Exponential noise model: rate must be positive, got 0"},
      {R"({"kind":{"Gaussian":{"mean":0}}})", "missing field `std_dev` at line 1 column 30"},
      {R"({"kind":{"Mixture":{}}})", "missing field `weights` at line 1 column 21"},
      {R"({"kind":{"Mixture":{"weights":[1]}}})", "missing field `total` at line 1 column 34"},
      {R"({"other":1})", "missing field `kind` at line 1 column 11"},
      {R"({"kind":{"Gaussian":{"mean":0,"mean":1,"std_dev":1}}})",
       "duplicate field `mean` at line 1 column 36"},
      {R"({"kind":{"Dirac":[1]},"kind":1})", "duplicate field `kind` at line 1 column 28"},
      {R"({"kind":{"gaussian":{"mean":0,"std_dev":1}}})",
       "unknown variant `gaussian`, expected one of `Dirac`, `Gaussian`, `Uniform`, "
       "`LogNormal`, `Exponential`, `Gamma`, `Beta`, `Weibull`, `Rayleigh`, `Gumbel`, "
       "`Cauchy`, `StudentT`, `TruncatedNormal`, `Poisson`, `Binomial`, `Bootstrap`, "
       "`Mixture` at line 1 column 19"},
      {R"({"kind":"Gaussian"})",
       "invalid type: unit variant, expected struct variant at line 1 column 19"},
      {R"({"kind":5})", "expected value at line 1 column 9"},
      {R"({"kind":{"Gaussian":{"mean":0,"std_dev":1},"Uniform":{"low":0,"high":1}}})",
       "expected value at line 1 column 42"},
      {"[]", "invalid length 0, expected struct RawNoiseModel with 1 element at line 1 column 2"},
      {R"([{"Dirac":[1]},2])", "trailing characters at line 1 column 16"},
      {R"([{"Dirac":[1]},])", "trailing comma at line 1 column 16"},
      {"5", "invalid type: integer `5`, expected struct RawNoiseModel at line 1 column 1"},
      {R"("x")", "invalid type: string \"x\", expected struct RawNoiseModel at line 1 column 3"},
      {R"({"kind":{"Gaussian":true}})",
       "invalid type: boolean `true`, expected struct variant Kind::Gaussian at line 1 column 24"},
      {R"({"kind":{"Gaussian":[0]}})",
       "invalid length 1, expected struct variant Kind::Gaussian with 2 elements at line 1 "
       "column 23"},
      {R"({"kind":{"Dirac":[]}})",
       "invalid length 0, expected struct variant Kind::Dirac with 1 element at line 1 column 19"},
      {R"({"kind":{"Gaussian":[0,1,2]}})", "trailing characters at line 1 column 26"},
      {R"({"kind":{"Gaussian":{"mean":null,"std_dev":1}}})",
       "invalid type: null, expected f64 at line 1 column 32"},
      {R"({"kind":{"Gaussian":{"mean":[],"std_dev":1}}})",
       "invalid type: sequence, expected f64 at line 1 column 28"},
      {R"({"kind":{"Gaussian":{"mean":1e400,"std_dev":1}}})",
       "number out of range at line 1 column 33"},
      {R"({"kind":{"Bootstrap":{"residuals":{}}}})",
       "invalid type: map, expected a sequence at line 1 column 34"},
      {R"({"kind":{"Mixture":{"weights":[1],"total":1,"components":1.5}}})",
       "invalid type: floating point `1.5`, expected a sequence at line 1 column 60"},
      {R"({"kind":{"Gaussian":{"mean":0,"std_dev":1}}} x)",
       "trailing characters at line 1 column 46"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\n \"kind\" : {\"Dirac\":\n{\"value\":1,}}}", "trailing comma at line 3 column 12"},
  };
  // Each text must produce exactly the message given for it.
  for (const auto& c : cases) EXPECT_EQ(read_outcome(c.text), c.message) << c.text;
}

// Each mixture level opens four arrays and objects; 127 may be open at once.
TEST(NoiseJson, NestingLimit) {
  // Thirty-one mixture levels open 124 containers, and the Dirac leaf opens three more,
  // `{"kind":`, `{"Dirac":` and `{"value":`, which is exactly the 127 allowed.
  const NoiseModel deepest = chain(31, dirac(1));
  const std::string text = json_of(deepest);
  EXPECT_EQ(read_outcome(text), noise_model_text(deepest));

  // One level more is refused by the writer, so that what is written always reads back; the
  // reader refuses such a text at the weights array of the 32nd mixture, the 128th container.
  const std::string too_deep_message =
      "the noise model nests deeper than the 127 JSON arrays and objects a reader accepts";
  // A Bootstrap leaf opens four containers, its residuals array being the fourth, so 31 levels
  // around it need 128.
  for (const NoiseModel& model :
       {chain(32, dirac(1)), chain(31, make_bootstrap({1}).value()), chain(5000, dirac(1))}) {
    // The destination is preset so the test can check that a refused write leaves it untouched.
    std::string out = "kept";
    auto written = write_noise_json(model, out);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), too_deep_message);
    EXPECT_EQ(out, "kept");
  }
  const std::string level = R"({"kind":{"Mixture":{"weights":[1],"total":1,"components":[)";
  std::string deeper;
  for (int i = 0; i < 32; ++i) deeper += level;
  deeper += R"({"kind":{"Dirac":{"value":1}}})";
  for (int i = 0; i < 32; ++i) deeper += "]}}}";
  // Each hand-built level is 58 characters long. Thirty-one levels end at column 1798, and the
  // weights `[` of the 32nd level is its 31st character, which gives column 1829.
  EXPECT_EQ(read_outcome(deeper), "recursion limit exceeded at line 1 column 1829");
}

// Unknown members are skipped without recursion and without the nesting limit.
TEST(NoiseJson, UnknownMembersOfAnyDepthAreSkippedOnASmallStack) {
  // With a small stack, a reader that recursed once per nested bracket would overflow, so passing
  // shows the skip is iterative.
  testing::run_with_stack(testing::kSmallStackBytes, [] {
    const std::size_t depth = 1'000'000;
    // The unknown "note" holds a million nested arrays, and inside the Dirac the unknown "x" holds
    // a million nested objects.
    std::string text = R"({"note":)" + std::string(depth, '[') + std::string(depth, ']') +
                       R"(,"kind":{"Dirac":{"value":1,"x":)";
    for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
    // After the million closing braces, the last three close the Dirac's members, the
    // `{"Dirac":...}` object and the outer object.
    text += "null" + std::string(depth, '}') + "}}}";
    EXPECT_EQ(read_outcome(text), "NoiseModel { kind: Dirac { value: 1.0 } }");
  });
}

TEST(NoiseJson, FilesAreReadWhenRegular) {
  namespace fs = std::filesystem;
  // Each scratch helper returns the path of the file it wrote.
  const std::string good = testing::write_scratch_file("noise.json", json_of(dirac(2)));
  const std::string latin1 = testing::write_scratch_file("latin1.json", "{\"k\xe9\"}");
  const std::string broken = testing::write_scratch_file("broken.json", "{\"kind\":");
  const std::string folder = (testing::scratch_dir() / "folder").string();
  fs::create_directories(folder);
  const std::string pipe = (testing::scratch_dir() / "pipe").string();
  fs::remove(pipe);
  // Creating the FIFO without opening it shows that the reader refuses it from its file type
  // before it tries to read.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);  // no writer: reading it would block
  const std::string missing = (testing::scratch_dir() / "missing.json").string();

  auto outcome = [](std::string_view path) {
    auto model = read_noise_json_file(path);
    // Here `error()` is already the full message string, with the path included.
    return model ? noise_model_text(*model) : model.error();
  };
  EXPECT_EQ(outcome(good), "NoiseModel { kind: Dirac { value: 2.0 } }");
  EXPECT_EQ(outcome(missing),
            "could not read " + missing + ": No such file or directory (os error 2)");
  EXPECT_EQ(outcome(folder), "could not read " + folder + ": not a regular file");
  EXPECT_EQ(outcome(pipe), "could not read " + pipe + ": not a regular file");
  // A character device is refused as not regular, so the reader never starts on the endless stream
  // of zeros.
  EXPECT_EQ(outcome("/dev/zero"), "could not read /dev/zero: not a regular file");
  EXPECT_EQ(outcome(latin1), "could not read " + latin1 + ": stream did not contain valid UTF-8");
  // The path holds a NUL byte, so both strings are built with explicit lengths: 3 for the path and
  // 62 for the expected message, the NUL included.
  EXPECT_EQ(outcome(std::string("a\0b", 3)),
            std::string("could not read a\0b: file name contained an unexpected NUL byte", 62));
  // Parse errors name the file; column 8 is the end of `{"kind":`, where the text runs out.
  EXPECT_EQ(outcome(broken), "invalid noise model JSON in " + broken +
                                 ": EOF while parsing a value at line 1 column 8");
}

}  // namespace
}  // namespace tolvar
