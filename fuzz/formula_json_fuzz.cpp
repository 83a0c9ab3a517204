// Formula JSON of any content: reading fails cleanly or gives a formula whose JSON the writer
// writes, and which reads back to the same formula and writes the same again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formula/formula_json.hpp"
#include "formula_equality.hpp"
#include "fuzz_failure.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvar;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = read_formula_json(text);
  if (!read) return 0;
  std::string written;
  if (const auto status = write_formula_json(**read, written); !status)
    fuzz::property_broken("a formula the reader took is refused by the writer", text,
                          status.error().message());
  const auto reread = read_formula_json(written);
  if (!reread)
    fuzz::property_broken("the written JSON does not read back", written,
                          reread.error().message());
  if (!fuzz::same_formula(**read, **reread))
    fuzz::property_broken("the written JSON reads back to another formula", text, written);
  std::string rewritten;
  if (!write_formula_json(**reread, rewritten) || rewritten != written)
    fuzz::property_broken("the formula writes differently once read back", written, rewritten);
  return 0;
}
