#pragma once
// Finding a template by name (SpecBuilder(name)) and reading one from a file
// (SpecBuilder.from_file). Failures are configuration errors of the subject "specification".
#include <string_view>

#include "spec_builder/spec_template.hpp"
#include "util/result.hpp"

namespace tolvar {

// Tries, in order: the process-wide cache; `name` as a file path when it looks like one (and
// then nothing else); the candidates name.toml, name.yaml, name.json and name under the
// directory in TOLVAR_SPECS_DIR, for names that stay inside it; the embedded library under name,
// name.toml, name.yaml and name.json. A successful load is cached under `name`; failures are not.
Result<SpecTemplate> load_template(std::string_view name);

// Reads the template file at `path`, choosing the reader by its extension; the cache is neither
// read nor filled.
Result<SpecTemplate> load_template_file(std::string_view path);

}  // namespace tolvar
