// Noise-model JSON of any content: reading fails cleanly or gives a model whose JSON the writer
// writes, and which reads back to the same model and writes the same again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_failure.hpp"
#include "noise/noise_json.hpp"
#include "noise/noise_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvar;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = read_noise_json(text);
  if (!read) return 0;
  std::string written;
  if (const auto status = write_noise_json(*read, written); !status)
    fuzz::property_broken("a model the reader took is refused by the writer", text,
                          status.error().message());
  const auto reread = read_noise_json(written);
  if (!reread)
    fuzz::property_broken("the written JSON does not read back", written, reread.error().message());
  // The printed form shows every parameter to the last bit.
  if (noise_model_text(*read) != noise_model_text(*reread))
    fuzz::property_broken("the written JSON reads back to another model", text, written);
  std::string rewritten;
  if (!write_noise_json(*reread, rewritten) || rewritten != written)
    fuzz::property_broken("the model writes differently once read back", written, rewritten);
  return 0;
}
