/*
 * Reads the first user table of a SQLite file into a trace. The file is opened read-only with
 * hardened settings and the first table name is looked up. A SELECT * then sorts every cell by
 * storage class into DatabaseColumn values, the shared table checks run, and the numeric columns
 * become the trace. Connection and Statement release their handles at scope exit, and each
 * statement lives in the function that uses it, so all statements are finalized before
 * read_sqlite_table's connection closes.
 */
#include "signal/ingest/sqlite.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <limits>

#include "signal/ingest/database_columns.hpp"
#include "signal/ingest/read_failure.hpp"
#include "signal/ingest/time_column.hpp"
#include "util/file_bytes.hpp"
#include "util/outcome.hpp"
#include "util/utf8_text.hpp"

namespace tolvar {

namespace {

#ifndef SQLITE_OPEN_EXRESCODE
constexpr int SQLITE_OPEN_EXRESCODE = 0x02000000;
#endif

// The first table by name, leaving out SQLite's own tables ("sqlite_sequence" and the like):
// they hold no data, and one of them sorts before any user table whose name is lower case.
constexpr std::string_view kFirstTableQuery =
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
    "ESCAPE '\\' ORDER BY name LIMIT 1";

// While another connection holds a lock, a step keeps retrying for up to this many milliseconds
// before it fails with a busy error.
constexpr int kBusyTimeoutMs = 5000;

// Owns a database handle and closes it on destruction. Because it cannot be copied, the handle is
// closed exactly once. SQLite usually sets the handle even when opening fails, and that handle is
// closed too.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { sqlite3_close(db); }
  sqlite3* db = nullptr;
};

class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt); }
  sqlite3_stmt* stmt = nullptr;
};

// A null handle only comes from SQLite failing to allocate one, which is why the text reads out of
// memory.
std::string error_text(sqlite3* db) {
  const char* text = db ? sqlite3_errmsg(db) : nullptr;
  return text ? std::string(text) : std::string("out of memory");
}

// Opens read-only, then turns on the defensive settings: nothing in a crafted schema (triggers,
// views, generated columns, virtual tables) may call functions that are not harmless.
Status open_database(Connection& connection, std::string_view path) {
  auto c_path = path_string(path);
  if (!c_path) return fail(read_failure("could not open the database: " + c_path.error(), path));
  int flags = SQLITE_OPEN_READONLY;
  // Libraries older than this cannot take SQLITE_OPEN_EXRESCODE as an open flag, so extended
  // result codes are switched on after a successful open instead; in both cases rc may be an
  // extended code.
  const bool extended_by_flag = sqlite3_libversion_number() >= 3037000;
  if (extended_by_flag) flags |= SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(c_path->c_str(), &connection.db, flags, nullptr);
  if (rc == SQLITE_OK && !extended_by_flag) sqlite3_extended_result_codes(connection.db, 1);
  if (rc == SQLITE_OK) {
    sqlite3_db_config(connection.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(connection.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(connection.db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    rc = sqlite3_busy_timeout(connection.db, kBusyTimeoutMs);
  }
  if (rc == SQLITE_OK) return {};
  std::string message = error_text(connection.db);
  // An extended code keeps its primary code in the low byte, so the mask catches every CANTOPEN
  // variant; only for these is the path appended to SQLite's text.
  if ((rc & 0xFF) == SQLITE_CANTOPEN) message += ": " + utf8_lossy(path);
  return fail(read_failure("could not open the database: " + message, path));
}

// Prepares a statement without parameters; a failure is its text.
Outcome<void, std::string> prepare(sqlite3* db, std::string_view sql, Statement& statement) {
  // Only the first statement in the text is compiled, because no tail is requested. Text with no
  // statement, such as a comment alone, gives a null statement and no error, which the next check
  // catches.
  if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), 0, &statement.stmt,
                         nullptr) != SQLITE_OK)
    return error_text(db);
  if (!statement.stmt) return std::string("not an SQL statement");
  if (sqlite3_bind_parameter_count(statement.stmt) != 0)
    return std::string("the statement has parameters");
  return {};
}

Result<std::string> first_table_name(sqlite3* db, std::string_view path) {
  Statement query;
  const auto no_table = [&](std::string text) {
    return fail(read_failure("no table to read: " + text, path));
  };
  // The query's ESCAPE clause makes its '_' literal. Unescaped, '_' matches any character, so a
  // user table named like 'sqliteXdata' would also be left out.
  if (auto prepared = prepare(db, kFirstTableQuery, query); !prepared)
    return no_table(std::move(prepared.error()));
  const int rc = sqlite3_step(query.stmt);
  if (rc == SQLITE_DONE) return no_table("Query returned no rows");
  if (rc != SQLITE_ROW) return no_table(error_text(db));
  if (sqlite3_column_type(query.stmt, 0) != SQLITE_TEXT)
    return no_table("the table name is not text");
  const auto* text = sqlite3_column_text(query.stmt, 0);
  const int size = sqlite3_column_bytes(query.stmt, 0);
  if (!text) return no_table("out of memory");
  std::string name(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
  if (!is_valid_utf8(name)) return no_table("the table name is not valid UTF-8");
  return name;
}

// Wraps the name in double quotes and doubles each quote inside it, so any table name stays one
// identifier: a"b becomes "a""b".
std::string quoted_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Column names and every cell, by storage class.
Result<std::vector<DatabaseColumn>> read_table(sqlite3* db, const std::string& table,
                                               std::string_view path) {
  Statement select;
  auto prepared = prepare(db, "SELECT * FROM " + quoted_identifier(table), select);
  if (!prepared)
    return fail(read_failure(
        fmt::format("could not read table '{}': {}", table, prepared.error()), path));
  const int count = sqlite3_column_count(select.stmt);
  std::vector<DatabaseColumn> columns(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(select.stmt, i);
    if (!name) return fail(read_failure("out of memory", path));
    if (!is_valid_utf8(name))
      return fail(read_failure(fmt::format("the name of column {} is not valid UTF-8", i), path));
    columns[static_cast<std::size_t>(i)].name = name;
  }
  for (;;) {
    const int rc = sqlite3_step(select.stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return fail(read_failure(error_text(db), path));
    for (int i = 0; i < count; ++i) {
      DatabaseColumn& column = columns[static_cast<std::size_t>(i)];
      // SQLite types each cell rather than each column, so one column can mix classes. A single
      // text or blob cell marks the column non-numeric for good; its numeric cells are still
      // stored, but the column is dropped later. Integers are stored as the nearest double.
      switch (sqlite3_column_type(select.stmt, i)) {
        case SQLITE_NULL:
          column.values.push_back(std::numeric_limits<double>::quiet_NaN());
          ++column.null_count;
          break;
        case SQLITE_INTEGER:
          column.values.push_back(static_cast<double>(sqlite3_column_int64(select.stmt, i)));
          break;
        case SQLITE_FLOAT:
          column.values.push_back(sqlite3_column_double(select.stmt, i));
          break;
        default:
          column.numeric = false;
          break;
      }
    }
  }
  return columns;
}

}  // namespace

Result<Trace> read_sqlite_table(std::string_view path) {
  Connection connection;
  TRY_STATUS(open_database(connection, path));
  const std::string table = TRY(first_table_name(connection.db, path));
  std::vector<DatabaseColumn> columns = TRY(read_table(connection.db, table, path));
  // The checks run on all columns before the non-numeric ones are dropped, so a NULL in a numeric
  // column, or a non-numeric time column, is refused rather than silently lost.
  TRY_STATUS(check_table_columns(columns, path));
  return columns_to_trace(keep_numeric_columns(std::move(columns)), path);
}

}  // namespace tolvar
