#pragma once
// What every trace reader shares: its failures, the choice of the time column, the checks of a
// database table, and turning named columns into a validated trace.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "signal/trace.hpp"
#include "util/result.hpp"

namespace tolvar {

// Read failures. The path is kept as text (invalid UTF-8 replaced); it is never shown.
EngineError read_failure(std::string message, std::string_view path);
// A record the delimited reader refused: "row {row}: {text}", no path yet.
EngineError record_failure(std::string_view text, std::uint64_t row);
// Sets the path of a read failure (keeping its row and message); other errors pass unchanged.
EngineError with_path(EngineError error, std::string_view path);

// The index of the time column among the names, by the order of the candidate names.
std::optional<std::size_t> find_time_column(std::span<const std::string> names);

// A table as read from a database: per column its values (NULL read as NaN; text and blob cells
// store nothing), whether every cell so far was numeric or NULL, and its count of NULL cells.
struct DatabaseColumn {
  std::string name;
  std::vector<double> values;
  bool numeric = true;
  std::uint64_t null_count = 0;
};

Status check_table_columns(std::span<const DatabaseColumn> table, std::string_view path);
// The numeric columns, in table order; the others are dropped.
std::vector<NamedColumn> keep_numeric_columns(std::vector<DatabaseColumn> table);

// The time column (by name, else the first) becomes the times, the rest the signals.
Result<Trace> columns_to_trace(std::vector<NamedColumn> columns, std::string_view path);
// build_trace with its failure turned into a read failure (no row, no path).
Result<Trace> build_trace_checked(std::vector<double> times, std::vector<NamedColumn> columns);

// Field `index` of a record of delimited text as a number; `row` and `column` name the cell in
// messages. NaN and infinities are returned as read.
Result<double> parse_cell(std::span<const std::string_view> fields, std::size_t index,
                          std::uint64_t row, std::string_view column);

// The number grammar of cells: sign, then inf/infinity/nan (any case) or a decimal mantissa
// with an optional exponent; no blanks. Overflow gives an infinity, underflow zero.
std::optional<double> parse_number(std::string_view text);

}  // namespace tolvar
