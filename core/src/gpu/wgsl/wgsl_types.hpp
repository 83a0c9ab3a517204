#pragma once
// The types the validator reasons about, and constant scalar values.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tolvar::gpu::wgsl {

enum class Scalar : std::uint8_t { Bool, I32, U32, F32, AbstractInt, AbstractFloat };

struct Type;
using TypePtr = std::shared_ptr<const Type>;

struct Type {
  enum class Kind : std::uint8_t { Void, Scalar, Vector, Array, Struct, Pointer, Atomic };
  Kind kind = Kind::Void;
  Scalar scalar = Scalar::F32;  // Scalar, and the element of Vector and Atomic
  std::uint32_t count = 0;      // Vector: components; Array: elements, 0 when runtime-sized
  TypePtr element;              // Array and Pointer: the element or pointee
  std::string name;             // Struct: its name; Pointer: its address space
  bool writable = false;        // Pointer: read_write access

  friend bool operator==(const Type& a, const Type& b);
};

bool is_abstract(Scalar s);
bool is_integer(Scalar s);
bool is_float(Scalar s);
std::string type_text(const Type& type);

// A constant scalar: integers exactly, floats as doubles (f32 values are exact in a double).
struct Constant {
  Scalar scalar = Scalar::AbstractInt;
  std::int64_t integer = 0;
  double real = 0;
  bool boolean = false;
};

}  // namespace tolvar::gpu::wgsl
