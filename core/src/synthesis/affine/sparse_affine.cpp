/*
 * Arithmetic on the two sparse shapes, built from two templates that both share. One template
 * merges the second form's entries into a copy of the first. The other rebuilds a form with every
 * coefficient scaled and a constant that the caller gives. Products and the named quotient are
 * affine only when a factor or the divisor has no entries, and IndexAffine has no quotient here.
 */
#include "synthesis/affine/sparse_affine.hpp"

namespace tolvar {

namespace {

// Sums copy the first operand's map, then walk the second's entries in key order, an absent
// key counting as a 0 entry.
template <class Form, class Combine>
Form combine_forms(const Form& a, const Form& b, Combine combine) {
  Form result = a;
  for (const auto& [key, w] : b.terms) {
    // A key missing from the first form starts at 0, so subtraction gives -w: {x:2} - {y:1} is
    // {x:2, y:-1}.
    auto [it, inserted] = result.terms.try_emplace(key, 0.0);
    it->second = combine(it->second, w);
  }
  result.constant = combine(a.constant, b.constant);
  return result;
}

template <class Form>
Form scale_terms(const Form& form, double factor, double constant) {
  Form result;
  for (const auto& [key, w] : form.terms)
    result.terms.emplace_hint(result.terms.end(), key, w * factor);
  result.constant = constant;
  return result;
}

}  // namespace

IndexAffine scale_index_affine(const IndexAffine& form, double factor) {
  return scale_terms(form, factor, factor * form.constant);
}

IndexAffine add_index_affine(const IndexAffine& a, const IndexAffine& b) {
  return combine_forms(a, b, [](double x, double y) { return x + y; });
}

IndexAffine subtract_index_affine(const IndexAffine& a, const IndexAffine& b) {
  // Subtraction adds a copy of b scaled by -1: {x:1} - {x:1} gives {x:0} with constant 0, and the
  // entry is kept.
  return add_index_affine(a, scale_index_affine(b, -1.0));
}

std::optional<IndexAffine> mul_index_affine(const IndexAffine& a, const IndexAffine& b) {
  if (!a.terms.empty() && !b.terms.empty()) return std::nullopt;
  if (!a.terms.empty()) return scale_index_affine(a, b.constant);
  return scale_index_affine(b, a.constant);
}

NamedAffine add_named_affine(const NamedAffine& a, const NamedAffine& b) {
  return combine_forms(a, b, [](double x, double y) { return x + y; });
}

NamedAffine subtract_named_affine(const NamedAffine& a, const NamedAffine& b) {
  return combine_forms(a, b, [](double x, double y) { return x - y; });
}

std::optional<NamedAffine> mul_named_affine(const NamedAffine& a, const NamedAffine& b) {
  if (!a.terms.empty() && !b.terms.empty()) return std::nullopt;
  const double constant = a.constant * b.constant;
  if (!a.terms.empty()) return scale_terms(a, b.constant, constant);
  return scale_terms(b, a.constant, constant);
}

std::optional<NamedAffine> div_named_affine(const NamedAffine& a, const NamedAffine& divisor) {
  if (!divisor.terms.empty() || divisor.constant == 0) return std::nullopt;
  NamedAffine result;
  for (const auto& [name, w] : a.terms)
    result.terms.emplace_hint(result.terms.end(), name, w / divisor.constant);
  result.constant = a.constant / divisor.constant;
  return result;
}

}  // namespace tolvar
