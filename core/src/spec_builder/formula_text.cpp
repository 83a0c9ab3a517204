/*
 * Produces the formula text that a customised template describes, and parses it. formula_text
 * takes the selected variant's text for the requested form when that variant has one, and the
 * template's text otherwise. substitute_parameters then replaces the placeholders with the values
 * resolved_parameters gives. build_spec_formula runs the replay, this step and parse_formula in
 * turn, stopping at the first error.
 */
#include "spec_builder/formula_text.hpp"

#include <fmt/format.h>

#include <cmath>

#include "formula/parser.hpp"
#include "spec_builder/spec_errors.hpp"
#include "util/number_text.hpp"

namespace tolvar {

namespace {

const std::optional<std::string>* variant_text(const VariantDef* variant, FormulaForm form) {
  if (!variant || !variant->formulas) return nullptr;
  const std::optional<std::string>& text = form == FormulaForm::Deterministic
                                               ? variant->formulas->deterministic
                                               : variant->formulas->probabilistic;
  // A variant with a formulas block but no text for this form falls back to the template's text.
  return text ? &text : nullptr;
}

// Replaces every occurrence of `placeholder` (found at `at` first), left to right.
void replace_all(std::string& text, std::size_t at, std::string_view placeholder,
                 std::string_view number) {
  std::string out;
  std::size_t copied = 0;
  // Each search starts after the last replaced placeholder, in the text as it was before this
  // call, so "{a}<{a}" with number 2 becomes "2<2" and the inserted digits are never searched.
  for (; at != std::string::npos; at = text.find(placeholder, copied)) {
    out.append(text, copied, at - copied);
    out += number;
    copied = at + placeholder.size();
  }
  out.append(text, copied);
  text = std::move(out);
}

}  // namespace

Result<std::string> substitute_parameters(std::string_view text, const NameMap<double>& parameters,
                                          std::string_view spec_name) {
  std::string result(text);
  // These strings are reused across parameters so that their buffers are kept.
  std::string placeholder, number;
  for (const auto& [name, value] : parameters) {
    placeholder.clear();
    placeholder += '{';
    placeholder += name;
    placeholder += '}';
    const std::size_t first = result.find(placeholder);
    // A parameter whose placeholder is absent is skipped, even when its value is not finite.
    if (first == std::string::npos) continue;
    // A NaN or infinity would print as a word that the formula reads as a signal name.
    if (!std::isfinite(value))
      return spec_error(
          fmt::format("parameter '{}' must be finite, got {}", name, number_text(value)));
    number.clear();
    append_placeholder_number(number, value);
    replace_all(result, first, placeholder, number);
  }
  // Only the first '{' is examined: in "x > {k}" with no parameter k, the message names 'k', while
  // a '{' with no '}' after it is let through.
  const std::size_t open = result.find('{');
  if (open != std::string::npos) {
    const std::size_t close = result.find('}', open);
    if (close != std::string::npos)
      return spec_error(fmt::format(
          "unresolved parameter '{{{}}}' in the formula for '{}'; it appears in the formula but "
          "is not defined in [parameters]",
          std::string_view(result).substr(open + 1, close - open - 1), spec_name));
  }
  return result;
}

Result<std::string> formula_text(const ResolvedBuilder& resolved, FormulaForm form) {
  const SpecTemplate& spec = *resolved.spec;
  const std::string* text;
  if (const std::optional<std::string>* chosen = variant_text(resolved.variant, form))
    text = &**chosen;
  else if (form == FormulaForm::Deterministic)
    text = &spec.formulas.deterministic;
  else if (spec.formulas.probabilistic)
    text = &*spec.formulas.probabilistic;
  else
    return spec_error(
        fmt::format("'{}' does not define a probabilistic formula", spec.metadata.name));
  return substitute_parameters(*text, resolved_parameters(resolved), spec.metadata.name);
}

Result<Formula> build_spec_formula(const SpecBuilderState& builder, FormulaForm form) {
  const ResolvedBuilder resolved = TRY(resolve_builder(builder));
  const std::string text = TRY(formula_text(resolved, form));
  return parse_formula(text);
}

}  // namespace tolvar
