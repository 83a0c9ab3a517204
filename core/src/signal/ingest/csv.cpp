#include "signal/ingest/csv.hpp"

#include <fmt/format.h>

#include "signal/ingest/csv_records.hpp"
#include "signal/ingest/cell_number.hpp"
#include "signal/ingest/read_failure.hpp"
#include "signal/ingest/time_column.hpp"

namespace tolvar {

namespace {

EngineError unequal_record(const RecordPosition& at, std::size_t fields, std::size_t expected,
                           std::uint64_t row) {
  return record_failure(
      fmt::format("CSV error: record {} (line: {}, byte: {}): found record with {} fields, but the "
                  "previous record has {} fields",
                  at.index, at.line, at.byte, fields, expected),
      row);
}

struct SignalColumn {
  std::size_t index;
  std::string name;
  std::vector<double> values;
};

}  // namespace

Result<Trace> read_delimited(std::string_view text, char delimiter) {
  CsvRecordReader reader(text, delimiter);
  if (!reader.next())
    return fail(EngineError::trace_read(IngestError{std::nullopt, "the input has no columns", {}}));
  const std::vector<std::string> names(reader.fields().begin(), reader.fields().end());
  const std::size_t time_index = find_time_column(names).value_or(0);
  std::vector<SignalColumn> signals;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (i != time_index) signals.push_back(SignalColumn{i, names[i], {}});

  std::vector<double> times;
  for (std::uint64_t row = 2; reader.next(); ++row) {
    const auto fields = reader.fields();
    if (fields.size() != names.size())
      return fail(unequal_record(reader.position(), fields.size(), names.size(), row));
    times.push_back(TRY(parse_cell(fields, time_index, row, "time")));
    for (auto& signal : signals)
      signal.values.push_back(TRY(parse_cell(fields, signal.index, row, signal.name)));
  }

  std::vector<NamedColumn> columns;
  columns.reserve(signals.size());
  for (auto& signal : signals)
    columns.emplace_back(std::move(signal.name), std::move(signal.values));
  return build_trace_checked(std::move(times), std::move(columns));
}

}  // namespace tolvar
