// MAT-file content of any kind: decoding must fail cleanly, never crash or over-allocate.
#include <cstddef>
#include <cstdint>
#include <span>

#include "signal/ingest/mat_decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tolvar::decode_mat(std::span(data, size));
  return 0;
}
