/*
 * Checks a table read from a database before it becomes a trace, then keeps its numeric columns:
 * check_table_columns rejects any numeric column with NULL cells and a time column that is not
 * numeric, and keep_numeric_columns moves the numeric columns out.
 */
#include "signal/ingest/database_columns.hpp"

#include <fmt/format.h>

#include "signal/ingest/read_failure.hpp"
#include "signal/ingest/time_column.hpp"

namespace tolvar {

Status check_table_columns(std::span<const DatabaseColumn> table, std::string_view path) {
  for (const auto& column : table)
    if (column.numeric && column.null_count > 0)
      return fail(read_failure(
          fmt::format("column '{}' has {} null cell(s); a trace cannot carry a missing value",
                      column.name, column.null_count),
          path));
  if (table.empty()) return {};
  std::vector<std::string> names;
  names.reserve(table.size());
  for (const auto& column : table) names.push_back(column.name);
  // When find_time_column finds no time column, the first column serves as time; non-numeric
  // columns still count in the indexes it returns.
  const DatabaseColumn& time = table[find_time_column(names).value_or(0)];
  if (!time.numeric)
    return fail(read_failure(fmt::format("the time column '{}' is not numeric", time.name), path));
  return {};
}

std::vector<NamedColumn> keep_numeric_columns(std::vector<DatabaseColumn> table) {
  std::vector<NamedColumn> kept;
  for (auto& column : table)
    if (column.numeric) kept.emplace_back(std::move(column.name), std::move(column.values));
  return kept;
}

}  // namespace tolvar
