#include "signal/ingest/time_column.hpp"

#include <array>

#include "signal/ingest/read_failure.hpp"
#include "util/utf8_text.hpp"

namespace tolvar {

namespace {

constexpr std::array<std::string_view, 10> kTimeCandidates = {
    "time",    "timestamp", "t",       "time_s",       "time_sec",
    "time_ms", "time_ns",   "elapsed", "elapsed_time", "epoch"};

// A trace check's failure as a read failure: its displayed text, no row, no path.
EngineError read_failure_of(const EngineError& error) {
  return EngineError::trace_read(IngestError{std::nullopt, error.message(), {}});
}

}  // namespace

void TimeColumnChoice::offer(std::string_view name) {
  const std::string_view trimmed = trim_unicode_space(name);
  // The candidates are ASCII without 'k', and the only non-ASCII character whose lower case is
  // ASCII is the Kelvin sign (to 'k'), so an ASCII comparison without regard to case is the
  // full Unicode comparison here.
  const std::size_t ranks = index_ ? rank_ : kTimeCandidates.size();
  for (std::size_t rank = 0; rank < ranks; ++rank) {
    if (equals_ignoring_ascii_case(trimmed, kTimeCandidates[rank])) {
      rank_ = rank;
      index_ = offered_;
      break;
    }
  }
  ++offered_;
}

std::optional<std::size_t> find_time_column(std::span<const std::string> names) {
  TimeColumnChoice choice;
  for (const auto& name : names) choice.offer(name);
  return choice.index();
}

Result<Trace> columns_to_trace(std::vector<NamedColumn> columns, std::string_view path) {
  if (columns.empty()) return fail(read_failure("the file has no numeric columns", path));
  TimeColumnChoice choice;  // not a copy of every name
  for (const auto& column : columns) choice.offer(column.first);
  const std::size_t time_index = choice.index().value_or(0);
  std::vector<double> times = std::move(columns[time_index].second);
  columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(time_index));
  auto trace = build_trace_checked(std::move(times), std::move(columns));
  if (!trace) return fail(with_path(std::move(trace).error(), path));
  return trace;
}

Result<Trace> build_trace_checked(std::vector<double> times, std::vector<NamedColumn> columns) {
  auto trace = build_trace(std::move(times), std::move(columns));
  if (!trace) return fail(read_failure_of(trace.error()));
  return trace;
}

Status add_signal_checked(Trace& trace, std::string_view name, std::vector<double> values) {
  auto added = add_signal(trace, name, std::move(values));
  if (!added) return fail(read_failure_of(added.error()));
  return {};
}

}  // namespace tolvar
