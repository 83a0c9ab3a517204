#pragma once
// The three readers of template documents. Each takes the whole document text and returns the
// template or its reader's error; none keeps state, reads a file or caches anything. The first
// error ends a read and no partial template is returned.
#include <string_view>

#include "spec_builder/spec_template.hpp"
#include "spec_builder/template_error.hpp"
#include "util/json_reader.hpp"

namespace tolvar {

// TOML 1.1. The error's text is a report: "TOML parse error at line {}, column {}", the line
// with a marker under the failing span, then the message; without a position (a field missing
// from the root table) the message alone.
TemplateResult<SpecTemplate> parse_toml_template(std::string_view text);

// One JSON value; the error is the JSON reader's, positioned where the reader stood.
JsonResult<SpecTemplate> parse_json_template(std::string_view text);

// One YAML document; the error's text is "{key path}: {message} at line {} column {}".
TemplateResult<SpecTemplate> parse_yaml_template(std::string_view text);

}  // namespace tolvar
