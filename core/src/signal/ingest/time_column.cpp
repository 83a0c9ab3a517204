#include "signal/ingest/time_column.hpp"

#include <array>

#include "signal/ingest/read_failure.hpp"
#include "util/utf8_text.hpp"

namespace tolvar {

namespace {

constexpr std::array<std::string_view, 10> kTimeCandidates = {
    "time",    "timestamp", "t",       "time_s",       "time_sec",
    "time_ms", "time_ns",   "elapsed", "elapsed_time", "epoch"};

}  // namespace

std::optional<std::size_t> find_time_column(std::span<const std::string> names) {
  std::vector<std::string_view> trimmed;
  trimmed.reserve(names.size());
  for (const auto& name : names) trimmed.push_back(trim_unicode_space(name));
  // The candidates are ASCII without 'k', and the only non-ASCII character whose lower case is
  // ASCII is the Kelvin sign (to 'k'), so an ASCII comparison without regard to case is the
  // full Unicode comparison here.
  for (std::string_view candidate : kTimeCandidates)
    for (std::size_t i = 0; i < trimmed.size(); ++i)
      if (equals_ignoring_ascii_case(trimmed[i], candidate)) return i;
  return std::nullopt;
}

Result<Trace> columns_to_trace(std::vector<NamedColumn> columns, std::string_view path) {
  if (columns.empty()) return fail(read_failure("the file has no numeric columns", path));
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const auto& column : columns) names.push_back(column.first);
  const std::size_t time_index = find_time_column(names).value_or(0);
  std::vector<double> times = std::move(columns[time_index].second);
  columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(time_index));
  auto trace = build_trace_checked(std::move(times), std::move(columns));
  if (!trace) return fail(with_path(std::move(trace).error(), path));
  return trace;
}

Result<Trace> build_trace_checked(std::vector<double> times, std::vector<NamedColumn> columns) {
  auto trace = build_trace(std::move(times), std::move(columns));
  if (!trace)
    return fail(EngineError::trace_read(IngestError{std::nullopt, trace.error().message(), {}}));
  return trace;
}

}  // namespace tolvar
