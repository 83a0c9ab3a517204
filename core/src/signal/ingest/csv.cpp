#include "signal/ingest/csv.hpp"

#include <fmt/format.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "signal/ingest/cell_number.hpp"
#include "signal/ingest/csv_records.hpp"
#include "signal/ingest/read_failure.hpp"
#include "signal/ingest/time_column.hpp"
#include "util/utf8_text.hpp"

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

// The header's names are not kept: a header of millions of short names would cost far more as
// strings than as text. They are read again from the text where they are needed.
class Header {
 public:
  Header(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

  // Reads the header record: false when the text holds no record at all.
  bool read() {
    CsvRecordReader reader(text_, delimiter_);
    if (!reader.next_record()) return false;
    TimeColumnChoice choice;
    for (std::string_view name; reader.next_field(name); ++columns_) choice.offer(name);
    time_index_ = choice.index().value_or(0);
    return true;
  }

  std::size_t columns() const { return columns_; }
  std::size_t time_index() const { return time_index_; }
  // A column's place among the signals, which are the columns other than the time column.
  std::size_t signal_of(std::size_t column) const {
    return column < time_index_ ? column : column - 1;
  }

  // Calls `visit(name, signal)` for every signal column in order.
  template <class Visit>
  Status each_signal(Visit visit) const {
    CsvRecordReader reader(text_, delimiter_);
    reader.next_record();
    std::size_t column = 0;
    for (std::string_view name; reader.next_field(name); ++column)
      if (column != time_index_) TRY_STATUS(visit(name, signal_of(column)));
    return {};
  }

  std::string name(std::size_t column) const {
    CsvRecordReader reader(text_, delimiter_);
    reader.next_record();
    std::string_view name;
    for (std::size_t i = 0; i <= column; ++i) reader.next_field(name);
    return std::string(name);
  }

 private:
  std::string_view text_;
  char delimiter_;
  std::size_t columns_ = 0;
  std::size_t time_index_ = 0;
};

// Why a cell is not a number: parse_cell's message, naming the cell's column.
[[gnu::cold]] EngineError cell_failure(std::string_view field, std::uint64_t row,
                                       std::string_view column) {
  return parse_cell(std::span(&field, 1), 0, row, column).error();
}

// Reads one data record onto the times and the signals' values. A record of another width is
// refused whatever its cells hold, so its fields are all counted before a cell's failure is
// reported; among the cells, the time cell's failure comes first, then the first signal's.
Status read_record(CsvRecordReader& reader, std::uint64_t row, const Header& header,
                   std::vector<double>& times, std::vector<std::vector<double>>& signals) {
  std::optional<EngineError> failure;
  bool time_failed = false;
  std::size_t column = 0;
  for (std::string_view field; reader.next_field(field); ++column) {
    if (column >= header.columns() || time_failed) continue;
    const bool time = column == header.time_index();
    if (failure && !time) continue;
    if (const auto number = parse_number(trim_unicode_space(field))) {
      (time ? times : signals[header.signal_of(column)]).push_back(*number);
    } else if (time) {
      failure = cell_failure(field, row, "time");
      time_failed = true;
    } else {
      failure = cell_failure(field, row, header.name(column));
    }
  }
  if (column != header.columns())
    return fail(unequal_record(reader.position(), column, header.columns(), row));
  if (failure) return fail(std::move(*failure));
  return {};
}

// The data records of the header's width ahead of the first of another width, which stops the
// read: as many values as each column will hold. Given that size at once, the columns take what
// they hold and no more, where growing as they fill would leave up to half of them unused and copy
// them on every growth. The extra pass over the text costs less than those copies did.
std::uint64_t full_records(std::string_view text, char delimiter, std::size_t columns) {
  CsvRecordReader reader(text, delimiter);
  reader.next_record();  // the header
  std::uint64_t records = 0;
  while (reader.next_record() && reader.skip_fields() == columns) ++records;
  return records;
}

}  // namespace

Result<Trace> read_delimited(std::string_view text, char delimiter) {
  Header header(text, delimiter);
  if (!header.read())
    return fail(EngineError::trace_read(IngestError{std::nullopt, "the input has no columns", {}}));

  CsvRecordReader reader(text, delimiter);
  reader.next_record();  // the header
  const std::uint64_t records = full_records(text, delimiter, header.columns());
  std::vector<double> times;
  times.reserve(records);
  std::vector<std::vector<double>> signals;
  for (std::uint64_t row = 2; reader.next_record(); ++row) {
    if (row == 2) {  // one vector per signal, made with the first record: a header needs none
      signals.resize(header.columns() - 1);
      for (auto& values : signals) values.reserve(records);
    }
    TRY_STATUS(read_record(reader, row, header, times, signals));
  }

  Trace trace = TRY(build_trace_checked(std::move(times), {}));
  TRY_STATUS(header.each_signal([&](std::string_view name, std::size_t signal) {
    return add_signal_checked(trace, name,
                              signals.empty() ? std::vector<double>{} : std::move(signals[signal]));
  }));
  return trace;
}

}  // namespace tolvar
