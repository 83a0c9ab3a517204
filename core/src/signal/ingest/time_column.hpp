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

// Chooses the time column among names offered one at a time, in column order: the column whose
// name is the earliest candidate, the first of them on a tie. Keeps nothing per column.
class TimeColumnChoice {
 public:
  void offer(std::string_view name);
  std::optional<std::size_t> index() const { return index_; }

 private:
  std::size_t offered_ = 0;
  std::size_t rank_ = 0;  // of the chosen column's name among the candidates, once index_ is set
  std::optional<std::size_t> index_;
};

// The index of the time column among the names, by the order of the candidate names.
std::optional<std::size_t> find_time_column(std::span<const std::string> names);

// The time column (by name, else the first) becomes the times, the rest the signals.
Result<Trace> columns_to_trace(std::vector<NamedColumn> columns, std::string_view path);
// build_trace with its failure turned into a read failure (no row, no path).
Result<Trace> build_trace_checked(std::vector<double> times, std::vector<NamedColumn> columns);
// add_signal with its failure turned into a read failure in the same way, for a reader that adds
// its columns one at a time.
Status add_signal_checked(Trace& trace, std::string_view name, std::vector<double> values);

}  // namespace tolvar
