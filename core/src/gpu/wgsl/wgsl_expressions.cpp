// Expressions: literals, names, operators with their constant folding, members, indices, and the
// dispatch of calls.
#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "gpu/wgsl/wgsl_checker.hpp"
#include "gpu/wgsl/wgsl_conversions.hpp"

namespace tolvar::gpu::wgsl {
namespace {

// The test is loose: any 4- or 5-character name starting with vec counts as a type name here.
bool is_type_name(const std::string& n) {
  return n == "f32" || n == "u32" || n == "i32" || n == "bool" || n == "array" ||
         ((n.size() == 4 || n.size() == 5) && n.starts_with("vec"));
}

}  // namespace

Checked<Value> Checker::convert_to(const Value& v, const TypePtr& to, Place place) {
  // The value is checked for convertibility, passed through load, then retyped; only a scalar
  // target re-encodes the constant through convert_constant, so an abstract 1 used as f32 becomes
  // 1.0.
  if (!converts(*v.type, *to))
    return fault(place, fmt::format("cannot use {} where {} is expected", type_text(*v.type),
                                    type_text(*to)));
  Value out = load(v);
  out.type = to;
  if (v.constant && to->kind == Type::Kind::Scalar)
    out.constant = TRY(convert_constant(*v.constant, to->scalar, place));
  return out;
}

Checked<Value> Checker::concretized(const Value& v, Place place) {
  // An abstract 3 becomes i32 3, and 2.5 becomes f32 2.5.
  return convert_to(v, concretize(v.type), place);
}

Checked<std::optional<Constant>> Checker::constant_of(const ExprPtr& e) {
  // Local scopes are moved aside so that a constant context sees only module bindings; they are
  // restored before the result is examined, so a failure still leaves scopes_ intact.
  auto saved_scopes = std::move(scopes_);
  scopes_.clear();
  const Checked<Value> v = expression(e);
  scopes_ = std::move(saved_scopes);
  if (!v) return std::unexpected(v.error());
  // nullopt means the expression was valid but not constant.
  return v->constant;
}

Checked<Value> Checker::literal(const ExprNode& e) {
  Value v;
  Constant c;
  std::string text = e.text;
  if (e.kind == ExprKind::BoolLiteral) {
    c.scalar = Scalar::Bool;
    c.boolean = text == "true";
  } else if (e.kind == ExprKind::IntLiteral) {
    c.scalar = Scalar::AbstractInt;
    // A u or i suffix fixes the type; without one the literal is AbstractInt.
    if (text.back() == 'u') c.scalar = Scalar::U32;
    if (text.back() == 'i') c.scalar = Scalar::I32;
    if (c.scalar != Scalar::AbstractInt) text.pop_back();
    // The suffix is removed before this test, so 0x10u is parsed as hex 16.
    const bool hex = text.size() > 2 && (text[1] == 'x' || text[1] == 'X');
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, hex ? 16 : 10);
    // Integers live in int64, so a literal above its maximum, such as 0xFFFFFFFFFFFFFFFF, is
    // rejected even though strtoull could hold it.
    if (errno == ERANGE ||
        parsed > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()))
      return fault(e.place, fmt::format("integer literal `{}` is too large", e.text));
    // A lone 0 is allowed and 012 is not; hex literals skip this test.
    if (text.size() > 1 && text[0] == '0' && !hex)
      return fault(e.place, "integer literals have no leading zeros");
    c.integer = static_cast<std::int64_t>(parsed);
  } else {
    c.scalar = Scalar::AbstractFloat;
    // An f suffix makes f32, an h suffix is rejected, and anything else is AbstractFloat.
    if (text.back() == 'f') {
      c.scalar = Scalar::F32;
      text.pop_back();
    } else if (text.back() == 'h') {
      return fault(e.place, "f16 needs an extension this shader does not enable");
    }
    c.real = std::strtod(text.c_str(), nullptr);
    // An f32 literal is rounded to float precision, so 0.1f holds float 0.1 rather than the double
    // value.
    if (c.scalar == Scalar::F32 && std::isfinite(c.real) &&
        std::fabs(c.real) <= std::numeric_limits<float>::max())
      c.real = static_cast<float>(c.real);
  }
  // Concrete literals are range-checked here, so 4294967296u and 2147483648i fail.
  TRY_STATUS(check_range(c, e.place));
  v.type = scalar_type(c.scalar);
  v.constant = c;
  return v;
}

Checked<Value> Checker::expression(const ExprPtr& ep, bool statement) {
  const ExprNode& e = *ep;
  switch (e.kind) {
    case ExprKind::IntLiteral:
    case ExprKind::FloatLiteral:
    case ExprKind::BoolLiteral:
      return literal(e);
    case ExprKind::Name: {
      const Binding* b = lookup(e.text);
      if (!b) return fault(e.place, fmt::format("no definition in scope for `{}`", e.text));
      // The binding's Value is returned as stored, reference flag included; operators call load on
      // it themselves.
      return b->value;
    }
    case ExprKind::Unary:
      return unary(e);
    case ExprKind::Binary: {
      // Both operands are checked left then right and loaded before binary sees them.
      const Value l = load(TRY(expression(e.operands[0])));
      const Value r = load(TRY(expression(e.operands[1])));
      return binary(e.text, l, r, e.place);
    }
    case ExprKind::Member:
      return member(e);
    case ExprKind::Index:
      return index(e);
    case ExprKind::Call:
      return call_expression(e, statement);
  }
  return fault(e.place, "unknown expression");
}

Checked<Value> Checker::unary(const ExprNode& e) {
  Value operand = TRY(expression(e.operands[0]));
  if (e.text == "&") {
    if (!operand.reference) return fault(e.place, "only a variable can have its address taken");
    if (operand.address_space != "function" && operand.address_space != "private")
      return fault(e.place, "only function or private variables can be passed by pointer");
    auto p = std::make_shared<Type>();
    p->kind = Type::Kind::Pointer;
    // The pointer takes the variable's address space, element type and writability.
    p->name = operand.address_space;
    p->element = operand.type;
    p->writable = operand.writable;
    return value_of(p);
  }
  if (e.text == "*") {
    // The operand is loaded first, and the result is a reference into the pointee carrying the
    // pointer's space and writability.
    operand = load(operand);
    if (operand.type->kind != Type::Kind::Pointer)
      return fault(e.place, "only a pointer can be dereferenced");
    Value v;
    v.type = operand.type->element;
    v.reference = true;
    v.writable = operand.type->writable;
    v.address_space = operand.type->name;
    return v;
  }
  operand = load(operand);
  const Type& t = *operand.type;
  if (!is_scalar_or_vector(t))
    return fault(e.place, fmt::format("operator `{}` cannot apply to {}", e.text, type_text(t)));
  Value v = operand;
  if (e.text == "-") {
    if (t.scalar == Scalar::Bool || t.scalar == Scalar::U32)
      return fault(e.place, fmt::format("operator `-` cannot apply to {}", type_text(t)));
    // Both numeric fields are negated because only one is meaningful for the scalar; check_range
    // then catches results out of range, so -(-2147483648i) fails for i32.
    if (v.constant) {
      v.constant->integer = -v.constant->integer;
      v.constant->real = -v.constant->real;
      TRY_STATUS(check_range(*v.constant, e.place));
    }
  } else if (e.text == "!") {
    if (t.scalar != Scalar::Bool) return fault(e.place, "operator `!` needs bool");
    if (v.constant) v.constant->boolean = !v.constant->boolean;
  } else {
    if (!is_integer(t.scalar)) return fault(e.place, "operator `~` needs an integer");
    if (v.constant) {
      // The complement works on the 64-bit store: ~0u would be -1, and the mask turns it into
      // 4294967295, while i32 ~0 stays -1.
      v.constant->integer = ~v.constant->integer;
      if (t.scalar == Scalar::U32) v.constant->integer &= 0xffffffffLL;
    }
  }
  return v;
}

Checked<Value> Checker::binary(const std::string& op, Value l, Value r, Place place) {
  const Type& lt = *l.type;
  const Type& rt = *r.type;
  if (!is_scalar_or_vector(lt) || !is_scalar_or_vector(rt))
    return fault(place, fmt::format("operator `{}` cannot apply to {} and {}", op, type_text(lt),
                                    type_text(rt)));
  if (op == "<<" || op == ">>") {
    if (!is_integer(lt.scalar)) return fault(place, "a shift needs an integer on the left");
    // The amount must be an integer other than i32, with the same kind and count as the left side.
    if (!is_integer(rt.scalar) || rt.scalar == Scalar::I32 || lt.kind != rt.kind ||
        lt.count != rt.count)
      return fault(place, "a shift amount must be u32 of the left side's shape");
    Value v = l;
    // The result keeps the left type, and its constant is cleared unless both sides are constant.
    v.constant.reset();
    // With a width of 32, a known shift amount of 32 or more is rejected.
    if (r.constant && r.constant->integer >= bit_width(lt.scalar))
      return fault(place,
                   fmt::format("shift by {} is not less than the bit width", r.constant->integer));
    if (r.constant && r.constant->integer < 0)
      return fault(place, "a shift amount cannot be negative");
    if (l.constant && r.constant) {
      v.constant = l.constant;
      const auto bits = static_cast<unsigned>(r.constant->integer);
      if (op == "<<") {
        // For u32, 0x80000000u << 1 masks to 0; for i32 the low 32 bits are read as signed, so 1i
        // << 31 gives -2147483648.
        std::uint64_t value = static_cast<std::uint64_t>(l.constant->integer) << bits;
        if (lt.scalar == Scalar::U32) value &= 0xffffffffULL;
        v.constant->integer = lt.scalar == Scalar::I32 ? static_cast<std::int32_t>(value)
                                                       : static_cast<std::int64_t>(value);
      } else {
        // Right shift works on the signed 64-bit store, so a negative i32 keeps its sign.
        v.constant->integer = l.constant->integer >> bits;
      }
    }
    return v;
  }
  const std::optional<Scalar> meet = common_scalar(lt.scalar, rt.scalar);
  if (!meet)
    return fault(place, fmt::format("operator `{}` cannot combine {} and {}", op, type_text(lt),
                                    type_text(rt)));
  const bool vectors = lt.kind == Type::Kind::Vector || rt.kind == Type::Kind::Vector;
  if (lt.kind == Type::Kind::Vector && rt.kind == Type::Kind::Vector && lt.count != rt.count)
    return fault(place, "vectors of different sizes");
  const bool arithmetic = op == "+" || op == "-" || op == "*" || op == "/" || op == "%";
  // Only arithmetic may mix a scalar with a vector, as in vec3<f32> * 2.0; the other operators
  // need equal shapes.
  if (vectors && lt.kind != rt.kind && !arithmetic)
    return fault(place, fmt::format("operator `{}` needs equal shapes", op));
  const std::uint32_t count = std::max(lt.count, rt.count);
  auto shaped = [&](Scalar s) { return vectors ? vector_type(s, count) : scalar_type(s); };
  Value v;
  std::optional<Constant> a, b;
  // Constants fold only when both sides are known, after both are converted to the meet, so 1 +
  // 2.5 folds as AbstractFloat 3.5.
  if (l.constant && r.constant) {
    a = TRY(convert_constant(*l.constant, *meet, place));
    b = TRY(convert_constant(*r.constant, *meet, place));
  }
  if (arithmetic) {
    if (*meet == Scalar::Bool)
      return fault(place, fmt::format("operator `{}` cannot apply to bool", op));
    v.type = shaped(*meet);
    if (a && b) {
      v.constant = TRY(fold_arithmetic(op, *a, *b, place));
    } else if (r.constant && is_integer(*meet) && (op == "/" || op == "%")) {
      const Constant divisor = TRY(convert_constant(*r.constant, *meet, place));
      if (divisor.integer == 0) return fault(place, "integer division by zero");
    }
    return v;
  }
  if (op == "&&" || op == "||") {
    if (*meet != Scalar::Bool || vectors)
      return fault(place, fmt::format("operator `{}` needs bool", op));
    v.type = scalar_type(Scalar::Bool);
    if (a && b)
      v.constant =
          Constant{.scalar = Scalar::Bool,
                   .boolean = op == "&&" ? a->boolean && b->boolean : a->boolean || b->boolean};
    return v;
  }
  if (op == "&" || op == "|" || op == "^") {
    // Floats take no bitwise operators; bool takes & and | as logical operators but not ^.
    if (is_float(*meet) || (*meet == Scalar::Bool && op == "^"))
      return fault(place, fmt::format("operator `{}` cannot apply to {}", op,
                                      type_text(*with_scalar(lt, *meet))));
    v.type = shaped(*meet);
    if (a && b) {
      v.constant = a;
      if (*meet == Scalar::Bool)
        v.constant->boolean = op == "&" ? a->boolean && b->boolean : a->boolean || b->boolean;
      else
        v.constant->integer = op == "&"   ? (a->integer & b->integer)
                              : op == "|" ? (a->integer | b->integer)
                                          : (a->integer ^ b->integer);
    }
    return v;
  }
  // Comparisons.
  if (*meet == Scalar::Bool && op != "==" && op != "!=")
    return fault(place, fmt::format("operator `{}` cannot compare bool", op));
  v.type = vectors ? vector_type(Scalar::Bool, count) : scalar_type(Scalar::Bool);
  // Vector comparisons get a bool vector type but are never folded; scalar ones are compared as
  // doubles after conversion to the meet.
  if (a && b && !vectors) {
    const double x = is_integer(*meet) ? static_cast<double>(a->integer) : a->real;
    const double y = is_integer(*meet) ? static_cast<double>(b->integer) : b->real;
    const bool result = op == "=="   ? x == y
                        : op == "!=" ? x != y
                        : op == "<"  ? x < y
                        : op == ">"  ? x > y
                        : op == "<=" ? x <= y
                                     : x >= y;
    v.constant = Constant{.scalar = Scalar::Bool, .boolean = result};
  }
  return v;
}

Checked<Constant> Checker::fold_arithmetic(const std::string& op, Constant a, const Constant& b,
                                           Place place) {
  if (is_integer(a.scalar)) {
    if ((op == "/" || op == "%") && b.integer == 0) return fault(place, "integer division by zero");
    // The arithmetic runs in 128 bits so the int64 check sees the exact result; 2^62 * 4 is caught
    // instead of wrapping.
    __int128 x = a.integer, y = b.integer, r = 0;
    if (op == "+")
      r = x + y;
    else if (op == "-")
      r = x - y;
    else if (op == "*")
      r = x * y;
    else if (op == "/")
      r = x / y;
    else
      r = x % y;
    if (r > std::numeric_limits<std::int64_t>::max() ||
        r < std::numeric_limits<std::int64_t>::min())
      return fault(place, "constant integer overflow");
    a.integer = static_cast<std::int64_t>(r);
    // Concrete integers must also fit their 32-bit range, so 2147483647i + 1i and 0u - 1u both
    // fail.
    if (!is_abstract(a.scalar) &&
        (a.integer < (a.scalar == Scalar::U32 ? 0 : std::numeric_limits<std::int32_t>::min()) ||
         a.integer >
             (a.scalar == Scalar::U32 ? 4294967295LL : std::numeric_limits<std::int32_t>::max())))
      return fault(place, fmt::format("constant {} overflows {}", a.integer,
                                      a.scalar == Scalar::U32 ? "u32" : "i32"));
  } else {
    if (op == "+")
      a.real += b.real;
    else if (op == "-")
      a.real -= b.real;
    else if (op == "*")
      a.real *= b.real;
    else if (op == "/")
      a.real /= b.real;
    else
      a.real = std::fmod(a.real, b.real);
    // An f32 result is rounded to float precision when it fits; otherwise check_range rejects it,
    // as it does a non-finite result such as 1.0 / 0.0.
    if (a.scalar == Scalar::F32 && std::isfinite(a.real) &&
        std::fabs(a.real) <= std::numeric_limits<float>::max())
      a.real = static_cast<float>(a.real);
    TRY_STATUS(check_range(a, place));
  }
  return a;
}

Checked<Value> Checker::member(const ExprNode& e) {
  Value base = TRY(expression(e.operands[0]));
  const Type& t = *base.type;
  if (t.kind == Type::Kind::Struct) {
    // Member types come from struct_members_ by struct name; the result keeps the base's reference
    // status and drops any constant.
    const auto& members = struct_members_[t.name];
    auto it = members.find(e.text);
    if (it == members.end())
      return fault(e.place, fmt::format("{} has no member `{}`", t.name, e.text));
    base.type = it->second;
    base.constant.reset();
    return base;
  }
  if (t.kind == Type::Kind::Vector) {
    if (e.text.size() > 4) return fault(e.place, "a swizzle has at most four components");
    for (char c : e.text) {
      // Each letter is looked up in xyzw if it belongs there and in rgba otherwise; a letter past
      // the vector's size, like z on a vec2, fails.
      const std::string_view set =
          std::string_view("xyzw").find(c) != std::string_view::npos ? "xyzw" : "rgba";
      const std::size_t k = set.find(c);
      if (k == std::string_view::npos || k >= t.count)
        return fault(e.place, fmt::format("{} has no component `{}`", type_text(t), e.text));
    }
    base.type = e.text.size() == 1
                    ? scalar_type(t.scalar)
                    : vector_type(t.scalar, static_cast<std::uint32_t>(e.text.size()));
    // A multi-component swizzle is loaded into a plain value, while a single component keeps the
    // base's reference status.
    if (e.text.size() > 1) base = load(base);
    base.constant.reset();
    return base;
  }
  return fault(e.place, fmt::format("{} has no members", type_text(t)));
}

Checked<Value> Checker::index(const ExprNode& e) {
  Value base = TRY(expression(e.operands[0]));
  const Value at = load(TRY(expression(e.operands[1])));
  if (at.type->kind != Type::Kind::Scalar || !is_integer(at.type->scalar))
    return fault(e.place, fmt::format("an index must be an integer, not {}", type_text(*at.type)));
  const Type& t = *base.type;
  std::uint32_t count = 0;
  if (t.kind == Type::Kind::Array) {
    count = t.count;
    base.type = t.element;
  } else if (t.kind == Type::Kind::Vector) {
    count = t.count;
    base.type = scalar_type(t.scalar);
  } else {
    return fault(e.place, fmt::format("{} cannot be indexed", type_text(t)));
  }
  // A constant index is bounds-checked; a count of 0 marks a runtime-sized array, which gets only
  // the negative check.
  if (at.constant && (at.constant->integer < 0 || (count != 0 && at.constant->integer >= count)))
    return fault(e.place, fmt::format("index {} is out of bounds for {}", at.constant->integer,
                                      type_text(t)));
  base.constant.reset();
  return base;
}

Checked<Value> Checker::call_expression(const ExprNode& e, bool statement) {
  std::vector<Value> args;
  for (const ExprPtr& a : e.operands) args.push_back(load(TRY(expression(a))));
  // A user function is chosen only when the call has no explicit type; typed calls go to
  // construct.
  if (auto it = functions_.find(e.text); it != functions_.end() && !e.type) {
    const FunctionSignature& sig = it->second;
    for (const Attribute& a : sig.function->attributes)
      if (a.name == "compute") return fault(e.place, "an entry point cannot be called");
    if (args.size() != sig.params.size())
      return fault(e.place, fmt::format("`{}` takes {} arguments, {} given", e.text,
                                        sig.params.size(), args.size()));
    for (std::size_t k = 0; k < args.size(); ++k)
      TRY(convert_to(args[k], sig.params[k], e.operands[k]->place));
    // The edge is recorded under the function being checked, feeding check_recursion.
    calls_[current_name_].insert(e.text);
    // A void function may only be called as a statement.
    if (!statement && sig.result->kind == Type::Kind::Void)
      return fault(e.place, fmt::format("`{}` returns nothing", e.text));
    return value_of(sig.result);
  }
  if (e.text == "bitcast") return bitcast(e, args);
  // Struct names and type spellings construct values, and any other name is treated as a built-in
  // function.
  if (e.type || structs_.contains(e.text) || is_type_name(e.text)) return construct(e, args);
  return builtin(e, args, statement);
}

}  // namespace tolvar::gpu::wgsl
