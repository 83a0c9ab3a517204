#pragma once
// How the validator builds types and how values meet and convert: the implicit conversions of
// abstract values, and constants converted and checked against the range of their type.
#include <cstdint>
#include <optional>

#include "gpu/wgsl/wgsl_fault.hpp"
#include "gpu/wgsl/wgsl_types.hpp"

namespace tolvar::gpu::wgsl {

TypePtr scalar_type(Scalar s);
TypePtr vector_type(Scalar s, std::uint32_t n);
const TypePtr& void_type();
// The scalar or vector shape of t with scalar s.
TypePtr with_scalar(const Type& t, Scalar s);

bool is_scalar_or_vector(const Type& t);
bool is_numeric_scalar_or_vector(const Type& t);
std::uint32_t bit_width(Scalar s);

// Checks that a constant fits its scalar type.
CheckedStatus check_range(const Constant& c, Place place);
// The constant converted to scalar `to` (a conversion the language allows implicitly or by a
// value constructor).
Checked<Constant> convert_constant(const Constant& c, Scalar to, Place place);

// The scalar two operands meet at: equal, or an abstract one taking the other's type.
std::optional<Scalar> common_scalar(Scalar a, Scalar b);
// Whether a value of type `from` may stand where `to` is wanted.
bool converts(const Type& from, const Type& to);
// The concrete type an abstract value takes when nothing else decides.
TypePtr concretize(const TypePtr& t);
// The type an abstract value takes as a float: both abstract scalars become f32.
TypePtr concretize_float(const TypePtr& t);

}  // namespace tolvar::gpu::wgsl
