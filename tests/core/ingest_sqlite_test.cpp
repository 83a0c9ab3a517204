/*
 * Builds SQLite databases from short SQL scripts through the sqlite3 C API and reads them back
 * with read_sqlite_table or read_trace_file. The cases pin down which table is read, which columns
 * become signals, the order of the column checks, the SQLite texts passed on in messages, and that
 * reading leaves a damaged file byte-for-byte unchanged.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ingest_test_support.hpp"
#include "signal/ingest/read_path.hpp"
#include "signal/ingest/sqlite.hpp"

namespace tolvar {
namespace {

using testing::content_of;
using testing::failure_path;
using testing::failure_text;
using testing::TraceContent;

// A database file made by running the SQL script.
std::string make_database(const std::string& name, const char* script) {
  // The old file is removed first so each script runs against a fresh database instead of adding
  // to one left by an earlier run.
  const std::string path = (testing::scratch_dir() / name).string();
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  // Failures here are non-fatal, so the path is still returned and the reader meets whatever the
  // script managed to create.
  EXPECT_EQ(sqlite3_exec(db, script, nullptr, nullptr, &error), SQLITE_OK) << error;
  sqlite3_free(error);
  sqlite3_close(db);
  return path;
}

TEST(ReadSqliteTable, ReadsTheFirstTableByNameAsATrace) {
  // Tables go in byte order of name: "Zeta" beats "alpha" since uppercase sorts first, and
  // sqlite_sequence, which sorts before "traces", is passed over. A column holding both 1 and
  // 'two' is dropped, and 2^53 + 1 reads back as 2^53.
  const struct {
    const char* script;
    TraceContent expected;
  } cases[] = {
      {"CREATE TABLE t(time REAL, x INTEGER, note TEXT);"
       "INSERT INTO t VALUES (0.5, 1, 'a'), (1.5, 9007199254740993, 'b');",
       {{0.5, 1.5}, {{"x", {1, 9007199254740992.0}}}}},
      {"CREATE TABLE b(time, x); INSERT INTO b VALUES (0, 1);"
       "CREATE TABLE a(time, y); INSERT INTO a VALUES (0, 2);",
       {{0}, {{"y", {2}}}}},
      {"CREATE TABLE alpha(time, x); INSERT INTO alpha VALUES (0, 1);"
       "CREATE TABLE Zeta(time, z); INSERT INTO Zeta VALUES (0, 3);",
       {{0}, {{"z", {3}}}}},
      {"CREATE TABLE \"we\"\"ird\"(x, t); INSERT INTO \"we\"\"ird\" VALUES (4, 0), (5, 1);",
       {{0, 1}, {{"x", {4, 5}}}}},
      // Storage classes decide, not declared types; a view is no table.
      {"CREATE VIEW a AS SELECT 1; CREATE TABLE b(time INTEGER, x INTEGER, y);"
       "INSERT INTO b VALUES (0, 1, 5), (1, 'two', 6.5);",
       {{0, 1}, {{"y", {5, 6.5}}}}},
      {"CREATE TABLE t(time); ", {{}, {}}},
      // SQLite's own sqlite_sequence is no data table.
      {"CREATE TABLE traces(id INTEGER PRIMARY KEY AUTOINCREMENT, time REAL, v REAL);"
       "INSERT INTO traces(time, v) VALUES (0, 10), (1, 11);",
       {{0, 1}, {{"id", {1, 2}}, {"v", {10, 11}}}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own file, ok0.db, ok1.db and so on.
    const auto trace = read_sqlite_table(make_database(fmt::format("ok{}.db", n++), c.script));
    ASSERT_TRUE(trace) << c.script << ": " << failure_text(trace);
    EXPECT_EQ(content_of(*trace), c.expected) << c.script;
  }
}

TEST(ReadSqliteTable, FailsWithTheTableChecksAndSqliteTexts) {
  // Null counts come before the time check: in the third case time is mixed, yet the all-null
  // label wins. Without a time name the first column, label, becomes time. A BLOB column does not
  // fail the read. ANALYZE leaves sqlite_stat1 after the drop, and it is not read as data.
  const struct {
    const char* script;
    const char* expected;
  } cases[] = {
      {"CREATE TABLE t(time, x, note); INSERT INTO t VALUES (0, 1, NULL), (1, 2, NULL);",
       "column 'note' has 2 null cell(s); a trace cannot carry a missing value"},
      {"CREATE TABLE t(time, x); INSERT INTO t VALUES (0, NULL);",
       "column 'x' has 1 null cell(s); a trace cannot carry a missing value"},
      {"CREATE TABLE t(time, label); INSERT INTO t VALUES (0, NULL), ('x', NULL);",
       "column 'label' has 2 null cell(s); a trace cannot carry a missing value"},
      {"CREATE TABLE t(time, label); INSERT INTO t VALUES (0, NULL), ('x', 'y');",
       "the time column 'time' is not numeric"},
      {"CREATE TABLE t(label, value); INSERT INTO t VALUES ('a', 1);",
       "the time column 'label' is not numeric"},
      {"CREATE TABLE t(time, x); INSERT INTO t VALUES (1, 0), (0, 1);",
       "trace times must strictly increase, but time 0 does not follow 1"},
      {"CREATE TABLE t(time, x BLOB); INSERT INTO t VALUES (0, x'00');", "ok"},
      {"", "no table to read: Query returned no rows"},
      {"CREATE TABLE t(x); CREATE INDEX i ON t(x); INSERT INTO t VALUES (1); ANALYZE;"
       "DROP TABLE t;",
       "no table to read: Query returned no rows"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = make_database(fmt::format("bad{}.db", n++), c.script);
    const auto trace = read_sqlite_table(path);
    const std::string expected =
        c.expected == std::string("ok") ? "ok" : std::string("could not read trace: ") + c.expected;
    EXPECT_EQ(failure_text(trace), expected) << c.script;
    // Only a failure carries a path to compare.
    if (!trace) {
      EXPECT_EQ(failure_path(trace), path);
    }
  }
}

TEST(ReadSqliteTable, RefusesFilesThatAreNoReadableDatabase) {
  // An empty file opens as a database with no tables.
  const auto empty = read_trace_file(testing::write_scratch_file("empty.db", ""));
  EXPECT_EQ(failure_text(empty), "could not read trace: no table to read: Query returned no rows");
  const auto text = read_trace_file(testing::write_scratch_file(
      "text.sqlite", "this is plain text and no database at all, padded to be long enough...."));
  EXPECT_EQ(failure_text(text), "could not read trace: no table to read: file is not a database");
  // The missing parent directory keeps SQLite from opening the file, and the message ends with the
  // path.
  const std::string missing = (testing::scratch_dir() / "missing" / "x.sqlite3").string();
  EXPECT_EQ(failure_text(read_sqlite_table(missing)),
            "could not read trace: could not open the database: unable to open database file: " +
                missing);
  EXPECT_EQ(failure_text(read_sqlite_table(std::string("a\0.db", 5))),
            "could not read trace: could not open the database: nul byte found in provided data "
            "at position: 1");
}

TEST(ReadSqliteTable, OpensReadOnlyAndSurvivesACorruptFile) {
  std::string script = "BEGIN; CREATE TABLE t(time, x);";
  // 2000 inserts in one transaction make the file large enough for the 8192-byte check below.
  for (int i = 0; i < 2000; ++i) script += fmt::format("INSERT INTO t VALUES ({}, {});", i, i);
  script += "COMMIT;";
  const std::string path = make_database("corrupt.db", script.c_str());
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(bytes.size(), 8192u);
  // Scribble over the second and later pages: b-tree pages of the table.
  for (std::size_t i = 4096 + 8; i < bytes.size(); i += 7) bytes[i] = static_cast<char>(0xA5);
  const std::string corrupt = testing::write_scratch_file("corrupt2.db", bytes);
  const auto trace = read_sqlite_table(corrupt);
  // The read must fail as a TraceRead error, and the file must still hold exactly the bytes
  // written, so nothing was written back.
  ASSERT_FALSE(trace);
  EXPECT_EQ(trace.error().kind(), ErrorKind::TraceRead);
  std::string after;
  {
    std::ifstream in(corrupt, std::ios::binary);
    after.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(after, bytes);
}

TEST(ReadSqliteTable, ReadsADatabaseWrittenByPythonsSqlite3) {
  // tests/data/make_fixtures.py: an AUTOINCREMENT table, so sqlite_sequence exists.
  const auto trace = read_trace_file(testing::test_data("python_sqlite3.db"));
  ASSERT_TRUE(trace) << failure_text(trace);
  EXPECT_EQ(content_of(*trace),
            (TraceContent{{0, 0.5, 1}, {{"id", {1, 2, 3}}, {"speed", {3, 4.5, 6}}}}));
}

}  // namespace
}  // namespace tolvar
