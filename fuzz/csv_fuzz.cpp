// Delimited text of any content, read with both delimiters.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "signal/ingest/csv.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tolvar::read_delimited(text, ',');
  (void)tolvar::read_delimited(text, '\t');
  return 0;
}
