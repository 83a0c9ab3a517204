/*
 * Picks a trace reader from the lower-cased extension of the path, and every failure becomes a
 * read failure that carries the path. Delimited text is read whole, checked as UTF-8 and then
 * parsed. MAT and SQLite files go to their own readers. Formats that are known but have no reader
 * get a specific refusal; anything else is an unrecognized extension.
 */
#include "signal/ingest/read_path.hpp"

#include <fmt/format.h>

#include "signal/ingest/csv.hpp"
#include "signal/ingest/mat.hpp"
#include "signal/ingest/read_failure.hpp"
#include "signal/ingest/sqlite.hpp"
#include "util/file_bytes.hpp"
#include "util/path_name.hpp"
#include "util/utf8_text.hpp"

namespace tolvar {

namespace {

Result<Trace> read_delimited_file(std::string_view path, char delimiter) {
  auto text = read_whole_file(path);
  if (!text) return fail(read_failure("could not open the file: " + text.error().text, path));
  if (!is_valid_utf8(*text))
    return fail(read_failure("could not open the file: the file is not valid UTF-8 text", path));
  auto trace = read_delimited(*text, delimiter);
  // read_delimited reports refused rows without a path (see record_failure), so the path is
  // attached here; other error kinds pass through unchanged.
  if (!trace) return fail(with_path(std::move(trace).error(), path));
  return trace;
}

}  // namespace

std::optional<std::string> file_extension(std::string_view path) {
  const std::optional<std::string_view> extension = path_extension(path);
  if (!extension || !is_valid_utf8(*extension)) return std::nullopt;
  return ascii_lowercase(*extension);
}

Result<Trace> read_trace_file(std::string_view path) {
  // A path with no usable extension becomes the empty string and ends at the
  // unrecognized-extension message quoting ''; since matching uses lower case, "DATA.CSV" is read
  // as CSV.
  const std::string extension = file_extension(path).value_or("");
  if (extension == "csv" || extension == "txt") return read_delimited_file(path, ',');
  if (extension == "tsv") return read_delimited_file(path, '\t');
  if (extension == "mat") return read_mat_file(path);
  if (extension == "db" || extension == "sqlite" || extension == "sqlite3")
    return read_sqlite_table(path);
  const char* refusal = nullptr;
  if (extension == "pq" || extension == "parquet")
    refusal = "Parquet files need the `parquet` feature enabled";
  else if (extension == "h5" || extension == "hdf5")
    refusal = "HDF5 files need the `hdf5` feature enabled";
  else if (extension == "ipc" || extension == "arrow" || extension == "feather")
    refusal = "Arrow IPC files need the `arrow` feature enabled";
  else if (extension == "mcap")
    refusal = "MCAP files need the `mcap` feature enabled";
  if (refusal) return fail(read_failure(refusal, path));
  return fail(read_failure(fmt::format("unrecognized file extension '{}'", extension), path));
}

}  // namespace tolvar
