#pragma once
// Affine forms of predicate terms for the mixed-integer backend: over the program's variables
// (IndexAffine), to encode a predicate at one sample, and over signal names (NamedAffine), to
// test a formula for the backend and to bound its predicates for the big-M constant.
//
// Forms are plain values; no entry is ever removed, so a sum that cancels keeps its entry with
// coefficient 0, and a form counts as constant only when it has no entries at all. "None" (an
// empty optional) means the term is not affine; it is an answer, not an error.
#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "expr/expr.hpp"

namespace tolvar {

struct IndexAffine {
  std::map<std::size_t, double> terms;  // program variable -> coefficient
  double constant = 0;
};

IndexAffine scale_index_affine(const IndexAffine& form, double factor);
IndexAffine add_index_affine(const IndexAffine& a, const IndexAffine& b);
IndexAffine subtract_index_affine(const IndexAffine& a, const IndexAffine& b);
// None when both have entries; otherwise the one with entries scaled by the other's constant.
std::optional<IndexAffine> mul_index_affine(const IndexAffine& a, const IndexAffine& b);

struct NamedAffine {
  std::map<std::string, double> terms;  // signal name -> coefficient, in byte order of names
  double constant = 0;
};

NamedAffine add_named_affine(const NamedAffine& a, const NamedAffine& b);
NamedAffine subtract_named_affine(const NamedAffine& a, const NamedAffine& b);
std::optional<NamedAffine> mul_named_affine(const NamedAffine& a, const NamedAffine& b);
// None for a divisor with entries or a constant divisor equal to 0.
std::optional<NamedAffine> div_named_affine(const NamedAffine& a, const NamedAffine& divisor);

// The term as a form over signal names, or none for a call, a remainder, a power, a product of
// two non-constant forms or a division by a non-constant form or by 0. Each distinct subterm is
// converted once.
std::optional<NamedAffine> named_affine_of_term(const ExprNode& term);

}  // namespace tolvar
