/*
 * Checks how a trace file is recognised by name and read. file_extension takes the lower-cased
 * text after the last dot of the final path component; read_trace_file refuses unknown or disabled
 * formats from that alone and reads delimited text by comma or tab. Failures are checked for their
 * exact message, the path they carry and, for cell errors, the row.
 */
#include <gtest/gtest.h>

#include "ingest_test_support.hpp"
#include "signal/ingest/read_path.hpp"

namespace tolvar {
namespace {

using testing::content_of;
using testing::failure_path;
using testing::failure_row;
using testing::failure_text;
using testing::TraceContent;
using testing::write_scratch_file;

TEST(FileExtension, TakesTheTextAfterTheLastDotOfTheFileName) {
  // Trailing slashes and "." components are passed over; a name that only starts with a dot has no
  // extension; a final dot gives ""; an invalid byte gives none; in the last case C and V are
  // lowered while the non-ASCII bytes stay as they are.
  const struct {
    const char* path;
    std::optional<std::string> extension;
  } cases[] = {
      {"data.csv", "csv"},
      {"dir/a.b.CSV", "csv"},
      {"data.Tsv", "tsv"},
      {"notes", std::nullopt},
      {".csv", std::nullopt},
      {"data.", ""},
      {"..csv", "csv"},
      {"dir.d/notes", std::nullopt},
      {"dir/x.mat/", "mat"},
      {"dir/x.mat/.", "mat"},
      {"dir/x.mat//./", "mat"},
      {"a.csv/..", std::nullopt},
      {"..", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"x.\xFF", std::nullopt},
      {"x.C\xC3\x89V", "c\xC3\x89v"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_extension(c.path), c.extension) << c.path;
}

TEST(ReadTraceFile, RefusesByNameAloneWithoutOpeningTheFile) {
  const struct {
    const char* path;
    const char* message;
  } cases[] = {
      {"notes", "unrecognized file extension ''"},
      {".csv", "unrecognized file extension ''"},
      {"data.", "unrecognized file extension ''"},
      {"data.json", "unrecognized file extension 'json'"},
      {"DATA.JSON", "unrecognized file extension 'json'"},
      {"run.parquet", "Parquet files need the `parquet` feature enabled"},
      {"run.PQ", "Parquet files need the `parquet` feature enabled"},
      {"run.h5", "HDF5 files need the `hdf5` feature enabled"},
      {"run.hdf5", "HDF5 files need the `hdf5` feature enabled"},
      {"run.ipc", "Arrow IPC files need the `arrow` feature enabled"},
      {"run.arrow", "Arrow IPC files need the `arrow` feature enabled"},
      {"run.feather", "Arrow IPC files need the `arrow` feature enabled"},
      {"run.mcap", "MCAP files need the `mcap` feature enabled"},
  };
  for (const auto& c : cases) {
    // Every path lies under /nonexistent, so these messages can only come from the name.
    const auto trace = read_trace_file(std::string("/nonexistent/") + c.path);
    EXPECT_EQ(failure_text(trace), std::string("could not read trace: ") + c.message) << c.path;
    EXPECT_EQ(failure_path(trace), std::string("/nonexistent/") + c.path);
  }
}

TEST(ReadTraceFile, ReadsDelimitedTextByExtension) {
  const TraceContent expected{{0, 1}, {{"x", {1, 2}}}};
  // ".txt" is read as comma-separated like ".csv", and the extension's case does not matter.
  for (const char* name : {"data.CSV", "data.txt"}) {
    const auto trace = read_trace_file(write_scratch_file(name, "time,x\n0,1\n1,2\n"));
    ASSERT_TRUE(trace) << failure_text(trace);
    EXPECT_EQ(content_of(*trace), expected);
  }
  // ".tsv" switches the delimiter to tab with the same expected content.
  const auto tsv = read_trace_file(write_scratch_file("data.Tsv", "time\tx\n0\t1\n1\t2\n"));
  ASSERT_TRUE(tsv) << failure_text(tsv);
  EXPECT_EQ(content_of(*tsv), expected);
}

TEST(ReadTraceFile, DelimitedFailuresCarryThePathAndKeepTheirRow) {
  const std::string bad_cell = write_scratch_file("bad.csv", "time,x\n0,abc\n");
  const auto cell = read_trace_file(bad_cell);
  // The header line counts as row 1, so the first data line is row 2.
  EXPECT_EQ(failure_text(cell), "could not read trace: row 2: could not parse x value 'abc'");
  EXPECT_EQ(failure_row(cell), 2u);
  EXPECT_EQ(failure_path(cell), bad_cell);

  const std::string missing = (testing::scratch_dir() / "missing.csv").string();
  EXPECT_EQ(
      failure_text(read_trace_file(missing)),
      "could not read trace: could not open the file: No such file or directory (os error 2)");
  EXPECT_EQ(failure_path(read_trace_file(missing)), missing);

  EXPECT_EQ(
      failure_text(read_trace_file(write_scratch_file("latin1.csv", "time,\xE9t\xE9\n0,1\n"))),
      "could not read trace: could not open the file: the file is not valid UTF-8 text");
  // The length 7 keeps the embedded nul, which sits at position 1 of the path.
  EXPECT_EQ(failure_text(read_trace_file(std::string("a\0b.csv", 7))),
            "could not read trace: could not open the file: nul byte found in provided data at "
            "position: 1");
  // A path ending in "/." has no extension, so it is refused before any open.
  EXPECT_EQ(failure_text(read_trace_file(testing::scratch_dir().string() + "/.")),
            "could not read trace: unrecognized file extension ''");
  // A directory with a .csv name passes the extension check and fails only when opened.
  const auto directory = testing::scratch_dir() / "folder.csv";
  std::filesystem::create_directories(directory);
  EXPECT_EQ(failure_text(read_trace_file(directory.string())),
            "could not read trace: could not open the file: Is a directory (os error 21)");
}

}  // namespace
}  // namespace tolvar
