#pragma once
// The formula texts of a customised template: the selected variant's text before the
// template's, with every placeholder "{name}" replaced by the number its parameter holds.
#include <cstdint>
#include <string>
#include <string_view>

#include "formula/formula.hpp"
#include "spec_builder/builder_replay.hpp"
#include "util/result.hpp"

namespace tolvar {

enum class FormulaForm : std::uint8_t { Deterministic, Probabilistic };

// The chosen text with the resolved parameters substituted; a text that still holds a
// placeholder afterwards is refused.
Result<std::string> formula_text(const ResolvedBuilder& resolved, FormulaForm form);

// Replaces every "{name}" of each parameter by its number text (placeholder_number_text form),
// then refuses a '{' followed anywhere by a '}': a placeholder nothing defines. A parameter whose
// placeholder occurs must be finite. `spec_name` names the template in messages.
Result<std::string> substitute_parameters(std::string_view text, const NameMap<double>& parameters,
                                          std::string_view spec_name);

// Replay, text and parse in one: the formula a builder describes.
Result<Formula> build_spec_formula(const SpecBuilderState& builder, FormulaForm form);

}  // namespace tolvar
