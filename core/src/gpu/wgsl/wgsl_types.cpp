/*
 * Compares the validator's types by structure and renders them as WGSL-style text. Equality first
 * requires the same kind, then compares only the fields that kind uses. type_text recurses through
 * element in the same way, so nested arrays and pointers print in full.
 */
#include "gpu/wgsl/wgsl_types.hpp"

#include <fmt/format.h>

namespace tolvar::gpu::wgsl {

bool operator==(const Type& a, const Type& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Type::Kind::Void:
      return true;
    case Type::Kind::Scalar:
    case Type::Kind::Atomic:
      return a.scalar == b.scalar;
    case Type::Kind::Vector:
      return a.scalar == b.scalar && a.count == b.count;
    case Type::Kind::Array:
      // Arrays compare count and pointee recursively. For Array and Pointer, element must be set,
      // since it is dereferenced unchecked. A count of 0 (runtime-sized) equals only another 0.
      return a.count == b.count && *a.element == *b.element;
    case Type::Kind::Struct:
      // Structs compare by name only, so two structs with the same name are equal whatever their
      // members.
      return a.name == b.name;
    case Type::Kind::Pointer:
      return a.name == b.name && a.writable == b.writable && *a.element == *b.element;
  }
  return false;
}

bool is_abstract(Scalar s) { return s == Scalar::AbstractInt || s == Scalar::AbstractFloat; }
bool is_integer(Scalar s) {
  // AbstractInt counts as an integer and AbstractFloat as a float, so these tests accept untyped
  // literals too.
  return s == Scalar::I32 || s == Scalar::U32 || s == Scalar::AbstractInt;
}
bool is_float(Scalar s) { return s == Scalar::F32 || s == Scalar::AbstractFloat; }

namespace {
const char* scalar_text(Scalar s) {
  switch (s) {
    case Scalar::Bool:
      return "bool";
    case Scalar::I32:
      return "i32";
    case Scalar::U32:
      return "u32";
    case Scalar::F32:
      return "f32";
    case Scalar::AbstractInt:
      return "abstract-int";
    case Scalar::AbstractFloat:
      return "abstract-float";
  }
  return "?";
}
}  // namespace

std::string type_text(const Type& type) {
  switch (type.kind) {
    case Type::Kind::Void:
      return "void";
    case Type::Kind::Scalar:
      return scalar_text(type.scalar);
    case Type::Kind::Atomic:
      return fmt::format("atomic<{}>", scalar_text(type.scalar));
    case Type::Kind::Vector:
      return fmt::format("vec{}<{}>", type.count, scalar_text(type.scalar));
    // Count 0 prints without a length, as array<f32>; any other count prints as array<f32, 4>.
    case Type::Kind::Array:
      return type.count == 0 ? fmt::format("array<{}>", type_text(*type.element))
                             : fmt::format("array<{}, {}>", type_text(*type.element), type.count);
    case Type::Kind::Struct:
      return type.name;
    case Type::Kind::Pointer:
      // name holds the address space, and ", read_write" is appended only when writable, as
      // ptr<storage, u32, read_write>.
      return fmt::format("ptr<{}, {}{}>", type.name, type_text(*type.element),
                         type.writable ? ", read_write" : "");
  }
  return "?";
}

}  // namespace tolvar::gpu::wgsl
