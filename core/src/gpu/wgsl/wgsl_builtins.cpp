// What the language gives: type constructors, bitcast and the built-in functions, the latter as
// a table of rows.
#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "gpu/wgsl/wgsl_checker.hpp"
#include "gpu/wgsl/wgsl_conversions.hpp"

namespace tolvar::gpu::wgsl {
namespace {

// How a built-in function takes its arguments.
enum class BuiltinShape : std::uint8_t {
  Alike,        // every argument of one scalar or vector shape, whose type it returns
  Select,       // two values of one shape, then a bool (or bools of that shape)
  Barrier,      // nothing, and gives no value: a statement only
  ArrayLength,  // a pointer to a runtime-sized array; gives u32
};

// The scalars an Alike function takes, never bool: floats, or integers too. An abstract integer
// argument gives i32, but f32 to abs.
enum class Elements : std::uint8_t { Floats, Numbers, NumbersAbstractToF32 };

// One row per built-in function. `builtin` checks `arity` as an exact argument count before it
// switches on `shape`, and only `alike` reads `elements`, so non-Alike rows carry `Numbers` as
// filler.
struct BuiltinRow {
  std::string_view name;
  std::size_t arity;
  BuiltinShape shape;
  Elements elements;  // of Alike rows
};

// Searched linearly by name. A callee not listed here makes `builtin` fail with "unknown
// function".
constexpr BuiltinRow kBuiltinFunctions[] = {
    {"sin", 1, BuiltinShape::Alike, Elements::Floats},
    {"cos", 1, BuiltinShape::Alike, Elements::Floats},
    {"tan", 1, BuiltinShape::Alike, Elements::Floats},
    {"floor", 1, BuiltinShape::Alike, Elements::Floats},
    {"ceil", 1, BuiltinShape::Alike, Elements::Floats},
    {"sqrt", 1, BuiltinShape::Alike, Elements::Floats},
    {"exp", 1, BuiltinShape::Alike, Elements::Floats},
    {"log", 1, BuiltinShape::Alike, Elements::Floats},
    {"round", 1, BuiltinShape::Alike, Elements::Floats},
    {"exp2", 1, BuiltinShape::Alike, Elements::Floats},
    {"log2", 1, BuiltinShape::Alike, Elements::Floats},
    {"fract", 1, BuiltinShape::Alike, Elements::Floats},
    {"trunc", 1, BuiltinShape::Alike, Elements::Floats},
    {"asin", 1, BuiltinShape::Alike, Elements::Floats},
    {"acos", 1, BuiltinShape::Alike, Elements::Floats},
    {"atan", 1, BuiltinShape::Alike, Elements::Floats},
    {"sinh", 1, BuiltinShape::Alike, Elements::Floats},
    {"cosh", 1, BuiltinShape::Alike, Elements::Floats},
    {"tanh", 1, BuiltinShape::Alike, Elements::Floats},
    {"inverseSqrt", 1, BuiltinShape::Alike, Elements::Floats},
    {"sign", 1, BuiltinShape::Alike, Elements::Floats},
    {"abs", 1, BuiltinShape::Alike, Elements::NumbersAbstractToF32},
    {"min", 2, BuiltinShape::Alike, Elements::Numbers},
    {"max", 2, BuiltinShape::Alike, Elements::Numbers},
    {"pow", 2, BuiltinShape::Alike, Elements::Floats},
    {"atan2", 2, BuiltinShape::Alike, Elements::Floats},
    {"step", 2, BuiltinShape::Alike, Elements::Floats},
    {"clamp", 3, BuiltinShape::Alike, Elements::Numbers},
    {"fma", 3, BuiltinShape::Alike, Elements::Floats},
    {"mix", 3, BuiltinShape::Alike, Elements::Floats},
    {"select", 3, BuiltinShape::Select, Elements::Numbers},
    {"workgroupBarrier", 0, BuiltinShape::Barrier, Elements::Numbers},
    {"storageBarrier", 0, BuiltinShape::Barrier, Elements::Numbers},
    {"arrayLength", 1, BuiltinShape::ArrayLength, Elements::Numbers},
};

// Returns the first row whose name matches, or null. Every name in the table appears once.
const BuiltinRow* builtin_row(std::string_view name) {
  for (const BuiltinRow& row : kBuiltinFunctions)
    if (row.name == name) return &row;
  return nullptr;
}

// The type arguments [from, to) meet at (abstract ones take the others' type).
Checked<TypePtr> common_type(const ExprNode& e, const std::vector<Value>& args, std::size_t from,
                             std::size_t to) {
  // Folds arguments [from, to) into one type, starting from the first. Kind and count must match
  // exactly, so there is no splatting: clamp(vec3<f32>, f32, f32) fails because Vector and Scalar
  // differ.
  TypePtr t = args[from].type;
  for (std::size_t k = from; k < to; ++k) {
    const Type& a = *args[k].type;
    // Built inside the loop so the message names the meet found so far, not the first argument's
    // type.
    const auto mixed = [&] {
      return fault(e.place,
                   fmt::format("`{}` cannot mix {} and {}", e.text, type_text(*t), type_text(a)));
    };
    if (!is_scalar_or_vector(a) || a.kind != t->kind || a.count != t->count) return mixed();
    const std::optional<Scalar> meet = common_scalar(t->scalar, a.scalar);
    if (!meet) return mixed();
    // Later arguments are compared against the meet so far rather than the first argument alone.
    t = with_scalar(*t, *meet);
  }
  return t;
}

// Meets all arguments, then applies the row's element rule. Per the Elements rule, min(1, 2) of
// two abstract integers gives i32, while abs(-3) gives f32 through `concretize_float`. The result
// never carries a constant, so built-in calls are not folded.
Checked<Value> alike(const ExprNode& e, const BuiltinRow& row, const std::vector<Value>& args) {
  const TypePtr t = TRY(common_type(e, args, 0, row.arity));
  // Bool is refused by every Alike row. Float-only rows also refuse a meet that is not a float.
  if (t->scalar == Scalar::Bool || (row.elements == Elements::Floats && !is_float(t->scalar)))
    return fault(e.place, fmt::format("`{}` cannot take {}", e.text, type_text(*t)));
  if (is_float(t->scalar) || row.elements == Elements::NumbersAbstractToF32)
    return value_of(concretize_float(t));
  return value_of(concretize(t));
}

}  // namespace

// Looks up the row, requires exactly its arity, then checks by shape. `statement` tells whether
// the call stands alone as a statement, which only barriers need.
Checked<Value> Checker::builtin(const ExprNode& e, const std::vector<Value>& args, bool statement) {
  const BuiltinRow* row = builtin_row(e.text);
  if (!row) return fault(e.place, fmt::format("unknown function `{}`", e.text));
  // For example, clamp(x, y) fails here with "takes 3 arguments, 2 given".
  if (args.size() != row->arity)
    return fault(e.place,
                 fmt::format("`{}` takes {} arguments, {} given", e.text, row->arity, args.size()));
  switch (row->shape) {
    case BuiltinShape::Alike:
      return alike(e, *row, args);
    // The two values meet as in Alike rows. The condition may be a scalar bool, or a bool vector
    // with the values' kind and count. So select(a, b, true) on vec2 values passes, and a
    // vec3<bool> condition does not.
    case BuiltinShape::Select: {
      const TypePtr t = TRY(common_type(e, args, 0, 2));
      const Type& c = *args[2].type;
      if (c.scalar != Scalar::Bool ||
          !(c.kind == Type::Kind::Scalar || (c.kind == t->kind && c.count == t->count)))
        return fault(e.place, "the condition of `select` must be bool");
      return value_of(concretize(t));
    }
    // Barriers give void and are accepted only as whole statements.
    case BuiltinShape::Barrier:
      if (!statement) return fault(e.place, fmt::format("`{}` returns nothing", e.text));
      return value_of(void_type());
    // An array count of 0 marks a runtime-sized array. `p.element` is read only after the pointer
    // kind is confirmed, through short-circuiting.
    case BuiltinShape::ArrayLength: {
      const Type& p = *args[0].type;
      if (p.kind != Type::Kind::Pointer || p.element->kind != Type::Kind::Array ||
          p.element->count != 0)
        return fault(e.place, "`arrayLength` needs a pointer to a runtime-sized array");
      return value_of(scalar_type(Scalar::U32));
    }
  }
  // Reached only if `shape` holds a value outside the four listed; each case above returns.
  return fault(e.place, fmt::format("unknown function `{}`", e.text));
}

// The target type is the single template argument, resolved before the argument count is checked.
Checked<Value> Checker::bitcast(const ExprNode& e, const std::vector<Value>& args) {
  if (!e.type || e.type->args.size() != 1 || !e.type->args[0].type)
    return fault(e.place, "bitcast needs a target type");
  const TypePtr to = TRY(resolve(e.type->args[0].type));
  if (args.size() != 1) return fault(e.place, "bitcast takes one argument");
  Value from = args[0];
  // Abstract scalars become i32 or f32 first. Abstract vectors are not converted here and meet the
  // numeric check as they are.
  if (from.type->kind == Type::Kind::Scalar && from.type->scalar == Scalar::AbstractInt)
    from = TRY(convert_to(from, scalar_type(Scalar::I32), e.place));
  if (from.type->kind == Type::Kind::Scalar && from.type->scalar == Scalar::AbstractFloat)
    from = TRY(convert_to(from, scalar_type(Scalar::F32), e.place));
  const Type& f = *from.type;
  // Source and target must both be numeric and agree in kind and component count, so vec4 goes to
  // vec4 only. The result is not constant.
  if (!is_numeric_scalar_or_vector(f) || !is_numeric_scalar_or_vector(*to) || f.kind != to->kind ||
      f.count != to->count)
    return fault(e.place, fmt::format("cannot bitcast {} to {}", type_text(f), type_text(*to)));
  // A constant bitcast to f32 may make infinity or NaN; the device compiler folds it at run
  // time and accepts it, so no range check applies here.
  return value_of(to);
}

// The type comes from a templated callee (`e.type`), is inferred for bare `array` or `vecN`, or is
// resolved from the callee name as plain type text.
Checked<Value> Checker::construct(const ExprNode& e, const std::vector<Value>& args) {
  TypePtr t;
  if (e.type) {
    t = TRY(resolve(e.type));
  } else if (e.text == "array" || (e.text.size() == 4 && e.text.starts_with("vec"))) {
    // Element type inferred from the arguments.
    if (args.empty()) return fault(e.place, "cannot infer the element type");
    // The first argument, concretized, fixes the element. For example, array(1, 2, 3) has a count
    // of 3, and the other arguments are checked later through `convert_to`.
    TypePtr first = concretize(args[0].type);
    if (e.text == "array") {
      auto a = std::make_shared<Type>();
      a->kind = Type::Kind::Array;
      a->element = first;
      a->count = static_cast<std::uint32_t>(args.size());
      t = a;
    } else {
      const Scalar s = first->kind == Type::Kind::Vector || first->kind == Type::Kind::Scalar
                           ? first->scalar
                           : Scalar::F32;
      // The fourth character gives the size: "vec3" yields 3.
      t = vector_type(s, static_cast<std::uint32_t>(e.text[3] - '0'));
    }
  } else {
    auto text = std::make_shared<TypeText>();
    text->place = e.place;
    text->name = e.text;
    t = TRY(resolve(text));
  }
  Value v = value_of(t);
  if (t->kind == Type::Kind::Scalar) {
    if (args.size() > 1) return fault(e.place, fmt::format("{} takes one argument", type_text(*t)));
    // With no argument, the result is a constant of that scalar with the other Constant fields
    // left at their defaults.
    if (args.empty()) {
      v.constant = Constant{.scalar = t->scalar};
      return v;
    }
    // Only a scalar argument is taken, so f32(vec2<f32>) is refused.
    if (!is_scalar_or_vector(*args[0].type) || args[0].type->kind != Type::Kind::Scalar)
      return fault(e.place,
                   fmt::format("cannot convert {} to {}", type_text(*args[0].type), type_text(*t)));
    // A constant argument stays constant through the conversion. A non-constant one leaves the
    // result non-constant.
    if (args[0].constant) v.constant = TRY(convert_constant(*args[0].constant, t->scalar, e.place));
    return v;
  }
  // Vectors add their count of components and scalars add one. vec4<f32>(v2, 1.0, 2.0) gives 2 + 1
  // + 1 = 4.
  if (t->kind == Type::Kind::Vector) {
    std::uint32_t components = 0;
    for (const Value& a : args) {
      if (!is_scalar_or_vector(*a.type))
        return fault(e.place, "a vector is built from scalars and vectors");
      const std::uint32_t n = a.type->kind == Type::Kind::Vector ? a.type->count : 1;
      // A lone argument skips the convertibility test, which lets vec3<f32>(vec3<i32>) through.
      if (!converts(*a.type, *with_scalar(*a.type, t->scalar)) && args.size() != 1)
        return fault(e.place,
                     fmt::format("cannot use {} in {}", type_text(*a.type), type_text(*t)));
      components += n;
    }
    // Zero arguments, or one scalar argument (a splat such as vec3<f32>(1.0)), need not match the
    // vector's count.
    if (!args.empty() && !(args.size() == 1 && components == 1) && components != t->count)
      return fault(e.place, fmt::format("{} needs {} components, {} given", type_text(*t), t->count,
                                        components));
    return v;
  }
  if (t->kind == Type::Kind::Array) {
    if (t->count == 0) return fault(e.place, "a runtime-sized array cannot be constructed");
    // Zero arguments are allowed. Otherwise every element must be given and must convert to the
    // element type.
    if (!args.empty() && args.size() != t->count)
      return fault(e.place, fmt::format("{} needs {} elements", type_text(*t), t->count));
    for (const Value& a : args) TRY(convert_to(a, t->element, e.place));
    return v;
  }
  // Only zero-argument struct construction passes.
  if (t->kind == Type::Kind::Struct) {
    if (!args.empty()) return fault(e.place, "struct construction is not supported here");
    return v;
  }
  return fault(e.place, fmt::format("{} cannot be constructed", type_text(*t)));
}

}  // namespace tolvar::gpu::wgsl
