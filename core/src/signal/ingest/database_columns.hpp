#pragma once
// A table as read from a database, its checks, and the numeric columns it keeps.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "signal/trace.hpp"
#include "util/result.hpp"

namespace tolvar {

// Per column its values (NULL read as NaN; text and blob cells store nothing), whether every
// cell so far was numeric or NULL, and its count of NULL cells.
struct DatabaseColumn {
  std::string name;
  std::vector<double> values;
  bool numeric = true;
  std::uint64_t null_count = 0;
};

Status check_table_columns(std::span<const DatabaseColumn> table, std::string_view path);
// The numeric columns, in table order; the others are dropped.
std::vector<NamedColumn> keep_numeric_columns(std::vector<DatabaseColumn> table);

}  // namespace tolvar
