/*
 * Reads a MAT-file as a trace: its first bytes are read to turn away a version 7.3 file, then the
 * whole file is decoded and each decoded array becomes a named column for columns_to_trace.
 */
#include "signal/ingest/mat.hpp"

#include <span>

#include "signal/ingest/mat_decode.hpp"
#include "signal/ingest/read_failure.hpp"
#include "signal/ingest/time_column.hpp"
#include "util/file_bytes.hpp"

namespace tolvar {

namespace {

// The length of the MAT-file header text, enough to find the version name in it.
constexpr std::size_t kHeaderTextBytes = 128;

}  // namespace

Result<Trace> read_mat_file(std::string_view path) {
  const auto cannot_open = [&](const std::string& text) {
    return fail(read_failure("could not open the file: " + text, path));
  };
  // Version 7.3 files are HDF5 containers; their header text names the version.
  const auto start = read_file_start(path, kHeaderTextBytes);
  if (!start) return cannot_open(start.error());
  if (start->find("MATLAB 7.3") != std::string::npos)
    return fail(read_failure("HDF5 files need the `hdf5` feature enabled", path));

  const auto bytes = read_whole_file(path);
  // A file that opened but could not be read whole goes on to the decode failure message as an I/O
  // failure, not as one that could not be opened.
  if (!bytes && !bytes.error().opened) return cannot_open(bytes.error().text);
  auto arrays = bytes ? decode_mat(std::span(reinterpret_cast<const unsigned char*>(bytes->data()),
                                             bytes->size()))
                      : std::unexpected(MatFailure::Io);
  if (!arrays)
    return fail(read_failure(
        std::string("not a readable MATLAB v5 .mat file: ") + mat_failure_text(arrays.error()),
        path));

  std::vector<NamedColumn> columns;
  columns.reserve(arrays->size());
  for (auto& array : *arrays) columns.emplace_back(std::move(array.name), std::move(array.values));
  return columns_to_trace(std::move(columns), path);
}

}  // namespace tolvar
