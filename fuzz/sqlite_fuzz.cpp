// Database files of any content, read through a file as users' databases are.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "signal/ingest/sqlite.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/tolvar_sqlite_fuzz_" + std::to_string(::getpid()) + ".db";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  (void)tolvar::read_sqlite_table(path);
  std::remove(path.c_str());
  return 0;
}
