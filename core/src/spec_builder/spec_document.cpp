/*
 * Parses a template document into a SpecTemplate by picking a reader from the format hint, so that
 * reader's own failure message reaches the caller under `label`. With no recognised hint it falls
 * back to trying each reader in turn.
 */
#include "spec_builder/spec_document.hpp"

#include <fmt/format.h>

#include "spec_builder/spec_errors.hpp"
#include "spec_builder/template_readers.hpp"

namespace tolvar {

Result<SpecTemplate> parse_spec_document(std::string_view text, std::string_view hint,
                                         std::string_view label) {
  if (hint == "toml") {
    auto read = parse_toml_template(text);
    if (!read)
      return spec_error(
          fmt::format("failed to parse TOML from '{}': {}", label, read.error().text));
    return std::move(*read);
  }
  if (hint == "json") {
    auto read = parse_json_template(text);
    if (!read)
      return spec_error(
          fmt::format("failed to parse JSON from '{}': {}", label, read.error().message()));
    return std::move(*read);
  }
  if (hint == "yaml" || hint == "yml") {
    auto read = parse_yaml_template(text);
    if (!read)
      return spec_error(
          fmt::format("failed to parse YAML from '{}': {}", label, read.error().text));
    return std::move(*read);
  }
  // The fallback discards each reader's error, so a malformed unhinted document yields only the
  // generic message below. TOML is tried first, so text valid in several formats is read as TOML.
  if (auto read = parse_toml_template(text)) return std::move(*read);
  if (auto read = parse_json_template(text)) return std::move(*read);
  if (auto read = parse_yaml_template(text)) return std::move(*read);
  return spec_error(fmt::format(
      "could not parse '{}' as TOML, JSON, or YAML; use a recognized file extension (.toml, "
      ".yaml, .json) for a clearer error",
      label));
}

}  // namespace tolvar
