// Types as written, module-scope declarations, entry points and the call graph.
#include <fmt/format.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "gpu/wgsl/wgsl_checker.hpp"
#include "gpu/wgsl/wgsl_conversions.hpp"
#include "util/limits.hpp"

namespace tolvar::gpu::wgsl {

// Turns a parsed type spelling into a Type. Built-in scalars are tried first, then vecN<T>, the
// vecNf/u/i shorthands, array, atomic and ptr, and declared structs last, so a struct whose name
// matches an earlier case is never reached.
Checked<TypePtr> Checker::resolve(const TypeTextPtr& text) {
  const std::string& n = text->name;
  static const std::map<std::string, Scalar, std::less<>> kScalars = {
      {"f32", Scalar::F32}, {"u32", Scalar::U32}, {"i32", Scalar::I32}, {"bool", Scalar::Bool}};
  if (auto it = kScalars.find(n); it != kScalars.end()) {
    if (!text->args.empty()) return fault(text->place, fmt::format("`{}` takes no arguments", n));
    return scalar_type(it->second);
  }
  // A name counts as a vector spelling only if it starts with vec and its fourth character is a
  // digit from 2 to 4; vec3 (length 4) needs a type argument, while vec3f (length 5) carries its
  // scalar as a suffix.
  const bool vector = n.starts_with("vec") && n.size() >= 4 && n[3] >= '2' && n[3] <= '4';
  if (vector && n.size() == 4) {
    if (text->args.size() != 1) return fault(text->place, "a vector type needs one type argument");
    if (!text->args[0].type)
      return fault(text->place, fmt::format("`{}` needs a type argument", n));
    const TypePtr element = TRY(resolve(text->args[0].type));
    // The element must be a concrete scalar, so vec2<vec2<f32>> is rejected, as is any element
    // that resolves to an abstract scalar.
    if (element->kind != Type::Kind::Scalar || is_abstract(element->scalar))
      return fault(text->place, fmt::format("`{}` needs a scalar type argument", n));
    // The count comes from the digit, so vec3 gives 3.
    return vector_type(element->scalar, static_cast<std::uint32_t>(n[3] - '0'));
  }
  if (vector && n.size() == 5) {
    static const std::map<char, Scalar> kSuffixes = {
        {'f', Scalar::F32}, {'u', Scalar::U32}, {'i', Scalar::I32}};
    // A suffix outside f, u and i, such as vec3h, falls through to the remaining cases and
    // normally ends as an unknown type.
    if (auto it = kSuffixes.find(n[4]); it != kSuffixes.end())
      return vector_type(it->second, static_cast<std::uint32_t>(n[3] - '0'));
  }
  if (n == "array") return resolve_array(*text);
  if (n == "atomic") {
    if (text->args.empty() || !text->args[0].type)
      return fault(text->place, fmt::format("`{}` needs a type argument", n));
    const TypePtr element = TRY(resolve(text->args[0].type));
    if (element->kind != Type::Kind::Scalar || is_abstract(element->scalar))
      return fault(text->place, fmt::format("`{}` needs a scalar type argument", n));
    auto a = std::make_shared<Type>();
    a->kind = Type::Kind::Atomic;
    a->scalar = element->scalar;
    // The integer check runs after the Type is built, so atomic<f32> passes the scalar check above
    // and is rejected here.
    if (!is_integer(a->scalar)) return fault(text->place, "atomics hold u32 or i32");
    return a;
  }
  if (n == "ptr") return resolve_pointer(*text);
  if (auto it = structs_.find(n); it != structs_.end()) {
    if (!text->args.empty()) return fault(text->place, "a struct type takes no arguments");
    return it->second;
  }
  return fault(text->place, fmt::format("unknown type `{}`", n));
}

Checked<TypePtr> Checker::resolve_array(const TypeText& text) {
  if (text.args.empty() || text.args.size() > 2)
    return fault(text.place, "`array` needs an element type and a count");
  if (!text.args[0].type) return fault(text.place, "`array` needs a type argument");
  auto a = std::make_shared<Type>();
  a->kind = Type::Kind::Array;
  a->element = TRY(resolve(text.args[0].type));
  // A runtime-sized array may only be outermost, so array<array<u32>> fails.
  if (a->element->kind == Type::Kind::Array && a->element->count == 0)
    return fault(text.place, "a runtime-sized array cannot be an element");
  if (a->element->kind == Type::Kind::Pointer || a->element->kind == Type::Kind::Void)
    return fault(text.place, "array elements must be sized values");
  if (text.args.size() == 2) {
    // The count may be a constant expression such as 4 or 2 + 2, or the bare name of a module
    // constant, which named_constant looks up.
    const std::optional<Constant> count = text.args[1].value ? TRY(constant_of(text.args[1].value))
                                                             : named_constant(text.args[1].type);
    if (!count || !is_integer(count->scalar))
      return fault(text.place, "an array count must be a constant integer");
    // Zero and negatives are rejected, so count 0 stays reserved for the runtime-sized case.
    if (count->integer <= 0) return fault(text.place, "an array count must be positive");
    if (count->integer > std::numeric_limits<std::uint32_t>::max())
      return fault(text.place, "the array count is too large");
    a->count = static_cast<std::uint32_t>(count->integer);
  }
  return a;
}

Checked<TypePtr> Checker::resolve_pointer(const TypeText& text) {
  if (text.args.size() < 2 || !text.args[0].type)
    return fault(text.place, "`ptr` needs an address space and a type");
  auto p = std::make_shared<Type>();
  p->kind = Type::Kind::Pointer;
  // The address space is kept in the pointer type's name field; unary and declare_function compare
  // that field against function and private.
  p->name = text.args[0].type->name;
  static const std::set<std::string, std::less<>> kSpaces = {"function", "private", "workgroup",
                                                             "uniform", "storage"};
  if (!kSpaces.contains(p->name))
    return fault(text.place, fmt::format("unknown address space `{}`", p->name));
  if (!text.args[1].type) return fault(text.place, "`ptr` needs a type argument");
  p->element = TRY(resolve(text.args[1].type));
  // Default writability: uniform is read-only, storage is read-only unless read_write is given,
  // and function, private and workgroup are writable. An explicit access mode overrides every
  // default.
  p->writable = p->name != "uniform";
  if (text.args.size() == 3) {
    if (!text.args[2].type) return fault(text.place, "bad access mode");
    const std::string& access = text.args[2].type->name;
    if (access != "read" && access != "read_write") return fault(text.place, "bad access mode");
    p->writable = access == "read_write";
  } else if (p->name == "storage") {
    p->writable = false;
  }
  return p;
}

std::optional<Constant> Checker::named_constant(const TypeTextPtr& text) {
  // Only module-scope bindings are searched, and a module variable holds no constant, so a local
  // name or a var both give nullopt.
  if (!text || !text->args.empty()) return std::nullopt;
  if (auto it = globals_.find(text->name); it != globals_.end()) return it->second.value.constant;
  return std::nullopt;
}

// Member types are resolved against structs_, which gains this struct only after every member
// passes, so a struct cannot name itself and can only use structs registered before it.
CheckedStatus Checker::declare_struct(const Struct& s) {
  auto t = std::make_shared<Type>();
  t->kind = Type::Kind::Struct;
  t->name = s.name;
  std::map<std::string, TypePtr, std::less<>> members;
  for (const StructMember& m : s.members) {
    TypePtr mt = TRY(resolve(m.type));
    if (mt->kind == Type::Kind::Pointer)
      return fault(m.place, "a struct member cannot be a pointer");
    // A repeated member name fails at its second occurrence.
    if (!members.emplace(m.name, mt).second)
      return fault(m.place, fmt::format("member `{}` is declared twice", m.name));
  }
  if (members.empty()) return fault(s.place, "a struct needs at least one member");
  // Members are stored apart from the Type, keyed by struct name; member() finds them through the
  // Type's name.
  struct_members_[s.name] = std::move(members);
  structs_[s.name] = t;
  return {};
}

Checked<std::optional<std::int64_t>> Checker::attribute_integer(
    const std::vector<Attribute>& attributes, std::string_view name) {
  // The first attribute with the given name is used; nullopt means none is present, and an
  // argument that is not a non-negative constant integer faults.
  for (const Attribute& a : attributes)
    if (a.name == name) {
      if (a.args.size() != 1) return fault(a.place, fmt::format("@{} takes one argument", name));
      const std::optional<Constant> c = TRY(constant_of(a.args[0]));
      if (!c || !is_integer(c->scalar) || c->integer < 0)
        return fault(a.place, fmt::format("@{} needs a non-negative constant integer", name));
      return c->integer;
    }
  return std::nullopt;
}

CheckedStatus Checker::declare_global(const Global& g) {
  Binding b;
  if (g.is_const) {
    if (!g.value) return fault(g.place, "a constant needs a value");
    // A const must fold to a constant; with a written type it is converted, so const x: f32 = 1
    // stores f32 1.0, and without one it keeps its abstract type.
    Value v = TRY(expression(g.value));
    if (!v.constant) return fault(g.place, "a module constant needs a constant value");
    if (g.type) {
      const TypePtr type = TRY(resolve(g.type));
      v = TRY(convert_to(v, type, g.place));
    }
    b.value = v;
    globals_[g.name] = b;
    return {};
  }
  if (!g.type) return fault(g.place, "a module-scope variable needs a type");
  const TypePtr type = TRY(resolve(g.type));
  // Without an address space the variable lives in private memory.
  const std::string& space = g.address_space.empty() ? std::string("private") : g.address_space;
  const auto group = TRY(attribute_integer(g.attributes, "group"));
  const auto binding = TRY(attribute_integer(g.attributes, "binding"));
  if (space == "uniform" || space == "storage") {
    if (!group || !binding) return fault(g.place, "a resource variable needs @group and @binding");
    // A second resource variable at the same group and binding is rejected.
    if (!bindings_.emplace(*group, *binding).second)
      return fault(g.place, fmt::format("@group({}) @binding({}) is used twice", *group, *binding));
    if (g.value) return fault(g.place, "a resource variable cannot have an initializer");
    if (space == "uniform" && type->kind == Type::Kind::Array && type->count == 0)
      return fault(g.place, "a uniform buffer cannot hold a runtime-sized array");
  } else if (space == "workgroup" || space == "private") {
    if (group || binding) return fault(g.place, "only resource variables take @group and @binding");
    if (space == "workgroup" && g.value)
      return fault(g.place, "a workgroup variable cannot have an initializer");
    if (type->kind == Type::Kind::Array && type->count == 0)
      return fault(g.place, "a runtime-sized array lives only in a storage buffer");
  } else {
    // Other spaces, such as function, are rejected at module scope.
    return fault(g.place, fmt::format("address space `{}` is not allowed at module scope", space));
  }
  if (!g.access.empty()) {
    if (space != "storage") return fault(g.place, "only storage variables take an access mode");
    if (g.access != "read" && g.access != "read_write")
      return fault(g.place, fmt::format("unknown access mode `{}`", g.access));
  }
  b.value.type = type;
  b.value.reference = true;
  b.value.address_space = space;
  // Workgroup and private variables are writable, storage ones only with read_write, and uniform
  // ones never.
  b.value.writable = space == "workgroup" || space == "private" ||
                     (space == "storage" && g.access == "read_write");
  if (g.value) {
    // The initializer is checked for convertibility only; the converted value is discarded, so a
    // module var binding holds no constant.
    const Value initial = TRY(expression(g.value));
    TRY(convert_to(initial, type, g.place));
  }
  globals_[g.name] = b;
  return {};
}

CheckedStatus Checker::declare_function(const Function& f) {
  // A function without a result gets the shared void type.
  FunctionSignature sig{&f, {}, f.result ? TRY(resolve(f.result)) : void_type()};
  for (const Param& p : f.params) {
    TypePtr t = TRY(resolve(p.type));
    if (t->kind == Type::Kind::Array && t->count == 0)
      return fault(p.place, "a parameter cannot be a runtime-sized array");
    // Pointer parameters are limited to the function and private spaces, the same spaces unary
    // allows & on.
    if (t->kind == Type::Kind::Pointer && t->name != "function" && t->name != "private")
      return fault(p.place, "a pointer parameter must point to function or private memory");
    sig.params.push_back(t);
  }
  // A second function with the same name replaces the first signature.
  functions_[f.name] = std::move(sig);
  return {};
}

CheckedStatus Checker::check_entry_point(const Function& f) {
  // Vertex or fragment fails at once; a function without @compute is still checked, so that it
  // carries neither @workgroup_size nor parameter attributes.
  bool compute = false;
  for (const Attribute& a : f.attributes)
    if (a.name == "compute")
      compute = true;
    else if (a.name == "vertex" || a.name == "fragment")
      return fault(a.place, "only compute entry points are supported");
  const Attribute* size = nullptr;
  // If @workgroup_size appears more than once, the last one is used.
  for (const Attribute& a : f.attributes)
    if (a.name == "workgroup_size") size = &a;
  if (!compute) {
    if (size) return fault(size->place, "@workgroup_size belongs to a compute entry point");
    for (const Param& p : f.params)
      if (!p.attributes.empty()) return fault(p.place, "only entry points take built-in inputs");
    return {};
  }
  if (!size) return fault(f.place, "a compute entry point needs @workgroup_size");
  if (size->args.empty() || size->args.size() > 3)
    return fault(size->place, "@workgroup_size takes one to three sizes");
  // Each dimension must stay within the device limit, and so must their product;
  // @workgroup_size(16, 16, 8) counts as 2048 invocations.
  std::int64_t invocations = 1;
  for (const ExprPtr& arg : size->args) {
    const std::optional<Constant> c = TRY(constant_of(arg));
    if (!c || !is_integer(c->scalar) || c->integer < 1)
      return fault(size->place, "workgroup sizes must be positive constant integers");
    if (c->integer > std::int64_t{limits::kMaxGpuWorkgroupInvocations})
      return fault(size->place, "a workgroup dimension is larger than the device allows");
    invocations *= c->integer;
  }
  if (invocations > std::int64_t{limits::kMaxGpuWorkgroupInvocations})
    return fault(size->place, "a workgroup has more invocations than the device allows");
  if (f.result) return fault(f.place, "a compute entry point returns nothing");
  static const std::map<std::string, std::string, std::less<>> kBuiltins = {
      {"global_invocation_id", "vec3<u32>"},
      {"local_invocation_id", "vec3<u32>"},
      {"workgroup_id", "vec3<u32>"},
      {"num_workgroups", "vec3<u32>"},
      {"local_invocation_index", "u32"}};
  std::set<std::string> seen;
  for (std::size_t k = 0; k < f.params.size(); ++k) {
    const Param& p = f.params[k];
    const Attribute* builtin = nullptr;
    for (const Attribute& a : p.attributes)
      if (a.name == "builtin") builtin = &a;
    if (!builtin || builtin->args.size() != 1 || builtin->args[0]->kind != ExprKind::Name)
      return fault(p.place, "an entry point parameter needs @builtin");
    const std::string& which = builtin->args[0]->text;
    auto it = kBuiltins.find(which);
    if (it == kBuiltins.end())
      return fault(builtin->place, fmt::format("unknown built-in `{}`", which));
    // declare_function must already have run for f, because operator[] would otherwise insert an
    // empty signature and params[k] would be out of range. The resolved type is compared through
    // type_text, so the source spelling does not matter.
    if (type_text(*functions_[f.name].params[k]) != it->second)
      return fault(p.place, fmt::format("built-in `{}` has type {}", which, it->second));
    if (!seen.insert(which).second)
      return fault(p.place, fmt::format("built-in `{}` is bound twice", which));
  }
  return {};
}

CheckedStatus Checker::check_recursion() {
  // A depth-first search over calls_, which call_expression fills while bodies are checked, so
  // this must run after every body has been checked.
  std::map<std::string, int> state;  // 1 visiting, 2 done
  std::function<CheckedStatus(const std::string&)> visit =
      [&](const std::string& name) -> CheckedStatus {
    state[name] = 1;
    for (const std::string& callee : calls_[name]) {
      // Meeting a function still marked 1 means a cycle runs through it, so indirect recursion (a
      // calls b, b calls a) is reported too; the fault carries no place.
      if (state[callee] == 1) return fault({}, fmt::format("function `{}` calls itself", callee));
      // Functions already marked 2 are skipped, so the calls of each function are walked only
      // once.
      if (state[callee] == 0) TRY_STATUS(visit(callee));
    }
    state[name] = 2;
    return {};
  };
  for (const Function& f : module_.functions)
    if (state[f.name] == 0) TRY_STATUS(visit(f.name));
  return {};
}

}  // namespace tolvar::gpu::wgsl
