// Formula text of any content: parsing fails cleanly or gives a formula whose printed text
// parses back to the same formula and prints the same again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formula/parser.hpp"
#include "formula/printer.hpp"
#include "formula_equality.hpp"
#include "fuzz_failure.hpp"
#include "util/limits.hpp"

namespace {

// The one accepted refusal of printed text: every `and` or `or` of a flat chain counts once
// towards the parser's nesting limit, but printed with a parenthesis per operator the chain
// passes through several levels of the grammar for each one, so a chain of 64 or more operands
// prints to text the limit refuses.
bool is_nesting_refusal(const tolvar::EngineError& error) {
  return error.kind() == tolvar::ErrorKind::Parse &&
         error.text() == "formula nests deeper than the limit of " +
                             std::to_string(tolvar::limits::kMaxParseNesting);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvar;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse_formula(text);
  if (!parsed) return 0;
  const std::string printed = format_formula(**parsed);
  const auto reparsed = parse_formula(printed);
  if (!reparsed) {
    if (is_nesting_refusal(reparsed.error())) return 0;
    fuzz::property_broken("the printed text does not parse", printed, reparsed.error().message());
  }
  if (!fuzz::same_formula(**parsed, **reparsed))
    fuzz::property_broken("the printed text parses to another formula", text, printed);
  const std::string reprinted = format_formula(**reparsed);
  if (reprinted != printed)
    fuzz::property_broken("the formula prints differently once read back", printed, reprinted);
  return 0;
}
