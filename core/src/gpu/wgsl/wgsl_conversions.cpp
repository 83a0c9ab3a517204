/*
 * Builds shared Type objects for scalars and vectors, and implements the value rules the checker
 * relies on: which scalar two operands meet at, whether a type converts implicitly, which concrete
 * type an abstract one takes, and how a constant changes under conversion. convert_constant
 * re-encodes a constant for its target and then passes it through check_range, so every converted
 * constant is range-checked against its new scalar. converts uses common_scalar for its scalar
 * rule and recurses through array elements. concretize also recurses into array elements, copying
 * the array type instead of changing the one it was given.
 */
#include "gpu/wgsl/wgsl_conversions.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <memory>

namespace tolvar::gpu::wgsl {

TypePtr scalar_type(Scalar s) {
  auto t = std::make_shared<Type>();
  t->kind = Type::Kind::Scalar;
  t->scalar = s;
  return t;
}

TypePtr vector_type(Scalar s, std::uint32_t n) {
  auto t = std::make_shared<Type>();
  t->kind = Type::Kind::Vector;
  t->scalar = s;
  t->count = n;
  return t;
}

const TypePtr& void_type() {
  // Every call returns the same default-constructed Type, created once on first use; callers treat
  // it as void.
  static const TypePtr kVoid = std::make_shared<Type>();
  return kVoid;
}

TypePtr with_scalar(const Type& t, Scalar s) {
  // Only the Vector kind keeps its count; every other kind yields a bare scalar of s.
  return t.kind == Type::Kind::Vector ? vector_type(s, t.count) : scalar_type(s);
}

bool is_scalar_or_vector(const Type& t) {
  return t.kind == Type::Kind::Scalar || t.kind == Type::Kind::Vector;
}

bool is_numeric_scalar_or_vector(const Type& t) {
  return is_scalar_or_vector(t) && t.scalar != Scalar::Bool;
}

// Every scalar is treated as 32 bits wide, which is what binary compares shift amounts against.
std::uint32_t bit_width(Scalar) { return 32; }

CheckedStatus check_range(const Constant& c, Place place) {
  switch (c.scalar) {
    case Scalar::I32:
      // Integers are stored in a 64-bit field, so an i32 or u32 constant can hold a value outside
      // its type until this check rejects it.
      if (c.integer < std::numeric_limits<std::int32_t>::min() ||
          c.integer > std::numeric_limits<std::int32_t>::max())
        return fault(place, fmt::format("constant {} does not fit in i32", c.integer));
      break;
    case Scalar::U32:
      if (c.integer < 0 || c.integer > std::numeric_limits<std::uint32_t>::max())
        return fault(place, fmt::format("constant {} does not fit in u32", c.integer));
      break;
    case Scalar::F32:
      // An f32 must be finite and within float's largest magnitude; a double such as 1e39 is
      // finite but still rejected here.
      if (!std::isfinite(c.real) || std::fabs(c.real) > std::numeric_limits<float>::max())
        return fault(place, "constant is not a finite f32 value");
      break;
    case Scalar::AbstractFloat:
      if (!std::isfinite(c.real)) return fault(place, "constant is not a finite value");
      break;
    // AbstractInt has no bound beyond its 64-bit storage, and Bool has no range.
    case Scalar::AbstractInt:
    case Scalar::Bool:
      break;
  }
  return {};
}

Checked<Constant> convert_constant(const Constant& c, Scalar to, Place place) {
  Constant out;
  out.scalar = to;
  const bool from_int = is_integer(c.scalar);
  if (to == Scalar::Bool) {
    // Numbers become bool by comparing against zero: 3 gives true, 0.0 gives false.
    out.boolean = c.scalar == Scalar::Bool ? c.boolean : (from_int ? c.integer != 0 : c.real != 0);
  } else if (is_integer(to)) {
    if (c.scalar == Scalar::Bool) {
      out.integer = c.boolean ? 1 : 0;
    } else if (from_int) {
      out.integer = c.integer;
      // A concrete integer converts to the other one by reinterpreting its bits.
      if (!is_abstract(c.scalar) && to == Scalar::U32)
        out.integer = static_cast<std::uint32_t>(c.integer);
      // For an i32 target the low 32 bits are read as signed, so u32 4294967295 becomes -1;
      // abstract integers keep their value and are left to check_range.
      if (!is_abstract(c.scalar) && to == Scalar::I32)
        out.integer = static_cast<std::int32_t>(c.integer);
    } else {
      if (!std::isfinite(c.real)) return fault(place, "constant is not finite");
      // A float becomes an integer by clamping to the target range and then truncating: -3.7 to
      // u32 gives 0, 3.7 to i32 gives 3, and 1e10 to i32 gives 2147483647.
      const double lo = to == Scalar::U32 ? 0.0 : -2147483648.0;
      const double hi = to == Scalar::U32 ? 4294967295.0 : 2147483647.0;
      out.integer = static_cast<std::int64_t>(std::trunc(std::fmin(std::fmax(c.real, lo), hi)));
    }
  } else {
    out.real = c.scalar == Scalar::Bool ? (c.boolean ? 1.0 : 0.0)
                                        : (from_int ? static_cast<double>(c.integer) : c.real);
    // Rounding to float precision happens only when the value fits, so an out-of-range value is
    // left unchanged for check_range to report.
    if (to == Scalar::F32 && std::isfinite(out.real) &&
        std::fabs(out.real) <= std::numeric_limits<float>::max())
      out.real = static_cast<float>(out.real);
  }
  // Runs for every target, so an abstract 3000000000 converted to i32 fails here.
  TRY_STATUS(check_range(out, place));
  return out;
}

std::optional<Scalar> common_scalar(Scalar a, Scalar b) {
  // AbstractInt meets any non-bool scalar, so AbstractInt with AbstractFloat gives AbstractFloat
  // in either order; AbstractFloat meets only floats; two different concrete scalars never meet.
  if (a == b) return a;
  if (a == Scalar::AbstractInt && b != Scalar::Bool) return b;
  if (b == Scalar::AbstractInt && a != Scalar::Bool) return a;
  if (a == Scalar::AbstractFloat && is_float(b)) return b;
  if (b == Scalar::AbstractFloat && is_float(a)) return a;
  return std::nullopt;
}

bool converts(const Type& from, const Type& to) {
  if (from == to) return true;
  if (from.kind != to.kind) return false;
  if (from.kind == Type::Kind::Scalar || from.kind == Type::Kind::Vector) {
    if (from.kind == Type::Kind::Vector && from.count != to.count) return false;
    // A concrete source converts only to an equal type, caught above; an abstract one converts
    // only when the meet is exactly the target, so AbstractFloat cannot become i32.
    if (!is_abstract(from.scalar)) return false;
    const std::optional<Scalar> meet = common_scalar(from.scalar, to.scalar);
    return meet && *meet == to.scalar;
  }
  // Arrays convert element by element when their counts match; structs, pointers and other kinds
  // convert only when equal.
  if (from.kind == Type::Kind::Array)
    return from.count == to.count && converts(*from.element, *to.element);
  return false;
}

TypePtr concretize(const TypePtr& t) {
  if (t->kind == Type::Kind::Scalar || t->kind == Type::Kind::Vector) {
    if (t->scalar == Scalar::AbstractInt) return with_scalar(*t, Scalar::I32);
    if (t->scalar == Scalar::AbstractFloat) return with_scalar(*t, Scalar::F32);
  }
  if (t->kind == Type::Kind::Array) {
    // The array type is copied before its element is replaced, because the input TypePtr may be
    // shared.
    auto a = std::make_shared<Type>(*t);
    a->element = concretize(t->element);
    return a;
  }
  return t;
}

TypePtr concretize_float(const TypePtr& t) {
  // Only the scalar field is tested, not the kind; unlike concretize, an AbstractInt becomes f32
  // here rather than i32.
  if (t->scalar == Scalar::AbstractInt || t->scalar == Scalar::AbstractFloat)
    return with_scalar(*t, Scalar::F32);
  return t;
}

}  // namespace tolvar::gpu::wgsl
