/*
 * Checks number_text, which writes a double as plain decimal digits with no exponent, and the text
 * of each EngineError factory's message. It also checks how an EngineError's heap-held payload
 * behaves under copy, assignment and move. The number cases pin exact strings for special values
 * and for tiny and huge magnitudes, and a random sweep checks that every finite text reads back to
 * the same bits. The error cases compare message() against whole templates, so changing any
 * wording, or the way numbers are written inside messages, breaks a case.
 */
#include "util/engine_error.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "util/number_text.hpp"

namespace tolvar {
namespace {

// Each case pins one exact text: the sign of -0 survives, NaN and the infinities become words, and
// even 1e21 and 1e-7 stay in fixed notation instead of switching to an exponent.
TEST(NumberText, ShortestPlainDigits) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1"},
      {0.5, "0.5"},
      {-3.0, "-3"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {0.1, "0.1"},
      {-0.0, "-0"},
      {std::nan(""), "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
      {1.5, "1.5"},
      {123456789.125, "123456789.125"},
      {9007199254740993.0, "9007199254740992"},  // 2^53 + 1 rounds to 2^53, an exact integer
      {1e16 + 2, "10000000000000002"},
      {-1.2345678901234567e20, "-123456789012345670000"},
  };
  // The streamed expected text names the failing case, since the loop otherwise shows only the two
  // differing strings.
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.text;
  // 5e-324 is the smallest positive subnormal double, and its shortest digit is a single 5 at the
  // 324th decimal place, so the text is 0. then 323 zeros then 5.
  EXPECT_EQ(number_text(5e-324), "0." + std::string(323, '0') + "5");
  // 2.5e-10 puts nine zeros after the point before the digits 25, and the minus sign stays in
  // front.
  EXPECT_EQ(number_text(-2.5e-10), "-0.00000000025");
}

// Above 2^53 the binary value has more digits than the double holds: the text is the shortest
// digits that read back, then zeros, not every digit of the binary value.
TEST(NumberText, LargeNumbersEndInZerosAfterTheirShortestDigits) {
  // For 2^64 the exact value is 18446744073709551616, but the 17 digits 18446744073709552 already
  // read back, so three zeros pad them to the 20 integer digits.
  const struct {
    double value;
    std::string text;
  } cases[] = {
      {1e23, "1" + std::string(23, '0')},  // the binary value is 99999999999999991611392
      {-1e23, "-1" + std::string(23, '0')},
      {1.5e300, "15" + std::string(299, '0')},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
      {std::ldexp(1.0, 64), "18446744073709552000"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.text;
}

// Random bit patterns read back from their text, and below 2^53, where every integer part is
// exact, the text is the shortest fixed notation the standard library writes.
TEST(NumberText, EveryFiniteDoubleReadsBack) {
  // A fixed seed makes the 20000 bit patterns the same on every run, so a failing text can be
  // reproduced.
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 20000; ++i) {
    // Reinterpreting raw 64-bit patterns reaches subnormals, both zeros and every exponent evenly;
    // patterns that decode to NaN or infinity are skipped because they have no digits to read
    // back.
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    const std::string text = number_text(value);
    double read = 0;
    // from_chars must consume the whole text, so a trailing character or a form it rejects fails
    // the ASSERT before the bit comparison.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), read);
    ASSERT_TRUE(ec == std::errc() && end == text.data() + text.size()) << text;
    // Comparing bit patterns rather than values makes -0 read back as 0 count as a failure.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(value)) << text;
    if (std::fabs(value) < 0x1p53) {
      // 1100 bytes is well above the longest fixed text of a double below 2^53: a subnormal's
      // several hundred leading zeros plus at most 17 significant digits.
      char fixed[1100];
      const auto written =
          std::to_chars(fixed, fixed + sizeof fixed, value, std::chars_format::fixed);
      EXPECT_EQ(text, std::string_view(fixed, written.ptr)) << text;
    }
  }
}

// Numbers inside messages appear in the forms number_text gives (2, 1.5, NaN, inf). The factories'
// argument order shows in the text: non_increasing_time takes the earlier time first, and
// length_mismatch and packed_length take the expected count first.
TEST(EngineError, MessagesFillTheirTemplates) {
  // trace_read keeps this IngestError, but its message uses only the IngestError's text, not the
  // row or the path.
  IngestError ingest{7, "bad cell", std::string("/tmp/x.csv")};
  const struct {
    EngineError error;
    const char* text;
  } cases[] = {
      {EngineError::parse("unexpected character `$`", 1, 7),
       "parse error at line 1, column 7: unexpected character `$`"},
      {EngineError::unknown_variable("speed"),
       "no value available for variable `speed`; add a signal named `speed` to the trace, or "
       "include it in the streaming update"},
      {EngineError::non_increasing_time(2, 1.5),
       "trace times must strictly increase, but time 1.5 does not follow 2"},
      {EngineError::non_finite("value", std::nan("")), "a trace value was not finite: NaN"},
      {EngineError::non_finite("time", std::numeric_limits<double>::infinity()),
       "a trace time was not finite: inf"},
      {EngineError::length_mismatch("x", 3, 2),
       "signal `x` has 2 samples but the trace has 3 time points"},
      {EngineError::packed_length(3, 2),
       "the packed update slice has 2 values but the formula needs 3"},
      {EngineError::invalid_config("an interval lower bound must be finite and at least 0, found -1",
                                   "interval"),
       "invalid interval configuration: an interval lower bound must be finite and at least 0, "
       "found -1"},
      {EngineError::trace_read(ingest), "could not read trace: bad cell"},
      {EngineError::arity("abs", 1, 2), "function `abs` takes 1 argument(s) but got 2"},
      {EngineError::unsupported("x"), "unsupported: x"},
      {EngineError::invalid_noise("sigma must be positive", "Gaussian"),
       "invalid Gaussian noise model: sigma must be positive"},
      {EngineError::fit("too few samples", "Gaussian"),
       "could not fit a Gaussian model: too few samples"},
      {EngineError::splitting("stuck", 3, 4),
       "adaptive splitting failed at particle 3, level 4: stuck"},
      {EngineError::empty_trace(),
       "cannot evaluate robustness over an empty trace; add at least one timed sample first"},
  };
  // message() is compared whole, so any change in a template's wording or spacing fails its case.
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

// The payload sits behind a pointer: copies must own theirs, moves must hand it over.
TEST(EngineError, CopiesOwnTheirPayload) {
  // The source lives in a unique_ptr so it can be destroyed partway through, which lets the later
  // checks show that the copies do not depend on it.
  auto original = std::make_unique<EngineError>(
      EngineError::trace_read(IngestError{3, "bad cell", std::string("a.csv")}));
  EngineError copy = *original;
  // Assigning over an error of a different kind exercises copy assignment, separately from the
  // copy construction just above.
  EngineError assigned = EngineError::empty_trace();
  assigned = copy;
  // Destroying the source before reading both copies shows that each holds its own payload, path
  // and all.
  original.reset();
  for (const EngineError* e : {&copy, &assigned}) {
    EXPECT_EQ(e->message(), "could not read trace: bad cell");
    ASSERT_NE(e->ingest(), nullptr);
    EXPECT_EQ(e->ingest()->path, "a.csv");
  }
  // Afterwards copy, now moved-from, must still accept a fresh assignment, and moved must still
  // reach row 3 of the payload it took over.
  EngineError moved = std::move(copy);
  copy = EngineError::unknown_variable("x");
  EXPECT_EQ(moved.ingest()->row, 3u);
  EXPECT_EQ(copy.kind(), ErrorKind::UnknownVariable);
}

}  // namespace
}  // namespace tolvar
