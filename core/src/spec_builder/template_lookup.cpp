/*
 * Resolves a template name to a parsed template. A path-shaped name is read directly; otherwise
 * TOLVAR_SPECS_DIR and then the embedded library are searched, and the first source with a
 * candidate decides the outcome. load_template consults and fills the registry, while
 * load_template_file always rereads.
 */
#include "spec_builder/template_lookup.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "spec_builder/embedded_library.hpp"
#include "spec_builder/spec_document.hpp"
#include "spec_builder/spec_errors.hpp"
#include "spec_builder/spec_file.hpp"
#include "spec_builder/spec_paths.hpp"
#include "spec_builder/spec_registry.hpp"
#include "util/utf8_text.hpp"

namespace tolvar {

namespace {

// What each source appends to a name, in the order tried.
constexpr std::string_view kDirectoryExtensions[] = {".toml", ".yaml", ".json", ""};
// The library tries the bare key first, so a key that already ends in an extension matches as
// given; the directory tries the bare name last.
constexpr std::string_view kLibraryExtensions[] = {"", ".toml", ".yaml", ".json"};

std::string_view candidate_hint(std::string_view path) {
  return path_extension(path).value_or(std::string_view());
}

// The file a caller named directly, read with the reader `hint` picks.
Result<SpecTemplate> load_named_file(std::string_view path, std::string_view hint) {
  auto text = read_spec_file(path);
  if (!text)
    return spec_error(
        fmt::format("failed to read specification file '{}': {}", path, text.error()));
  return parse_spec_document(*text, hint, path);
}

// The first regular file among the candidates under TOLVAR_SPECS_DIR; nothing when the variable
// is unset or not UTF-8, when `name` could leave the directory, or when no candidate exists.
std::optional<Result<SpecTemplate>> load_from_specs_dir(std::string_view name) {
  const char* dir = std::getenv("TOLVAR_SPECS_DIR");
  // Returning nothing here lets lookup fall through to the library rather than fail.
  if (!dir || !is_valid_utf8(dir) || !stays_inside_directory(name)) return std::nullopt;
  for (std::string_view extension : kDirectoryExtensions) {
    const std::string path = join_specs_dir(dir, std::string(name) + std::string(extension));
    // Missing and non-regular candidates are skipped. Once a regular file is found, its read or
    // parse failure is returned rather than trying the next extension.
    if (!names_regular_file(path)) continue;
    auto text = read_spec_file(path);
    if (!text)
      return spec_error(fmt::format("found '{}' via TOLVAR_SPECS_DIR but could not read it: {}",
                                    path, text.error()));
    // The bare-name candidate yields an empty hint, so every reader is tried.
    return parse_spec_document(*text, candidate_hint(path), path);
  }
  return std::nullopt;
}

std::optional<Result<SpecTemplate>> load_from_library(std::string_view name) {
  for (std::string_view extension : kLibraryExtensions) {
    const std::string key = std::string(name) + std::string(extension);
    const EmbeddedFile* file = embedded_spec(key);
    if (!file) continue;
    if (!is_valid_utf8(file->contents))
      return spec_error(fmt::format("embedded specification '{}' is not valid UTF-8: {}", key,
                                    utf8_error_reason(file->contents)));
    // A key without a dot, such as "controls/overshoot", is its own hint, matches no reader, and
    // so gets all three tried.
    return parse_spec_document(file->contents, trailing_format_hint(key), key);
  }
  return std::nullopt;
}

}  // namespace

Result<SpecTemplate> load_template(std::string_view name) {
  SpecRegistry& registry = spec_registry();
  if (name.empty())
    return spec_error(
        "specification name cannot be empty; use a library key like 'controls/overshoot' or a "
        "path like './my_spec.toml'");
  // A cached name skips every source, so a file changed after its first load is not reread under
  // that name.
  if (std::optional<SpecTemplate> cached = TRY(registry.find(name))) return std::move(*cached);

  std::optional<Result<SpecTemplate>> loaded;
  if (is_spec_file_path(name))
    loaded = load_named_file(name, trailing_format_hint(name));
  else if (!(loaded = load_from_specs_dir(name)))
    loaded = load_from_library(name);
  if (!loaded)
    return spec_error(fmt::format(
        "specification '{}' not found in the embedded library or TOLVAR_SPECS_DIR", name));
  // Failures return before the insert, so they are never cached and a later call tries again.
  SpecTemplate spec = TRY(std::move(*loaded));

  TRY_STATUS(registry.insert(std::string(name), spec));
  return spec;
}

Result<SpecTemplate> load_template_file(std::string_view path) {
  // Creates the registry if needed; this path neither looks up nor adds cache entries.
  spec_registry();
  return load_named_file(path, candidate_hint(path));
}

}  // namespace tolvar
