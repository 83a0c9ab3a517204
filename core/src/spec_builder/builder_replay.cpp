/*
 * Checks a builder's recorded steps against its template and applies them. resolve_builder replays
 * every recorded variant name through replay_variant, then every recorded parameter through
 * replay_param, and stops at the first one that fails. resolved_parameters then layers the values
 * in force on top of that result. with_variant and with_param copy the builder, append one step
 * and replay the whole copy, so a step that fails leaves no new builder behind. A ResolvedBuilder
 * points into its builder's template, so it must not outlive that builder.
 */
#include "spec_builder/builder_replay.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "spec_builder/spec_errors.hpp"
#include "util/number_text.hpp"

namespace tolvar {

namespace {

// Names come out in the map's own iteration order; callers that need a fixed order sort them.
template <class R>
std::vector<std::string> names_of(const NameMap<R>& map) {
  std::vector<std::string> names;
  names.reserve(map.size());
  for (const auto& entry : map) names.push_back(entry.first);
  return names;
}

Result<const VariantDef*> replay_variant(const SpecTemplate& spec, const std::string& name) {
  if (!spec.variants)
    return spec_error(fmt::format("'{}' defines no variants", spec.metadata.name));
  const auto found = spec.variants->find(name);
  if (found == spec.variants->end())
    return spec_error(fmt::format("variant '{}' not found in '{}'; available: {}", name,
                                  spec.metadata.name,
                                  bracketed_name_list(names_of(*spec.variants))));
  return &found->second;
}

Status replay_param(const SpecTemplate& spec, const std::string& name, double value) {
  if (!std::isfinite(value))
    return spec_error(
        fmt::format("parameter '{}' must be finite, got {}", name, number_text(value)));
  const auto found = spec.parameters.find(name);
  if (found == spec.parameters.end())
    return spec_error(fmt::format("parameter '{}' is not defined in '{}'; available: {}", name,
                                  spec.metadata.name,
                                  bracketed_name_list(names_of(spec.parameters))));
  // NaN was already refused above, so only a value strictly outside the bounds fails; a value
  // equal to a bound passes, e.g. 5 with range [0, 5].
  if (const std::optional<ParameterRange>& range = found->second.range;
      range && (range->lower > value || value > range->upper))
    return spec_error(fmt::format("parameter '{}' value {} is outside the allowed range [{}, {}]",
                                  name, number_text(value), number_text(range->lower),
                                  number_text(range->upper)));
  return {};
}

}  // namespace

Result<ResolvedBuilder> resolve_builder(const SpecBuilderState& builder) {
  ResolvedBuilder resolved{&builder.spec};
  for (const std::string& name : builder.variants)
    resolved.variant = TRY(replay_variant(builder.spec, name));
  for (const auto& [name, value] : builder.params) {
    TRY_STATUS(replay_param(builder.spec, name, value));
    // A name set twice keeps its later value.
    resolved.overrides.insert_or_assign(name, value);
  }
  return resolved;
}

NameMap<double> resolved_parameters(const ResolvedBuilder& resolved) {
  NameMap<double> values;
  for (const auto& [name, parameter] : resolved.spec->parameters)
    values.insert_or_assign(name, parameter.default_value);
  // The variant's entries are applied even for names the template itself lacks.
  if (resolved.variant && resolved.variant->parameters)
    for (const auto& [name, override_value] : *resolved.variant->parameters)
      values.insert_or_assign(name, override_value.default_value);
  for (const auto& [name, value] : resolved.overrides) values.insert_or_assign(name, value);
  return values;
}

Result<SpecBuilderState> with_variant(const SpecBuilderState& builder, std::string variant) {
  SpecBuilderState next = builder;
  next.variants.push_back(std::move(variant));
  TRY(resolve_builder(next));
  return next;
}

Result<SpecBuilderState> with_param(const SpecBuilderState& builder, std::string name,
                                    double value) {
  SpecBuilderState next = builder;
  next.params.emplace_back(std::move(name), value);
  TRY(resolve_builder(next));
  return next;
}

std::vector<std::string> variant_names(const SpecTemplate& spec) {
  if (!spec.variants) return {};
  std::vector<std::string> names = names_of(*spec.variants);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tolvar
