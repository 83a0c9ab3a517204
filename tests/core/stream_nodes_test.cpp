// The stream node kinds, fed through whole monitors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formula_fixtures.hpp"
#include "monitor/stream_monitor.hpp"
#include "semantics/stream/stream_ring.hpp"

namespace tolvar {
namespace {

using testing::must_parse;
// An infinite bound in a pending verdict marks the side that is still open; `Pending(-inf, inf)`
// means nothing is known yet.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Used only as an unusual window length for `window_capacity`.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

StreamVerdict exact(double v) { return StreamVerdict::exact_value(v); }
StreamVerdict pending(double lo, double hi) { return StreamVerdict::pending(lo, hi); }

// Renders a verdict for failure messages; an exact verdict shows only its lower bound.
std::string show(const StreamVerdict& v) {
  return v.exact ? "Exact(" + std::to_string(v.lower) + ")"
                 : "Pending(" + std::to_string(v.lower) + ", " + std::to_string(v.upper) + ")";
}
bool same(const StreamVerdict& a, const StreamVerdict& b) {
  // NaN never equals itself, so this equality counts two NaN bounds as the same and lets such
  // verdicts match.
  auto eq = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  return a.exact == b.exact && eq(a.lower, b.lower) && eq(a.upper, b.upper);
}

// Feeds the samples (time, x, y) and returns the verdicts.
std::vector<StreamVerdict> feed(StreamMonitor& m, const std::vector<std::vector<double>>& rows) {
  std::vector<StreamVerdict> out;
  for (const auto& row : rows) {
    // Packs x and y into a fixed pair; rows without y supply 0, and the next line slices to the
    // monitor's symbol count so a one-symbol formula reads only x.
    const double values[] = {row[1], row.size() > 2 ? row[2] : 0.0};
    auto v = push_packed(m, std::span(values).first(m.symbols->size()), row[0]);
    // A failed push is reported, but the loop records a default verdict so the result still lines
    // up with the expected list.
    EXPECT_TRUE(v.has_value()) << v.error().message();
    out.push_back(v.value_or(StreamVerdict{}));
  }
  return out;
}

std::vector<StreamVerdict> feed(const char* text, const std::vector<std::vector<double>>& rows) {
  // Each call compiles a fresh monitor, so every case starts from the compiled state.
  StreamMonitor m = compile_stream_monitor(must_parse(text)).value();
  return feed(m, rows);
}

void expect_verdicts(const char* text, const std::vector<StreamVerdict>& got,
                     const std::vector<StreamVerdict>& expected) {
  // Stops before the loop when the counts differ, since indexing `expected` past its end would be
  // out of bounds.
  ASSERT_EQ(got.size(), expected.size()) << text;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_TRUE(same(got[i], expected[i]))
        << text << " at sample " << i << ": " << show(got[i]) << " vs " << show(expected[i]);
}

// Times 0, 1, 2, 3 with x = 1, 5, -1, 0.
const std::vector<std::vector<double>> kWindowData = {{0, 1}, {1, 5}, {2, -1}, {3, 0}};
// Times 0, 1, 2, 3 with x = 3, 2, 1, 4 and y = -1, -2, 5, 0.
const std::vector<std::vector<double>> kPairData = {{0, 3, -1}, {1, 2, -2}, {2, 1, 5}, {3, 4, 0}};

// Bounded future windows lag: for `eventually[0, 2]` on x = 1, 5, -1, 0, time 0 gives Pending(1,
// inf) from the best value so far, time 2 completes window [0, 2] as max(1, 5, -1) = 5, and time 3
// completes [1, 3] as max(5, -1, 0) = 5.
TEST(StreamNodes, WindowsAndTheirLags) {
  const struct {
    const char* text;
    std::vector<std::vector<double>> rows;
    std::vector<StreamVerdict> expected;
  } cases[] = {
      {"eventually[0, 2](x > 0)",
       kWindowData,
       {pending(1, kInf), pending(5, kInf), exact(5), exact(5)}},
      {"always[0, 2](x > 0)",
       kWindowData,
       {pending(-kInf, 1), pending(-kInf, 1), exact(-1), exact(-1)}},
      {"always(x > 0)",
       kWindowData,
       {pending(-kInf, 1), pending(-kInf, 1), pending(-kInf, -1), pending(-kInf, -1)}},
      {"eventually[1, inf](x > 0)",
       kWindowData,
       {pending(-kInf, kInf), pending(5, kInf), pending(5, kInf), pending(5, kInf)}},
      // The first window [1, 2] completes at time 2; the one of time 1, [2, 3], at time 3.
      {"always[1, 2](x > 0)",
       kWindowData,
       {pending(-kInf, kInf), pending(-kInf, 5), exact(-1), exact(-1)}},
      {"x > 0 until[0, 2] y > 0",
       kPairData,
       {pending(-1, kInf), pending(-1, kInf), exact(2), exact(2)}},
      {"x > 0 since[0, 2] y > 0", kPairData, {exact(-1), exact(-1), exact(5), exact(4)}},
      {"x > 0 until y > 0",
       {{0, 3, -1}, {1, -4, -2}, {2, 1, 5}},
       {pending(-1, kInf), pending(-1, kInf), pending(-1, kInf)}},
      {"next(x > 0)", kWindowData, {pending(-kInf, kInf), exact(5), exact(-1), exact(0)}},
      {"historically[0, 2](x > 0)", kWindowData, {exact(1), exact(1), exact(-1), exact(-1)}},
      {"historically[1, 2](x > 0)", kWindowData, {exact(kInf), exact(1), exact(1), exact(-1)}},
      {"once[1, 2](x > 0)", kWindowData, {exact(-kInf), exact(1), exact(5), exact(5)}},
      {"once(x > 0)", kWindowData, {exact(1), exact(5), exact(5), exact(5)}},
      {"not (eventually[0, 2](x > 0))",
       kWindowData,
       {pending(-kInf, -1), pending(-kInf, -5), exact(-5), exact(-5)}},
      {"x > 0 and always(y > 0)", kPairData, std::vector(4, pending(-kInf, kInf))},
      // Until and since at a lower bound above zero: witnesses from a on, phi from the anchor.
      {"x > 0 until[1, 2] y > 0",
       kPairData,
       {pending(-kInf, kInf), pending(-2, kInf), exact(2), exact(2)}},
      {"x > 0 since[1, 2] y > 0", kPairData, {exact(-kInf), exact(-1), exact(-1), exact(4)}},
  };
  for (const auto& c : cases) expect_verdicts(c.text, feed(c.text, c.rows), c.expected);
}

TEST(StreamNodes, JunctionHoldsBackTheEarlierBranch) {
  // The left branch resolves two time units before the right; its verdicts are released two
  // time units late, so both belong to the same sample.
  const char* text = "always[0, 1](x > 0) and eventually[0, 3](y > 0)";
  // At sample 3 the right branch's window of time 0 gives max(-1, -2, -3, 2) = 2, and the
  // held-back left Exact(4) joins it as min = 2; at sample 5 the left Exact(1) and right Exact(9)
  // give 1. At sample 2 the left is Pending(-inf, 4) and the right is Pending(-1, inf), so the
  // conjunction is Pending(-inf, 4).
  const std::vector<std::vector<double>> rows = {{0, 4, -1}, {1, 6, -2}, {2, 5, -3},
                                                 {3, 1, 2},  {4, 7, -5}, {5, 3, 9}};
  // Left always[0, 1]: Pending(-inf, 4), then Exact(4), 5, 1, 1, 3 for the windows of 0..4.
  // Right eventually[0, 3]: Pending(-1), (-1), (-1), then Exact(2), 2, 9 for the windows 0..2.
  expect_verdicts(text, feed(text, rows),
                  {pending(-kInf, kInf), pending(-kInf, kInf), pending(-kInf, 4), exact(2),
                   exact(2), exact(1)});
}

TEST(StreamNodes, NaNIsSkippedByWindowsAndNeverAWitness) {
  // sqrt of a negative value is NaN.
  expect_verdicts("always[0, 2](sqrt(x) > 0)",
                  feed("always[0, 2](sqrt(x) > 0)", {{0, 4}, {1, -1}, {2, 9}, {3, -1}, {4, 1}}),
                  {pending(-kInf, 2), pending(-kInf, 2), exact(2), exact(3), exact(1)});
  for (const char* text : {"x > 0 until[0, 3] sqrt(y) > 0", "x > 0 since[0, 3] sqrt(y) > 0",
                           "x > 0 until sqrt(y) > 0", "x > 0 since sqrt(y) > 0"}) {
    // y is -1 in every row, so sqrt(y) is NaN at every sample and no sample can ever serve as a
    // witness.
    for (const StreamVerdict& v : feed(text, {{0, 1, -1}, {1, 2, -1}, {2, 3, -1}, {3, 4, -1}}))
      EXPECT_EQ(v.lower, -kInf) << text;  // no witness, never +inf
  }
}

TEST(StreamNodes, ResetReturnsToTheCompiledState) {
  for (const char* text : {"eventually[0, 2](x > 0)", "x > 0 until[1, 2] y > 0",
                           "x > 0 since[1, 2] y > 0", "next(x > 0)", "once[1, 2](x > 0)",
                           "always[0, 1](x > 0) and eventually[0, 3](y > 0)", "always(x > 0)"}) {
    StreamMonitor m = compile_stream_monitor(must_parse(text)).value();
    // The first run of the same monitor is the reference, so the comparison checks that reset
    // restores state and not just that verdicts are reproducible across monitors.
    std::vector<StreamVerdict> first = feed(m, kPairData);
    reset_stream_monitor(m);
    // With the last time forgotten, restarting at time 0 passes the strictly increasing time
    // check.
    EXPECT_FALSE(m.last_time.has_value());
    expect_verdicts(text, feed(m, kPairData), first);
  }
}

TEST(StreamRing, GrowsByDoublingAndKeepsItsCapacity) {
  // Zero, negative, infinite, NaN and very small lengths all fall back to 16 slots.
  EXPECT_EQ(window_capacity(0), 16u);
  EXPECT_EQ(window_capacity(-1), 16u);
  EXPECT_EQ(window_capacity(kInf), 16u);
  EXPECT_EQ(window_capacity(kNaN), 16u);
  EXPECT_EQ(window_capacity(0.01), 16u);
  EXPECT_EQ(window_capacity(2), 512u);
  EXPECT_EQ(window_capacity(1.001), 257u);
  EXPECT_EQ(window_capacity(100), 4096u);

  // A ring built with capacity 0 holds 4 slots after its first push.
  StreamRing<int> ring(0);
  ring.push_back(1);
  EXPECT_EQ(ring.capacity(), 4u);
  StreamRing<int> three(3);
  for (int i = 0; i < 3; ++i) three.push_back(i);
  three.pop_front();
  // The ring holds 1, 2 with slot 0 free, so 3 lands in slot 0 while logical order stays 1, 2, 3.
  three.push_back(3);  // wraps around
  three.push_back(4);  // full: grows to 6 keeping the order
  EXPECT_EQ(three.capacity(), 6u);
  ASSERT_EQ(three.size(), 4u);
  // Indexing is logical, counted from the front, not by physical slot, even after the wrap and the
  // regrowth.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(three[i], i + 1);
  three.clear();
  // `clear` empties the ring but keeps the grown storage.
  EXPECT_EQ(three.capacity(), 6u);
}

}  // namespace
}  // namespace tolvar
