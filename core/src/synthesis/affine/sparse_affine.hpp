#pragma once
// Sparse affine forms, one shape over two kinds of key: over the variables of the mixed-integer
// program (IndexAffine), and over signal names (NamedAffine).
//
// Forms are plain values; no entry is ever removed, so a sum that cancels keeps its entry with
// coefficient 0, and a form counts as constant only when it has no entries at all. "None" (an
// empty optional) means the result is not affine; it is an answer, not an error.
#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace tolvar {

template <class Key>
struct SparseAffine {
  std::map<Key, double> terms;  // key -> coefficient, in the keys' order
  double constant = 0;
};

using IndexAffine = SparseAffine<std::size_t>;  // over program variables
using NamedAffine = SparseAffine<std::string>;  // over signal names, in byte order of names

IndexAffine scale_index_affine(const IndexAffine& form, double factor);
IndexAffine add_index_affine(const IndexAffine& a, const IndexAffine& b);
IndexAffine subtract_index_affine(const IndexAffine& a, const IndexAffine& b);
// None when both have entries; otherwise the one with entries scaled by the other's constant.
std::optional<IndexAffine> mul_index_affine(const IndexAffine& a, const IndexAffine& b);

NamedAffine add_named_affine(const NamedAffine& a, const NamedAffine& b);
NamedAffine subtract_named_affine(const NamedAffine& a, const NamedAffine& b);
std::optional<NamedAffine> mul_named_affine(const NamedAffine& a, const NamedAffine& b);
// None for a divisor with entries or a constant divisor equal to 0.
std::optional<NamedAffine> div_named_affine(const NamedAffine& a, const NamedAffine& divisor);

}  // namespace tolvar
