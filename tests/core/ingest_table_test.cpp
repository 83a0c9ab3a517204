/*
 * Tests the column-level steps of ingestion apart from any file format: picking the time column by
 * name, checking and filtering database columns, turning named columns into a checked trace,
 * parsing numbers and cells, and attaching a path to read failures. Two helpers build
 * DatabaseColumn values directly, so each rule is checked without a database or file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ingest_test_support.hpp"
#include "signal/ingest/cell_number.hpp"
#include "signal/ingest/database_columns.hpp"
#include "signal/ingest/read_failure.hpp"
#include "signal/ingest/time_column.hpp"

namespace tolvar {
namespace {

using testing::content_of;
using testing::failure_text;
using testing::TraceContent;

TEST(FindTimeColumn, CandidateOrderDecidesNotPosition) {
  const struct {
    // Names are trimmed and compared without case; a better-ranked candidate wins wherever it
    // stands: "timestamp" beats "t", "Time" beats "t", "elapsed" beats "epoch" in either order,
    // and of two equal names the first wins.
    std::vector<std::string> names;
    std::optional<std::size_t> expected;
  } cases[] = {
      {{"Time", "x"}, 0},
      {{"x", " TIME "}, 1},
      {{"x", "\tTime\xC2\xA0"}, 1},                // tab and no-break space are trimmed
      {{"x", "\xE2\x80\x83time\xE3\x80\x80"}, 1},  // em space, ideographic space
      {{"x", "t", "timestamp"}, 2},
      {{"t", "Time"}, 1},
      {{"time", " TIME "}, 0},
      {{"a", "b"}, std::nullopt},
      {{"times", "x"}, std::nullopt},
      {{"time (s)", "x"}, std::nullopt},
      {{"elapsed", "epoch"}, 0},
      {{"epoch", "elapsed"}, 1},
      {{"x", "TIME_MS"}, 1},
      {{"\xE2\x84\xAAx", "time\xFF"}, std::nullopt},  // Kelvin sign, invalid byte
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_time_column(c.names), c.expected) << c.names.size();
}

// A numeric column with its values and its count of null cells.
DatabaseColumn numeric(std::string name, std::vector<double> values, std::uint64_t nulls = 0) {
  return DatabaseColumn{std::move(name), std::move(values), true, nulls};
}
// A non-numeric column, whose values stay empty.
DatabaseColumn text(std::string name, std::uint64_t nulls = 0) {
  return DatabaseColumn{std::move(name), {}, false, nulls};
}

TEST(CheckTableColumns, ReportsNullsThenANonNumericTimeColumn) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::vector<DatabaseColumn> table;
    // Nulls in a text label pass; nulls are reported before a non-numeric time column, as the x
    // case shows; an empty table passes. Failing statuses carry the path given.
    const char* expected;
  } cases[] = {
      {{numeric("time", {0, 1}), text("label", 2)}, "ok"},
      {{text("time"), numeric("x", {1})},
       "could not read trace: the time column 'time' is not numeric"},
      {{numeric("time", {0, nan, nan}, 2), numeric("x", {1, 2, 3})},
       "could not read trace: column 'time' has 2 null cell(s); a trace cannot carry a missing "
       "value"},
      {{text("time"), numeric("x", {nan}, 1)},
       "could not read trace: column 'x' has 1 null cell(s); a trace cannot carry a missing value"},
      {{text("label"), numeric("value", {1})},
       "could not read trace: the time column 'label' is not numeric"},
      {{}, "ok"},
  };
  for (const auto& c : cases) {
    const Status status = check_table_columns(c.table, "data/t.db");
    EXPECT_EQ(status ? std::string("ok") : status.error().message(), c.expected);
    if (!status) {
      EXPECT_EQ(status.error().ingest()->path, "data/t.db");
    }
  }
}

TEST(KeepNumericColumns, DropsTextColumnsKeepingOrder) {
  // Only the numeric columns survive, in their original order.
  auto kept = keep_numeric_columns(
      {numeric("time", {0, 1}), text("label"), numeric("x", {5, 6}), text("note")});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], NamedColumn("time", {0, 1}));
  EXPECT_EQ(kept[1], NamedColumn("x", {5, 6}));
}

TEST(ColumnsToTrace, TakesTheTimeColumnOutAndAttachesThePath) {
  // The time column t sits in the middle; it is taken out and the others keep their order.
  auto trace = columns_to_trace({{"x", {5, 6}}, {"t", {0, 1}}, {"y", {7, 8}}}, "a.mat");
  ASSERT_TRUE(trace) << failure_text(trace);
  EXPECT_EQ(content_of(*trace), (TraceContent{{0, 1}, {{"x", {5, 6}}, {"y", {7, 8}}}}));

  auto only_time = columns_to_trace({{"time", {0, 1}}}, "a.mat");
  ASSERT_TRUE(only_time);
  EXPECT_EQ(content_of(*only_time), (TraceContent{{0, 1}, {}}));

  const struct {
    std::vector<NamedColumn> columns;
    const char* expected;
  } failures[] = {
      {{}, "could not read trace: the file has no numeric columns"},
      {{{"time", {0, 1, 1}}},
       "could not read trace: trace times must strictly increase, but time 1 does not follow 1"},
      {{{"time", {0, 1, 2}}, {"x", {1, 2}}},
       "could not read trace: signal `x` has 2 samples but the trace has 3 time points"},
      {{{"time", {0}}, {"x", {std::numeric_limits<double>::infinity()}}},
       "could not read trace: a trace value was not finite: inf"},
  };
  for (const auto& f : failures) {
    // The invalid byte in this path shows up replaced in the stored path, and none of these
    // failures carries a row.
    auto result = columns_to_trace(f.columns, "dir/\xFF.mat");
    EXPECT_EQ(failure_text(result), f.expected);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().ingest()->path, "dir/\xEF\xBF\xBD.mat");
    EXPECT_EQ(result.error().ingest()->row, std::nullopt);
  }
}

TEST(BuildTraceChecked, EmptyTimesGiveAnEmptyTraceAndLaterDuplicatesWin) {
  // No times and an empty signal still build a trace.
  auto empty = build_trace_checked({}, {{"x", {}}});
  ASSERT_TRUE(empty);
  EXPECT_EQ(content_of(*empty), (TraceContent{{}, {{"x", {}}}}));
  // With two signals named x, the later values {2} are kept.
  auto duplicate = build_trace_checked({0}, {{"x", {1}}, {"x", {2}}});
  ASSERT_TRUE(duplicate);
  EXPECT_EQ(content_of(*duplicate), (TraceContent{{0}, {{"x", {2}}}}));
  // A NaN time is refused, and with no path given the error carries none.
  auto nan_time = build_trace_checked({std::nan("")}, {});
  EXPECT_EQ(failure_text(nan_time), "could not read trace: a trace time was not finite: NaN");
  EXPECT_EQ(nan_time.error().ingest()->path, std::nullopt);
}

TEST(ParseNumber, AcceptsTheCellGrammarOnly) {
  const double inf = std::numeric_limits<double>::infinity();
  // Overflow gives infinity and underflow zero, even with exponents too long for any integer type,
  // as in 123456789e99999999999999; 4.9e-324 reads as the smallest subnormal.
  const struct {
    const char* text;
    double value;
  } numbers[] = {
      {"1.5", 1.5},
      {"-2", -2},
      {"+.5", 0.5},
      {"1e3", 1000},
      {"1E-3", 0.001},
      {"5.", 5},
      {"-Infinity", -inf},
      {"inf", inf},
      {"INF", inf},
      {"1e999", inf},
      {"-1e999", -inf},
      {"1e-999", 0},
      {"0.0000000000000000000001e-400", 0},
      {"123456789e99999999999999", inf},
      {"0e999999", 0},
      {"4.9e-324", 4.9e-324},
      {"0.1", 0.1},
  };
  for (const auto& n : numbers) {
    const auto parsed = parse_number(n.text);
    ASSERT_TRUE(parsed) << n.text;
    EXPECT_EQ(*parsed, n.value) << n.text;
  }
  EXPECT_TRUE(std::isnan(*parse_number("NaN")));
  EXPECT_TRUE(std::isnan(*parse_number("-nan")));
  // Rejected: empty text, comma decimals, hex, digit separators, lone signs or dots, exponents
  // without digits, doubled signs, NaN payloads, partial words, leading space and non-ASCII
  // digits.
  for (const char* bad : {"", "1,5", "0x10", "1 000", "e5", ".", "+", "-", "1e", "1e+", "--1",
                          "+-1", "nan(1)", "infin", "1.2.3", " 1", "1_000", "١"})
    EXPECT_FALSE(parse_number(bad)) << bad;
}

TEST(ParseCell, TrimsAndNamesTheRowAndColumn) {
  // Cells are trimmed of spaces, tabs and no-break spaces before parsing; the row number and
  // column name passed in go into any message.
  const std::vector<std::string_view> record = {" 1.5 ", " abc ",
                                                "\xC2\xA0"
                                                "2\t",
                                                ""};
  EXPECT_EQ(*parse_cell(record, 0, 2, "time"), 1.5);
  EXPECT_EQ(*parse_cell(record, 2, 2, "y"), 2);
  const struct {
    std::size_t index;
    const char* expected;
  } failures[] = {
      {1, "could not read trace: row 4: could not parse x value 'abc'"},
      {3, "could not read trace: row 4: could not parse x value ''"},
      {4, "could not read trace: row 4: missing the x column"},
  };
  // Index 4 lies past the four cells, so it gives a missing-column message instead of a parse
  // error.
  for (const auto& f : failures) {
    const auto cell = parse_cell(record, f.index, 4, "x");
    ASSERT_FALSE(cell);
    EXPECT_EQ(cell.error().message(), f.expected);
    EXPECT_EQ(cell.error().ingest()->row, 4u);
  }
}

TEST(ReadFailures, WithPathKeepsRowAndMessageAndPassesOtherKinds) {
  // with_path adds the path and keeps the row and message that record_failure set.
  const EngineError record = with_path(record_failure("oops", 7), "a.csv");
  EXPECT_EQ(record.message(), "could not read trace: row 7: oops");
  EXPECT_EQ(record.ingest()->row, 7u);
  EXPECT_EQ(record.ingest()->path, "a.csv");
  // A path already present is replaced.
  EXPECT_EQ(with_path(read_failure("m", "old"), "new").ingest()->path, "new");
  // Errors of other kinds pass through with their kind unchanged.
  const EngineError other = with_path(EngineError::empty_trace(), "a.csv");
  EXPECT_EQ(other.kind(), ErrorKind::EmptyTrace);
}

}  // namespace
}  // namespace tolvar
