#pragma once
// Choosing the reader of a template document from its format hint.
#include <string_view>

#include "spec_builder/spec_template.hpp"
#include "util/result.hpp"

namespace tolvar {

// "toml", "json", "yaml" and "yml" (byte for byte) pick one reader, whose failure names
// `label`; any other hint tries TOML, JSON and YAML in turn and keeps the first success.
Result<SpecTemplate> parse_spec_document(std::string_view text, std::string_view hint,
                                         std::string_view label);

}  // namespace tolvar
