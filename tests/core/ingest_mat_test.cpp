/*
 * Builds Level 5 MAT-files byte by byte and checks what the MAT reader makes of them. MatWriter
 * assembles the 128-byte header and tagged data elements padded to 8 bytes, nesting them into
 * matrix and zlib-compressed elements. read_mat_bytes writes the result to a scratch file and
 * hands the path to read_mat_file. The tests cover both byte orders, which variables become time
 * and signals, elements skipped with a line on standard output, exact failure messages, bounded
 * inflation, a fuzz pass straight through decode_mat, and fixture files on disk.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>

#include "ingest_test_support.hpp"
#include "signal/ingest/mat.hpp"
#include "signal/ingest/mat_decode.hpp"
#include "signal/ingest/read_path.hpp"

namespace tolvar {
namespace {

using testing::content_of;
using testing::failure_text;
using testing::TraceContent;

// Structural faults give this text; stored values that do not fit their class give the conversion
// text below.
constexpr const char* kParseFailure =
    "could not read trace: not a readable MATLAB v5 .mat file: An error occurred while parsing "
    "the file";
constexpr const char* kConversionFailure =
    "could not read trace: not a readable MATLAB v5 .mat file: An error occurred while "
    "converting number formats";

// Data element types and array classes used below.
enum : std::uint32_t {
  kInt8 = 1,
  kUInt8 = 2,
  kInt16 = 3,
  kInt32 = 5,
  kUInt32 = 6,
  kSingle = 7,
  kDouble = 9,
  kInt64 = 12,
  kMatrix = 14,
  kCompressed = 15,
  kUtf8 = 16,
};
enum : std::uint32_t {
  kCellClass = 1,
  kCharClass = 4,
  kDoubleClass = 6,
  kSingleClass = 7,
  kInt8Class = 8,
  kUInt8Class = 9,
  kInt32Class = 12,
  kInt64Class = 14,
};

// Writes Level 5 MAT-files in either byte order, element by element.
struct MatWriter {
  // When set, every multi-byte value is byte-swapped and the header ends in "MI" instead of "IM".
  bool big_endian = false;

  // Reinterprets the value as an unsigned integer of the same width, swaps its bytes when
  // big_endian is set and returns them as a string: 8 bytes for a double, 2 for an int16.
  template <class T>
  std::string raw(T value) const {
    using Bits = std::conditional_t<
        sizeof(T) == 8, std::uint64_t,
        std::conditional_t<sizeof(T) == 4, std::uint32_t,
                           std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint8_t>>>;
    Bits bits = std::bit_cast<Bits>(value);
    if (big_endian) bits = std::byteswap(bits);
    std::string out(sizeof bits, '\0');
    std::memcpy(out.data(), &bits, sizeof bits);
    return out;
  }

  template <class T>
  std::string data(const std::vector<T>& values) const {
    std::string out;
    for (T v : values) out += raw(v);
    return out;
  }

  // The text is padded or cut to 116 bytes, then come 8 zero bytes, the 2-byte version 0x0100 and
  // the 2-byte order mark, 128 bytes in all; the failure tests overwrite offsets 124 and 126.
  std::string header(std::string text = "MATLAB 5.0 MAT-file, written by a test") const {
    text.resize(116, ' ');
    text += std::string(8, '\0');
    text += raw<std::uint16_t>(0x0100);
    text += big_endian ? "MI" : "IM";
    return text;
  }

  // Tag, payload and padding to 8 bytes.
  std::string element(std::uint32_t type, const std::string& payload) const {
    // The tag records the unpadded payload size, so a reader must round it up itself.
    std::string out = raw(type) + raw(static_cast<std::uint32_t>(payload.size())) + payload;
    // Rounds up to a multiple of 8: an 8-byte tag plus a 3-byte payload is 11 bytes, padded to 16.
    out.resize((out.size() + 7) / 8 * 8, '\0');
    return out;
  }

  // Packs the payload length into the upper 16 bits and the type into the lower 16 of one 4-byte
  // word, so the payload gets the remaining 4 bytes; an int32 payload gives the word (4 << 16) |
  // 5.
  std::string small_element(std::uint32_t type, const std::string& payload) const {
    std::string out = raw((static_cast<std::uint32_t>(payload.size()) << 16) | type) + payload;
    out.resize(8, '\0');
    return out;
  }

  // The body is the array-flags element (class or-ed with flags, then a zero word), the dimensions
  // as int32, the name as int8, then the real and optional imaginary elements as given, all
  // wrapped in one kMatrix element.
  std::string matrix(const std::string& name, std::uint32_t array_class,
                     const std::vector<std::int32_t>& dims, const std::string& real_part,
                     std::uint32_t flags = 0, const std::string& imaginary_part = "") const {
    std::string content = element(kUInt32, raw(array_class | flags) + raw<std::uint32_t>(0)) +
                          element(kInt32, data(dims)) + element(kInt8, name) + real_part +
                          imaginary_part;
    return element(kMatrix, content);
  }

  // A double array of one row.
  std::string row(const std::string& name, const std::vector<double>& values) const {
    return matrix(name, kDoubleClass, {1, static_cast<std::int32_t>(values.size())},
                  element(kDouble, data(values)));
  }

  std::string compressed(const std::string& inner) const {
    // compressBound gives the most space zlib may need; the buffer is then cut to the size
    // compress reports.
    uLongf size = compressBound(inner.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(inner.data()), inner.size());
    out.resize(size);
    // Unlike element, the compressed element gets no padding after its data.
    return raw<std::uint32_t>(kCompressed) + raw(static_cast<std::uint32_t>(out.size())) + out;
  }
};

Result<Trace> read_mat_bytes(const std::string& bytes, const std::string& name = "t.mat") {
  return read_mat_file(testing::write_scratch_file(name, bytes));
}

TEST(ReadMatFile, ReadsVariablesInBothByteOrdersPlainOrCompressed) {
  // Every body below is checked in little-endian and big-endian order.
  for (bool big : {false, true}) {
    const MatWriter w{big};
    const std::string t = w.row("t", {0, 1, 2, 3, 4}), x = w.row("x", {5, 6, 7, 8, 9});
    const TraceContent expected{{0, 1, 2, 3, 4}, {{"x", {5, 6, 7, 8, 9}}}};
    // Four layouts of the same two variables; in the last, x comes first yet t still becomes the
    // time axis, so the name decides over position.
    for (const std::string& body :
         {t + x, w.compressed(t) + w.compressed(x), w.compressed(t + x), x + w.compressed(t)}) {
      const auto trace = read_mat_bytes(w.header() + body);
      ASSERT_TRUE(trace) << big << ": " << failure_text(trace);
      EXPECT_EQ(content_of(*trace), expected) << big;
    }
  }
}

// In the narrow-types case 9007199254740993 comes back as 9007199254740992.0 because a double
// cannot hold 2^53 + 1, 0.1 stored as double in a single class is narrowed to 0.1f, and uint8 200
// widens into the double time axis.
TEST(ReadMatFile, ChoosesColumnsAndShapesAsTheTraceNeeds) {
  const MatWriter w;
  const struct {
    std::string body;
    TraceContent expected;
    // Expected standard output, empty in every case but the last.
    const char* printed = "";
  } cases[] = {
      // No candidate name: the first variable in the file is the time axis.
      {w.row("b", {0, 1}) + w.row("a", {5, 6}), {{0, 1}, {{"a", {5, 6}}}}},
      // A matrix is one signal in column-major order; a scalar one value.
      {w.row("time", {0, 1, 2, 3, 4, 5}) +
           w.matrix("y", kDoubleClass, {2, 3},
                    w.element(kDouble, w.data<double>({1, 2, 3, 4, 5, 6}))),
       {{0, 1, 2, 3, 4, 5}, {{"y", {1, 2, 3, 4, 5, 6}}}}},
      {w.row("time", {7}) + w.row("s", {1}), {{7}, {{"s", {1}}}}},
      // Complex: real parts only.
      {w.row("time", {0, 1}) + w.matrix("z", kDoubleClass, {1, 2},
                                        w.element(kDouble, w.data<double>({3, 4})), 0x0800,
                                        w.element(kDouble, w.data<double>({9, 9}))),
       {{0, 1}, {{"z", {3, 4}}}}},
      // Stored types narrower than the class, as MATLAB writes them.
      {w.matrix("time", kDoubleClass, {1, 3},
                w.element(kUInt8, w.data<std::uint8_t>({0, 1, 200}))) +
           w.matrix("i", kInt64Class, {1, 3},
                    w.element(kInt64, w.data<std::int64_t>({9007199254740993, -1, 0}))) +
           w.matrix("f", kSingleClass, {1, 3}, w.element(kDouble, w.data<double>({0.1, 1, 2}))) +
           w.matrix("n", kInt8Class, {1, 3},
                    w.element(kInt16, w.data<std::int16_t>({-128, 0, 127}))),
       {{0, 1, 200},
        {{"i", {9007199254740992.0, -1, 0}},
         {"f", {static_cast<double>(0.1f), 1, 2}},
         {"n", {-128, 0, 127}}}}},
      // Logical arrays are uint8 with a flag.
      {w.row("time", {0, 1}) + w.matrix("on", kUInt8Class, {1, 2},
                                        w.element(kUInt8, w.data<std::uint8_t>({1, 0})), 0x0200),
       {{0, 1}, {{"on", {1, 0}}}}},
      // Small-element names; other classes skipped quietly; padding cut at the end of file.
      {w.matrix("t", kDoubleClass, {1, 1}, w.small_element(kInt32, w.raw<std::int32_t>(4))) +
           w.matrix("c", kCharClass, {1, 2}, w.element(16, "ab")) +
           w.matrix("k", kCellClass, {1, 1}, w.row("", {1})),
       {{4}, {}}},
      {w.row("time", {0}) + w.element(kInt8, "abc").substr(0, 11),
       {{0}, {}},
       "Unsupported variable type: Int8 (must be Matrix or Compressed)\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    const auto trace = read_mat_bytes(w.header() + c.body);
    // Output is captured per case, so quiet skips are told apart from the printed unsupported-type
    // line.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(trace) << n << ": " << failure_text(trace);
    EXPECT_EQ(content_of(*trace), c.expected) << n;
    EXPECT_EQ(printed, c.printed) << n;
    ++n;
  }
}

// Each unsupported element, at top level, inside a compressed element or as a small element,
// prints exactly one line in file order, and reading goes on to build the trace from the remaining
// matrices.
TEST(ReadMatFile, SkipsOtherElementTypesWithOneLineOnStandardOutput) {
  const MatWriter w;
  const std::string body = w.element(kInt8, "abc") + w.row("time", {0, 1}) +
                           w.compressed(w.element(kUtf8, "xyz") + w.row("x", {2, 3})) +
                           w.small_element(kSingle, w.raw(1.5f));
  ::testing::internal::CaptureStdout();
  const auto trace = read_mat_bytes(w.header() + body);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Unsupported variable type: Int8 (must be Matrix or Compressed)\n"
            "Unsupported variable type: Utf8 (must be Matrix or Compressed)\n"
            "Unsupported variable type: Single (must be Matrix or Compressed)\n");
  ASSERT_TRUE(trace) << failure_text(trace);
  EXPECT_EQ(content_of(*trace), (TraceContent{{0, 1}, {{"x", {2, 3}}}}));
}

TEST(ReadMatFile, FailsWithItsMessages) {
  const MatWriter w;
  // This element is 80 bytes: flags 16, dimensions 16, padded name 16, data 24, plus the 8-byte
  // matrix tag; cutting 9 bytes below removes the last value and one byte more.
  const std::string time = w.row("time", {0, 1});
  std::string zero_start = w.header();
  // A zero byte at offset 2 of the header text makes the file unreadable.
  zero_start[2] = '\0';
  std::string bad_order = w.header();
  bad_order[126] = 'X';
  std::string bad_version = w.header();
  // Offset 124 holds the first version byte, so writing 2 there changes the version from 0x0100.
  bad_version[124] = 2;
  // A 7.3 header text leads to the HDF5 message; the second case shows the marker is found away
  // from the start, even in a file too short for a header.
  const struct {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {w.header("MATLAB 7.3 MAT-file, Platform: x") + time,
       "could not read trace: HDF5 files need the `hdf5` feature enabled"},
      {"0123456789 MATLAB 7.3 later in the header",
       "could not read trace: HDF5 files need the `hdf5` feature enabled"},
      {"time,x\n0,1\n", kParseFailure},
      {"", kParseFailure},
      {zero_start + time, kParseFailure},
      {bad_order + time, kParseFailure},
      {bad_version + time, kParseFailure},
      {w.header(), "could not read trace: the file has no numeric columns"},
      {w.header() + w.matrix("c", kCharClass, {1, 1}, w.element(16, "a")),
       "could not read trace: the file has no numeric columns"},
      {w.header() + w.row("time", {0, 1, 2, 3, 4}) + w.row("x", {1, 2, 3, 4}),
       "could not read trace: signal `x` has 4 samples but the trace has 5 time points"},
      {w.header() + w.row("time", {0}) +
           w.matrix("e", kDoubleClass, {0, 0}, w.element(kDouble, "")),
       "could not read trace: signal `e` has 0 samples but the trace has 1 time points"},
      {w.header() + w.row("time", {1, 0}),
       "could not read trace: trace times must strictly increase, but time 0 does not follow 1"},
      // Malformed content.
      {w.header() + time + w.element(8, "x"), kParseFailure},  // no such element type
      {w.header() + time + w.element(0, ""), kParseFailure},
      {w.header() + time + w.small_element(kMatrix, ""), kParseFailure},
      {w.header() + time + std::string("\x01\x00\x00", 3), kParseFailure},  // a partial tag
      {w.header() + time.substr(0, time.size() - 9), kParseFailure},
      {w.header() + w.matrix("t", kDoubleClass, {1, 3}, w.element(kDouble, w.data<double>({0, 1}))),
       kParseFailure},  // two elements where the dimensions need three
      {w.header() + w.matrix("t", kDoubleClass, {1, -2}, w.element(kDouble, "")), kParseFailure},
      {w.header() + w.matrix("t", kDoubleClass, {1, 1}, w.element(kDouble, "1234567")),
       kParseFailure},
      {w.header() + w.matrix("\xFF", kDoubleClass, {1, 1}, w.element(kDouble, w.raw(1.0))),
       kParseFailure},
      {w.header() + w.compressed(w.compressed(time)), kParseFailure},
      {w.header() + w.compressed(time).substr(0, 20), kParseFailure},
      {w.header() + w.compressed(time + "\x05"), kParseFailure},
      {w.header() + w.compressed(time).replace(12, 4, "\xFF\xFF\xFF\xFF"), kParseFailure},
      // Stored data that the class cannot hold.
      {w.header() + w.matrix("t", kInt8Class, {1, 1}, w.element(kDouble, w.raw(300.0))),
       kConversionFailure},
      {w.header() + w.matrix("t", kUInt8Class, {1, 1}, w.element(kInt16, w.raw<std::int16_t>(-1))),
       kConversionFailure},
      {w.header() + w.matrix("t", kInt32Class, {1, 1}, w.element(kDouble, w.raw(1.5))),
       kConversionFailure},
      {w.header() + w.matrix("t", kInt64Class, {1, 1}, w.element(kSingle, w.raw(std::nanf("")))),
       kConversionFailure},
      {w.header() + w.matrix("t", kDoubleClass, {1, 1}, w.element(kUtf8, "abcdefgh")),
       kConversionFailure},
      {w.header() + w.matrix("t", kDoubleClass, {1, 1}, w.element(10, "abcdefgh")), kParseFailure},
  };
  int n = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(failure_text(read_mat_bytes(c.bytes)), c.expected) << n;
    ++n;
  }
  // The MAT reader is chosen by extension and reports the OS error with the path attached.
  const std::string missing = (testing::scratch_dir() / "missing.mat").string();
  EXPECT_EQ(
      failure_text(read_trace_file(missing)),
      "could not read trace: could not open the file: No such file or directory (os error 2)");
  EXPECT_EQ(testing::failure_path(read_trace_file(missing)), missing);
}

TEST(ReadMatFile, CompressedElementsCannotInflatePastWhatTheirDimensionsNeed) {
  const MatWriter w;
  // A 1-by-1 double whose matrix tag claims 32 MiB, followed by that many zero bytes: the
  // dimensions justify a few dozen bytes, so reading stops before inflating the rest.
  std::string inner = w.raw<std::uint32_t>(kMatrix) + w.raw<std::uint32_t>(32u << 20);
  // The matrix tag is written by hand, so its claimed 32 MiB (32u << 20) can exceed what a 1-by-1
  // double needs; the resize makes the inflated stream really that long.
  inner += w.element(kUInt32, w.raw<std::uint32_t>(kDoubleClass) + w.raw<std::uint32_t>(0)) +
           w.element(kInt32, w.data<std::int32_t>({1, 1})) + w.element(kInt8, "t") +
           w.element(kDouble, w.raw(1.0));
  inner.resize(inner.size() + (32u << 20), '\0');
  EXPECT_EQ(failure_text(read_mat_bytes(w.header() + w.compressed(inner))), kParseFailure);
  // A cell array is passed over without keeping its content.
  std::string cell = w.matrix("k", kCellClass, {1, 1}, std::string(16u << 20, '\0'));
  // The comparison relies on failure_text giving "ok" for a successful read.
  EXPECT_EQ(failure_text(read_mat_bytes(w.header() + w.compressed(cell) + w.row("t", {3}))), "ok");
}

TEST(ReadMatFile, NeverCrashesOnCutOrScrambledFiles) {
  const MatWriter w;
  const std::string good =
      w.header() + w.row("time", {0, 1, 2}) +
      w.compressed(w.row("x", {1, 2, 3}) + w.element(kInt8, "a")) +
      w.matrix("m", kInt32Class, {1, 3}, w.element(kInt8, w.data<std::int8_t>({1, 2, 3})));
  // The fixed seed gives the same scrambled inputs on every run.
  std::mt19937 random(12345);
  ::testing::internal::CaptureStdout();
  // Every prefix from 0 bytes to one short of the whole file, decoded straight from memory without
  // a scratch file.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    const auto result =
        decode_mat(std::span(reinterpret_cast<const unsigned char*>(good.data()), cut));
    (void)result;
  }
  // Results are discarded: the test only needs decoding to return, and captured output swallows
  // any unsupported-type lines.
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = good;
    for (int flips = 0; flips < 3; ++flips)
      bytes[128 + random() % (bytes.size() - 128)] = static_cast<char>(random());
    const auto result =
        decode_mat(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    (void)result;
  }
  ::testing::internal::GetCapturedStdout();
}

TEST(ReadMatFile, ReadsFilesSavedBySciPy) {
  // tests/data/make_fixtures.py; the char array, cell array and structure are skipped quietly.
  const TraceContent expected{
      {0, 0.5, 1, 1.5}, {{"speed", {1, 2, 3, 4}}, {"gear", {1, 2, 2, 3}}, {"grid", {1, 3, 2, 4}}}};
  for (const char* name : {"scipy_v5.mat", "scipy_v5_compressed.mat"}) {
    ::testing::internal::CaptureStdout();
    const auto trace = read_trace_file(testing::test_data(name));
    // Unlike unsupported element types, the skipped char, cell and structure variables print
    // nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(trace) << name << ": " << failure_text(trace);
    EXPECT_EQ(content_of(*trace), expected) << name;
  }
}

}  // namespace
}  // namespace tolvar
