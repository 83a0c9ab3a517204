#pragma once
// A template customised by variants and parameters. A builder never changes: it records the
// steps asked of it, and every use replays them onto its template, checking each again, so a
// builder can only ever describe a valid customisation.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spec_builder/spec_template.hpp"
#include "util/result.hpp"

namespace tolvar {

struct SpecBuilderState {
  SpecTemplate spec;
  std::vector<std::string> variants;                   // with_variant calls, in call order
  std::vector<std::pair<std::string, double>> params;  // with_param calls, in call order
};

// The state of one replay, alive for one call: the selected variant (none until one is
// replayed) and the values set by with_param.
struct ResolvedBuilder {
  const SpecTemplate* spec = nullptr;
  const VariantDef* variant = nullptr;
  NameMap<double> overrides;
};

// Replays every recorded variant, then every recorded parameter: a variant must be one of the
// template's, a parameter one of the template's own, finite and inside its range.
Result<ResolvedBuilder> resolve_builder(const SpecBuilderState& builder);

// The values in force, by name: template defaults, then the selected variant's defaults (names
// only the variant declares included), then the with_param values.
NameMap<double> resolved_parameters(const ResolvedBuilder& resolved);

// A new builder with one more recorded step, checked by a replay; `builder` stays as it is.
Result<SpecBuilderState> with_variant(const SpecBuilderState& builder, std::string variant);
Result<SpecBuilderState> with_param(const SpecBuilderState& builder, std::string name,
                                    double value);

// The template's variant names, sorted by bytes; empty without a variants table.
std::vector<std::string> variant_names(const SpecTemplate& spec);

}  // namespace tolvar
