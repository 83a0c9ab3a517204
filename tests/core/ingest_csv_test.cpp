/*
 * read_delimited parses a delimited text trace. The header row names the columns, one column is
 * taken as time, and every other column becomes a numeric signal. Terminators, quoting, a byte
 * order mark and blank lines are handled on the way. Failures report a message and, where a record
 * is at fault, its row, with row 1 being the header. CsvRecordReader is the lower-level cursor
 * underneath. next_record starts a record, next_field reads its fields in turn, and skip_fields
 * discards and counts the rest. position reports the record index and line.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ingest_test_support.hpp"
#include "signal/ingest/csv.hpp"
#include "signal/ingest/csv_records.hpp"

namespace tolvar {
namespace {

using testing::content_of;
using testing::failure_row;
using testing::failure_text;
using testing::TraceContent;

// Times {0, 1} with a single signal x = {1, 2}. Many layouts below must parse to exactly this.
const TraceContent kTwoRows{{0, 1}, {{"x", {1, 2}}}};

// Blank lines and a leading byte order mark are skipped. The time column may sit anywhere; with no
// column named time, the first column serves. "Time " matches after trimming, but " x" keeps its
// space as a signal name. Spaces around a quoted number are tolerated. A repeated column name
// keeps the later column. An unclosed quote swallows the rest of the input into the header, which
// leaves no rows.
TEST(ReadDelimited, ReadsTracesAcrossTerminatorsQuotesAndLayouts) {
  const struct {
    const char* text;
    char delimiter;
    TraceContent expected;
  } cases[] = {
      {"time,x\n0,1\n1,2\n", ',', kTwoRows},
      {"time,x\r\n0,1\r\n1,2\r\n", ',', kTwoRows},
      {"time,x\r0,1\r1,2\r", ',', kTwoRows},
      {"time,x\n0,1\n1,2", ',', kTwoRows},
      {"\n\r\ntime,x\n\n0,1\r\n\r\n1,2\n\n", ',', kTwoRows},
      {"\xEF\xBB\xBFtime,x\n0,1\n1,2\n", ',', kTwoRows},
      {"x,time\n1,0\n2,1\n", ',', kTwoRows},
      {"time\tx\n0\t1\n1\t2\n", '\t', kTwoRows},
      {"\"time\",\"x\"\n\"0\",\"1\"\n1,\" 2 \"\n", ',', kTwoRows},
      {"a,b\n0,5\n1,6\n", ',', {{0, 1}, {{"b", {5, 6}}}}},
      {"time, x\n0,1\n", ',', {{0}, {{" x", {1}}}}},
      {"Time ,x\n0,1\n", ',', {{0}, {{"x", {1}}}}},
      {"time,x\n", ',', {{}, {{"x", {}}}}},
      {"time,x", ',', {{}, {{"x", {}}}}},
      {"time,x,x\n0,1,2\n", ',', {{0}, {{"x", {2}}}}},
      // Quoted fields keep delimiters, line breaks and doubled quotes; text after the closing
      // quote belongs to the field.
      {"time,\"a,b\",\"c\nd\",\"e\"\"f\"\n0,1,2,3\n",
       ',',
       {{0}, {{"a,b", {1}}, {"c\nd", {2}}, {"e\"f", {3}}}}},
      {"time,\"a\"b\"c\n0,1\n", ',', {{0}, {{"ab\"c", {1}}}}},
      {"time,x\"y\n0,1\n", ',', {{0}, {{"x\"y", {1}}}}},
      {"time,\"\"\n0,1\n", ',', {{0}, {{"", {1}}}}},
      {"time,\"open\n0,1\n", ',', {{}, {{"open\n0,1\n", {}}}}},
  };
  for (const auto& c : cases) {
    const auto trace = read_delimited(c.text, c.delimiter);
    ASSERT_TRUE(trace) << c.text << ": " << failure_text(trace);
    EXPECT_EQ(content_of(*trace), c.expected) << c.text;
  }
}

// Blank lines do not count as rows, but a line of spaces is a one-field record. So
// "time,x\n\n0,1\n\nbad,2" fails at row 3. The reader's own record index starts at 0 after the
// header, while line and byte come from the text. Errors that concern the whole trace, such as
// order or non-finite values, carry no row.
TEST(ReadDelimited, FailsWithRowNumberedMessages) {
  const struct {
    const char* text;
    const char* expected;
    std::optional<std::uint64_t> row;
  } cases[] = {
      {"", "could not read trace: the input has no columns", std::nullopt},
      {"\n\r\n\r", "could not read trace: the input has no columns", std::nullopt},
      {"time,x\n\n0,1\n\nbad,2\n", "could not read trace: row 3: could not parse time value 'bad'",
       3},
      {"x,time\n1,zz\n", "could not read trace: row 2: could not parse time value 'zz'", 2},
      {"time,x\n   \n0,1\n",
       "could not read trace: row 2: CSV error: record 1 (line: 2, byte: 7): found record with 1 "
       "fields, but the previous record has 2 fields",
       2},
      {"time,x\n0,1\n1\n",
       "could not read trace: row 3: CSV error: record 2 (line: 3, byte: 11): found record with 1 "
       "fields, but the previous record has 2 fields",
       3},
      {"time,x\r\n\r\n0,1\r\n1,2,3\r\n",
       "could not read trace: row 3: CSV error: record 2 (line: 4, byte: 15): found record with 3 "
       "fields, but the previous record has 2 fields",
       3},
      // Empty lines ahead of a refused record lie within it: its position is where reading it
      // began, right after the previous record.
      {"time,x\n0,1\n\n\n1\n",
       "could not read trace: row 3: CSV error: record 2 (line: 3, byte: 11): found record with 1 "
       "fields, but the previous record has 2 fields",
       3},
      {"time,x\r\n\r\n   \r\n",
       "could not read trace: row 2: CSV error: record 1 (line: 2, byte: 8): found record with 1 "
       "fields, but the previous record has 2 fields",
       2},
      {"time,\"a\nb\"\n0,1\n1,2,\n",
       "could not read trace: row 3: CSV error: record 2 (line: 4, byte: 15): found record with 3 "
       "fields, but the previous record has 2 fields",
       3},
      {"time,x\n0,\n", "could not read trace: row 2: could not parse x value ''", 2},
      {"time,x\n0,   \n", "could not read trace: row 2: could not parse x value ''", 2},
      {"time,x,y\n0,1,z\n", "could not read trace: row 2: could not parse y value 'z'", 2},
      {"time,x,x\n0,1,q\n", "could not read trace: row 2: could not parse x value 'q'", 2},
      // A record is counted before its cells are judged, and its time cell before the others;
      // the column is named as the header wrote it.
      {"time,x\n0,zz,1\n",
       "could not read trace: row 2: CSV error: record 1 (line: 2, byte: 7): found record with 3 "
       "fields, but the previous record has 2 fields",
       2},
      {"x,time\nzz,bad\n", "could not read trace: row 2: could not parse time value 'bad'", 2},
      {"time,\"a\"\"b\",c\n0,zz,1\n",
       "could not read trace: row 2: could not parse a\"b value 'zz'", 2},
      {"time,x\n1,0\n0,1\n",
       "could not read trace: trace times must strictly increase, but time 0 does not follow 1",
       std::nullopt},
      {"time,x\n0,nan\n", "could not read trace: a trace value was not finite: NaN", std::nullopt},
      {"time,x\n0,1e999\n", "could not read trace: a trace value was not finite: inf",
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto trace = read_delimited(c.text, ',');
    EXPECT_EQ(failure_text(trace), c.expected) << c.text;
    EXPECT_EQ(failure_row(trace), c.row) << c.text;
    // Text read from memory has no path, so failures never name one.
    EXPECT_EQ(testing::failure_path(trace), std::nullopt);
  }
}

// Each field "f<i>""" is unescaped to f<i>" in the reader's buffer. A field view is used before
// the next call, since the next field reuses the buffer.
TEST(CsvRecordReader, ReadsFieldsOneAtATimeAndSkipsWhatIsLeftOfARecord) {
  // Many escaped fields in one record, each unescaped in turn into the reader's buffer.
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text.append("\"f").append(std::to_string(i)).append("\"\"\"");
    text += i < 199 ? ',' : '\n';
  }
  text += "a,\"b\nc\",d\ne\n";
  CsvRecordReader reader(text, ',');
  std::string_view field;
  ASSERT_TRUE(reader.next_record());
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(reader.next_field(field));
    EXPECT_EQ(field, fmt::format("f{}\"", i));
  }
  EXPECT_FALSE(reader.next_field(field));
  ASSERT_TRUE(reader.next_record());
  ASSERT_TRUE(reader.next_field(field));
  EXPECT_EQ(field, "a");
  // The rest of the record, a quoted line break included, is skipped.
  ASSERT_TRUE(reader.next_record());
  ASSERT_TRUE(reader.next_field(field));
  EXPECT_EQ(field, "e");
  EXPECT_EQ(reader.position().index, 2u);
  EXPECT_EQ(reader.position().line, 4u);
  EXPECT_FALSE(reader.next_record());
}

TEST(CsvRecordReader, CountsTheFieldsLeftInARecord) {
  // A lone \r ends a record, so "a\rb,c,d" gives counts 1 and 3. The trailing comma in "a,b,"
  // makes a third, empty field. The blank line is skipped. The last record has no terminator and
  // still counts its 3 fields.
  const char* text = "a,b,\r\n\"x\ny\",z\na\rb,c,d\n\n,\"\"\"\",e";
  CsvRecordReader reader(text, ',');
  std::string_view field;
  std::vector<std::size_t> counts;
  while (reader.next_record()) counts.push_back(reader.skip_fields());
  EXPECT_EQ(counts, (std::vector<std::size_t>{3, 2, 1, 3, 3}));
  // Fields already read are not counted again.
  CsvRecordReader partly(text, ',');
  ASSERT_TRUE(partly.next_record());
  ASSERT_TRUE(partly.next_field(field));
  EXPECT_EQ(partly.skip_fields(), 2u);
  EXPECT_EQ(partly.skip_fields(), 0u);
  ASSERT_TRUE(partly.next_record());
  EXPECT_EQ(partly.position().line, 2u);
}

}  // namespace
}  // namespace tolvar
