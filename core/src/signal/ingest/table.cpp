/*
 * Holds what the trace readers share: the read-failure builders, choosing the time column by
 * candidate name, checking and filtering a database table, turning named columns into a trace, and
 * parsing delimited cells. A database reader calls check_table_columns, then keep_numeric_columns,
 * then columns_to_trace, which picks the time column again among the kept columns.
 */
#include "signal/ingest/table.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <limits>

#include "util/utf8_text.hpp"

namespace tolvar {

EngineError read_failure(std::string message, std::string_view path) {
  return EngineError::trace_read(IngestError{std::nullopt, std::move(message), utf8_lossy(path)});
}

EngineError record_failure(std::string_view text, std::uint64_t row) {
  return EngineError::trace_read(IngestError{row, fmt::format("row {}: {}", row, text), {}});
}

EngineError with_path(EngineError error, std::string_view path) {
  const IngestError* ingest = error.ingest();
  if (error.kind() != ErrorKind::TraceRead || !ingest) return error;
  return EngineError::trace_read(IngestError{ingest->row, ingest->message, utf8_lossy(path)});
}

namespace {

// The order of the candidates is their priority: a column named 'time' beats one named 't'
// wherever each one stands.
constexpr std::array<std::string_view, 10> kTimeCandidates = {
    "time",    "timestamp", "t",       "time_s",       "time_sec",
    "time_ms", "time_ns",   "elapsed", "elapsed_time", "epoch"};

// Whether the text lower-cases, ASCII letters only, to `lower`.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

// The candidates form the outer loop, so the earliest candidate wins, and among columns with the
// same candidate name the leftmost wins; for ["t", "Time"] the result is 1.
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

Status check_table_columns(std::span<const DatabaseColumn> table, std::string_view path) {
  // A NULL is only refused in a column that stays numeric; a text column with NULLs is dropped
  // later anyway.
  for (const auto& column : table)
    if (column.numeric && column.null_count > 0)
      return fail(read_failure(
          fmt::format("column '{}' has {} null cell(s); a trace cannot carry a missing value",
                      column.name, column.null_count),
          path));
  // An empty table passes here and fails later in columns_to_trace with "no numeric columns".
  if (table.empty()) return {};
  std::vector<std::string> names;
  names.reserve(table.size());
  for (const auto& column : table) names.push_back(column.name);
  // With no candidate name, the first column is the time column. After this check passes,
  // columns_to_trace picks the same column among the numeric ones. A named time column is numeric
  // and keeps its priority. Without one, the first column is numeric and becomes the first kept
  // column.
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

Result<Trace> columns_to_trace(std::vector<NamedColumn> columns, std::string_view path) {
  if (columns.empty()) return fail(read_failure("the file has no numeric columns", path));
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const auto& column : columns) names.push_back(column.first);
  const std::size_t time_index = find_time_column(names).value_or(0);
  // The times are moved out before the erase, which shifts the later signals down by one, so the
  // signals keep their table order.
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

namespace {

// The value of a decimal text that from_chars found out of range: an infinity when its
// magnitude is above the largest double, zero when below the smallest subnormal.
double out_of_range_value(std::string_view digits, bool negative) {
  // Order of magnitude of the mantissa from its first nonzero digit, then the exponent added
  // with saturation (its digits may be many).
  std::int64_t magnitude = 0;
  bool seen_point = false, seen_nonzero = false;
  std::size_t i = 0;
  for (; i < digits.size() && digits[i] != 'e' && digits[i] != 'E'; ++i) {
    const char c = digits[i];
    if (c == '.') {
      seen_point = true;
    } else if (!seen_nonzero && c != '0') {
      seen_nonzero = true;
    } else if (seen_nonzero && !seen_point) {
      ++magnitude;
    } else if (!seen_nonzero && seen_point) {
      --magnitude;
    }
  }
  std::int64_t exponent = 0;
  if (i < digits.size()) {
    bool exponent_negative = false;
    ++i;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-'))
      exponent_negative = digits[i++] == '-';
    for (; i < digits.size(); ++i)
      exponent = std::min<std::int64_t>(exponent * 10 + (digits[i] - '0'), 1'000'000'000);
    if (exponent_negative) exponent = -exponent;
  }
  // For "123.4e308" the mantissa has order 2 and the exponent is 308, so the sum 310 is positive
  // and the value is infinite; for "0.001e-400" the order is -2, and the sum -402 gives zero.
  const double value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -value : value;
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
  bool negative = false;
  // One leading sign is removed by hand because from_chars does not accept '+'. A second sign then
  // fails the first-character test below.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const char first = text[0];
  // A text that does not start with a digit or '.' can only be one of the three words, so forms
  // such as 'nan(1)' are refused.
  if (!((first >= '0' && first <= '9') || first == '.')) {
    double value;
    if (equals_ignoring_ascii_case(text, "inf") || equals_ignoring_ascii_case(text, "infinity"))
      value = std::numeric_limits<double>::infinity();
    else if (equals_ignoring_ascii_case(text, "nan"))
      value = std::numeric_limits<double>::quiet_NaN();
    else
      return std::nullopt;
    return negative ? -value : value;
  }
  double value;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // Trailing characters are refused before the range error is looked at, so '1e999x' is not read
  // as infinity.
  if (ptr != end) return std::nullopt;
  // On a range error from_chars leaves value unmodified, so the size is rebuilt from the text.
  // That text no longer has its sign, which is why the flag is passed.
  if (ec == std::errc::result_out_of_range) return out_of_range_value(text, negative);
  if (ec != std::errc()) return std::nullopt;
  return negative ? -value : value;
}

Result<double> parse_cell(std::span<const std::string_view> fields, std::size_t index,
                          std::uint64_t row, std::string_view column) {
  if (index >= fields.size())
    return fail(EngineError::trace_read(
        IngestError{row, fmt::format("row {}: missing the {} column", row, column), {}}));
  // The message quotes the trimmed text; an empty or blank cell fails to parse.
  const std::string_view text = trim_unicode_space(fields[index]);
  if (auto number = parse_number(text)) return *number;
  return fail(EngineError::trace_read(IngestError{
      row, fmt::format("row {}: could not parse {} value '{}'", row, column, text), {}}));
}

}  // namespace tolvar
