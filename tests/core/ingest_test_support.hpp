#pragma once
// Shared by the trace reader tests: a trace's content as one comparable value, and the message
// and row of a read failure.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "signal/trace.hpp"
#include "util/result.hpp"

namespace tolvar::testing {

struct TraceContent {
  std::vector<double> times;
  std::map<std::string, std::vector<double>> signals;
  friend bool operator==(const TraceContent&, const TraceContent&) = default;
};

inline TraceContent content_of(const Trace& trace) {
  TraceContent out{trace.times, {}};
  for (const auto& [name, values] : trace.signals) out.signals[name] = values;
  return out;
}

inline void PrintTo(const TraceContent& content, std::ostream* os) {
  *os << "times [";
  for (double t : content.times) *os << t << " ";
  *os << "]";
  for (const auto& [name, values] : content.signals) {
    *os << " '" << name << "' [";
    for (double v : values) *os << v << " ";
    *os << "]";
  }
}

// The displayed text of the failure, or "ok".
inline std::string failure_text(const Result<Trace>& result) {
  return result ? std::string("ok") : result.error().message();
}

inline std::optional<std::uint64_t> failure_row(const Result<Trace>& result) {
  if (result || !result.error().ingest()) return std::nullopt;
  return result.error().ingest()->row;
}

inline std::optional<std::string> failure_path(const Result<Trace>& result) {
  if (result || !result.error().ingest()) return std::nullopt;
  return result.error().ingest()->path;
}

}  // namespace tolvar::testing

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tolvar::testing {

// A fresh directory for this process's fixture files, removed when the process ends.
inline std::filesystem::path scratch_dir() {
  struct Dir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tolvar_ingest_" + std::to_string(::getpid()));
    Dir() {
      std::filesystem::remove_all(path);
      std::filesystem::create_directories(path);
    }
    ~Dir() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Dir dir;
  return dir.path;
}

inline std::string write_scratch_file(const std::string& name, std::string_view bytes) {
  const auto path = scratch_dir() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

inline std::string test_data(const std::string& name) {
  return std::string(TOLVAR_TEST_DATA) + "/" + name;
}

}  // namespace tolvar::testing
