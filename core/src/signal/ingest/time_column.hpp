#pragma once
// Choosing the time column among a table's named columns, and turning the columns into a
// validated trace: the time column becomes the times, the rest the signals.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "signal/trace.hpp"
#include "util/result.hpp"

namespace tolvar {

// The index of the time column among the names, by the order of the candidate names.
std::optional<std::size_t> find_time_column(std::span<const std::string> names);

// The time column (by name, else the first) becomes the times, the rest the signals.
Result<Trace> columns_to_trace(std::vector<NamedColumn> columns, std::string_view path);
// build_trace with its failure turned into a read failure (no row, no path).
Result<Trace> build_trace_checked(std::vector<double> times, std::vector<NamedColumn> columns);

}  // namespace tolvar
