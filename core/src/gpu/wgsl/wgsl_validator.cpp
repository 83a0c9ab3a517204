#include "gpu/wgsl/wgsl_validator.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "gpu/wgsl/wgsl_types.hpp"

namespace tolvar::gpu::wgsl {
namespace {

struct Fault {
  Place place;
  std::string message;
};

[[noreturn]] void fault(Place place, std::string message) {
  throw Fault{place, std::move(message)};
}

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
const TypePtr kVoid = std::make_shared<Type>();
const TypePtr kBool = scalar_type(Scalar::Bool);
const TypePtr kU32 = scalar_type(Scalar::U32);

bool is_numeric_scalar_or_vector(const Type& t) {
  return (t.kind == Type::Kind::Scalar || t.kind == Type::Kind::Vector) && t.scalar != Scalar::Bool;
}
bool is_scalar_or_vector(const Type& t) {
  return t.kind == Type::Kind::Scalar || t.kind == Type::Kind::Vector;
}
TypePtr with_scalar(const Type& t, Scalar s) {
  return t.kind == Type::Kind::Vector ? vector_type(s, t.count) : scalar_type(s);
}

// What an expression yields: a value, or a reference to memory (a variable or part of one).
struct Value {
  TypePtr type;
  bool reference = false;
  bool writable = false;
  std::string address_space;  // of a reference
  std::optional<Constant> constant;
};

// Checks that a constant fits its scalar type.
void check_range(const Constant& c, Place place) {
  switch (c.scalar) {
    case Scalar::I32:
      if (c.integer < std::numeric_limits<std::int32_t>::min() ||
          c.integer > std::numeric_limits<std::int32_t>::max())
        fault(place, fmt::format("constant {} does not fit in i32", c.integer));
      break;
    case Scalar::U32:
      if (c.integer < 0 || c.integer > std::numeric_limits<std::uint32_t>::max())
        fault(place, fmt::format("constant {} does not fit in u32", c.integer));
      break;
    case Scalar::F32:
      if (!std::isfinite(c.real) || std::fabs(c.real) > std::numeric_limits<float>::max())
        fault(place, "constant is not a finite f32 value");
      break;
    case Scalar::AbstractFloat:
      if (!std::isfinite(c.real)) fault(place, "constant is not a finite value");
      break;
    case Scalar::AbstractInt:
    case Scalar::Bool:
      break;
  }
}

// The constant converted to scalar `to` (a conversion the language allows implicitly or by a
// value constructor).
Constant convert_constant(const Constant& c, Scalar to, Place place) {
  Constant out;
  out.scalar = to;
  const bool from_int = is_integer(c.scalar);
  if (to == Scalar::Bool) {
    out.boolean = c.scalar == Scalar::Bool ? c.boolean : (from_int ? c.integer != 0 : c.real != 0);
  } else if (is_integer(to)) {
    if (c.scalar == Scalar::Bool) {
      out.integer = c.boolean ? 1 : 0;
    } else if (from_int) {
      out.integer = c.integer;
      // A concrete integer converts to the other one by reinterpreting its bits.
      if (!is_abstract(c.scalar) && to == Scalar::U32)
        out.integer = static_cast<std::uint32_t>(c.integer);
      if (!is_abstract(c.scalar) && to == Scalar::I32)
        out.integer = static_cast<std::int32_t>(c.integer);
    } else {
      if (!std::isfinite(c.real)) fault(place, "constant is not finite");
      const double lo = to == Scalar::U32 ? 0.0 : -2147483648.0;
      const double hi = to == Scalar::U32 ? 4294967295.0 : 2147483647.0;
      out.integer = static_cast<std::int64_t>(std::trunc(std::fmin(std::fmax(c.real, lo), hi)));
    }
  } else {
    out.real = c.scalar == Scalar::Bool ? (c.boolean ? 1.0 : 0.0)
                                        : (from_int ? static_cast<double>(c.integer) : c.real);
    if (to == Scalar::F32 && std::isfinite(out.real) &&
        std::fabs(out.real) <= std::numeric_limits<float>::max())
      out.real = static_cast<float>(out.real);
  }
  check_range(out, place);
  return out;
}

// The scalar two operands meet at: equal, or an abstract one taking the other's type.
std::optional<Scalar> common_scalar(Scalar a, Scalar b) {
  if (a == b) return a;
  if (a == Scalar::AbstractInt && b != Scalar::Bool) return b;
  if (b == Scalar::AbstractInt && a != Scalar::Bool) return a;
  if (a == Scalar::AbstractFloat && is_float(b)) return b;
  if (b == Scalar::AbstractFloat && is_float(a)) return a;
  return std::nullopt;
}

// Whether a value of type `from` may stand where `to` is wanted.
bool converts(const Type& from, const Type& to) {
  if (from == to) return true;
  if (from.kind != to.kind) return false;
  if (from.kind == Type::Kind::Scalar || from.kind == Type::Kind::Vector) {
    if (from.kind == Type::Kind::Vector && from.count != to.count) return false;
    if (!is_abstract(from.scalar)) return false;
    const std::optional<Scalar> meet = common_scalar(from.scalar, to.scalar);
    return meet && *meet == to.scalar;
  }
  if (from.kind == Type::Kind::Array)
    return from.count == to.count && converts(*from.element, *to.element);
  return false;
}

// The concrete type an abstract value takes when nothing else decides.
TypePtr concretize(const TypePtr& t) {
  if (t->kind == Type::Kind::Scalar || t->kind == Type::Kind::Vector) {
    if (t->scalar == Scalar::AbstractInt) return with_scalar(*t, Scalar::I32);
    if (t->scalar == Scalar::AbstractFloat) return with_scalar(*t, Scalar::F32);
  }
  if (t->kind == Type::Kind::Array) {
    auto a = std::make_shared<Type>(*t);
    a->element = concretize(t->element);
    return a;
  }
  return t;
}

std::uint32_t bit_width(Scalar) { return 32; }

struct Binding {
  Value value;
  bool is_type = false;  // a struct name
};

struct FunctionSignature {
  const Function* function = nullptr;
  std::vector<TypePtr> params;
  TypePtr result;
};

class Validator {
 public:
  explicit Validator(const Module& module) : module_(module) {}

  void run() {
    std::set<std::string> names;
    for (const std::string& name : module_.declared_names)
      if (!names.insert(name).second) fault({}, fmt::format("`{}` is declared twice", name));
    for (const Struct& s : module_.structs) declare_struct(s);
    for (const Global& g : module_.globals) declare_global(g);
    for (const Function& f : module_.functions) declare_function(f);
    for (const Function& f : module_.functions) check_function(f);
    check_recursion();
  }

 private:
  // Types

  TypePtr resolve(const TypeTextPtr& text) {
    const std::string& n = text->name;
    auto arg_type = [&](std::size_t k) {
      if (k >= text->args.size() || !text->args[k].type)
        fault(text->place, fmt::format("`{}` needs a type argument", n));
      return resolve(text->args[k].type);
    };
    auto element_scalar = [&](std::size_t k) {
      TypePtr t = arg_type(k);
      if (t->kind != Type::Kind::Scalar || is_abstract(t->scalar))
        fault(text->place, fmt::format("`{}` needs a scalar type argument", n));
      return t->scalar;
    };
    static const std::map<std::string, Scalar, std::less<>> kScalars = {
        {"f32", Scalar::F32}, {"u32", Scalar::U32}, {"i32", Scalar::I32}, {"bool", Scalar::Bool}};
    if (auto it = kScalars.find(n); it != kScalars.end()) {
      if (!text->args.empty()) fault(text->place, fmt::format("`{}` takes no arguments", n));
      return scalar_type(it->second);
    }
    if (n.size() == 4 && n.starts_with("vec") && n[3] >= '2' && n[3] <= '4') {
      if (text->args.size() != 1) fault(text->place, "a vector type needs one type argument");
      TypePtr v = vector_type(element_scalar(0), static_cast<std::uint32_t>(n[3] - '0'));
      return v;
    }
    if (n.size() == 5 && n.starts_with("vec") && n[3] >= '2' && n[3] <= '4') {
      static const std::map<char, Scalar> kSuffixes = {
          {'f', Scalar::F32}, {'u', Scalar::U32}, {'i', Scalar::I32}};
      if (auto it = kSuffixes.find(n[4]); it != kSuffixes.end())
        return vector_type(it->second, static_cast<std::uint32_t>(n[3] - '0'));
    }
    if (n == "array") {
      if (text->args.empty() || text->args.size() > 2)
        fault(text->place, "`array` needs an element type and a count");
      auto a = std::make_shared<Type>();
      a->kind = Type::Kind::Array;
      a->element = arg_type(0);
      if (a->element->kind == Type::Kind::Array && a->element->count == 0)
        fault(text->place, "a runtime-sized array cannot be an element");
      if (a->element->kind == Type::Kind::Pointer || a->element->kind == Type::Kind::Void)
        fault(text->place, "array elements must be sized values");
      if (text->args.size() == 2) {
        const std::optional<Constant> count = text->args[1].value
                                                  ? constant_of(text->args[1].value)
                                                  : named_constant(text->args[1].type);
        if (!count || !is_integer(count->scalar))
          fault(text->place, "an array count must be a constant integer");
        if (count->integer <= 0) fault(text->place, "an array count must be positive");
        if (count->integer > std::numeric_limits<std::uint32_t>::max())
          fault(text->place, "the array count is too large");
        a->count = static_cast<std::uint32_t>(count->integer);
      }
      return a;
    }
    if (n == "atomic") {
      auto a = std::make_shared<Type>();
      a->kind = Type::Kind::Atomic;
      a->scalar = element_scalar(0);
      if (!is_integer(a->scalar)) fault(text->place, "atomics hold u32 or i32");
      return a;
    }
    if (n == "ptr") {
      if (text->args.size() < 2 || !text->args[0].type)
        fault(text->place, "`ptr` needs an address space and a type");
      auto p = std::make_shared<Type>();
      p->kind = Type::Kind::Pointer;
      p->name = text->args[0].type->name;
      static const std::set<std::string, std::less<>> kSpaces = {"function", "private", "workgroup",
                                                                 "uniform", "storage"};
      if (!kSpaces.contains(p->name))
        fault(text->place, fmt::format("unknown address space `{}`", p->name));
      p->element = arg_type(1);
      p->writable = p->name != "uniform";
      if (text->args.size() == 3) {
        if (!text->args[2].type) fault(text->place, "bad access mode");
        const std::string& access = text->args[2].type->name;
        if (access != "read" && access != "read_write") fault(text->place, "bad access mode");
        p->writable = access == "read_write";
      } else if (p->name == "storage") {
        p->writable = false;
      }
      return p;
    }
    if (auto it = structs_.find(n); it != structs_.end()) {
      if (!text->args.empty()) fault(text->place, "a struct type takes no arguments");
      return it->second;
    }
    fault(text->place, fmt::format("unknown type `{}`", n));
  }

  std::optional<Constant> named_constant(const TypeTextPtr& text) {
    if (!text || !text->args.empty()) return std::nullopt;
    if (auto it = globals_.find(text->name); it != globals_.end()) return it->second.value.constant;
    return std::nullopt;
  }

  void declare_struct(const Struct& s) {
    auto t = std::make_shared<Type>();
    t->kind = Type::Kind::Struct;
    t->name = s.name;
    std::map<std::string, TypePtr, std::less<>> members;
    for (const StructMember& m : s.members) {
      TypePtr mt = resolve(m.type);
      if (mt->kind == Type::Kind::Pointer) fault(m.place, "a struct member cannot be a pointer");
      if (!members.emplace(m.name, mt).second)
        fault(m.place, fmt::format("member `{}` is declared twice", m.name));
    }
    if (members.empty()) fault(s.place, "a struct needs at least one member");
    struct_members_[s.name] = std::move(members);
    structs_[s.name] = t;
  }

  std::optional<std::int64_t> attribute_integer(const std::vector<Attribute>& attributes,
                                                std::string_view name) {
    for (const Attribute& a : attributes)
      if (a.name == name) {
        if (a.args.size() != 1) fault(a.place, fmt::format("@{} takes one argument", name));
        const std::optional<Constant> c = constant_of(a.args[0]);
        if (!c || !is_integer(c->scalar) || c->integer < 0)
          fault(a.place, fmt::format("@{} needs a non-negative constant integer", name));
        return c->integer;
      }
    return std::nullopt;
  }

  void declare_global(const Global& g) {
    Binding b;
    if (g.is_const) {
      if (!g.value) fault(g.place, "a constant needs a value");
      Value v = expression(g.value);
      if (!v.constant) fault(g.place, "a module constant needs a constant value");
      if (g.type) v = convert_to(v, resolve(g.type), g.place);
      b.value = v;
      globals_[g.name] = b;
      return;
    }
    if (!g.type) fault(g.place, "a module-scope variable needs a type");
    const TypePtr type = resolve(g.type);
    const std::string& space = g.address_space.empty() ? std::string("private") : g.address_space;
    const auto group = attribute_integer(g.attributes, "group");
    const auto binding = attribute_integer(g.attributes, "binding");
    if (space == "uniform" || space == "storage") {
      if (!group || !binding) fault(g.place, "a resource variable needs @group and @binding");
      if (!bindings_.emplace(*group, *binding).second)
        fault(g.place, fmt::format("@group({}) @binding({}) is used twice", *group, *binding));
      if (g.value) fault(g.place, "a resource variable cannot have an initializer");
      if (space == "uniform" && type->kind == Type::Kind::Array && type->count == 0)
        fault(g.place, "a uniform buffer cannot hold a runtime-sized array");
    } else if (space == "workgroup" || space == "private") {
      if (group || binding) fault(g.place, "only resource variables take @group and @binding");
      if (space == "workgroup" && g.value)
        fault(g.place, "a workgroup variable cannot have an initializer");
      if (type->kind == Type::Kind::Array && type->count == 0)
        fault(g.place, "a runtime-sized array lives only in a storage buffer");
    } else {
      fault(g.place, fmt::format("address space `{}` is not allowed at module scope", space));
    }
    if (!g.access.empty()) {
      if (space != "storage") fault(g.place, "only storage variables take an access mode");
      if (g.access != "read" && g.access != "read_write")
        fault(g.place, fmt::format("unknown access mode `{}`", g.access));
    }
    b.value.type = type;
    b.value.reference = true;
    b.value.address_space = space;
    b.value.writable = space == "workgroup" || space == "private" ||
                       (space == "storage" && g.access == "read_write");
    if (g.value) convert_to(expression(g.value), type, g.place);
    globals_[g.name] = b;
  }

  void declare_function(const Function& f) {
    FunctionSignature sig{&f, {}, f.result ? resolve(f.result) : kVoid};
    for (const Param& p : f.params) {
      TypePtr t = resolve(p.type);
      if (t->kind == Type::Kind::Array && t->count == 0)
        fault(p.place, "a parameter cannot be a runtime-sized array");
      if (t->kind == Type::Kind::Pointer && t->name != "function" && t->name != "private")
        fault(p.place, "a pointer parameter must point to function or private memory");
      sig.params.push_back(t);
    }
    functions_[f.name] = std::move(sig);
  }

  // Functions and entry points

  void check_entry_point(const Function& f) {
    bool compute = false;
    for (const Attribute& a : f.attributes)
      if (a.name == "compute")
        compute = true;
      else if (a.name == "vertex" || a.name == "fragment")
        fault(a.place, "only compute entry points are supported");
    const Attribute* size = nullptr;
    for (const Attribute& a : f.attributes)
      if (a.name == "workgroup_size") size = &a;
    if (!compute) {
      if (size) fault(size->place, "@workgroup_size belongs to a compute entry point");
      for (const Param& p : f.params)
        if (!p.attributes.empty()) fault(p.place, "only entry points take built-in inputs");
      return;
    }
    if (!size) fault(f.place, "a compute entry point needs @workgroup_size");
    if (size->args.empty() || size->args.size() > 3)
      fault(size->place, "@workgroup_size takes one to three sizes");
    std::int64_t invocations = 1;
    for (const ExprPtr& arg : size->args) {
      const std::optional<Constant> c = constant_of(arg);
      if (!c || !is_integer(c->scalar) || c->integer < 1)
        fault(size->place, "workgroup sizes must be positive constant integers");
      if (c->integer > 256)
        fault(size->place, "a workgroup dimension is larger than the device allows");
      invocations *= c->integer;
    }
    if (invocations > 256)
      fault(size->place, "a workgroup has more invocations than the device allows");
    if (f.result) fault(f.place, "a compute entry point returns nothing");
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
        fault(p.place, "an entry point parameter needs @builtin");
      const std::string& which = builtin->args[0]->text;
      auto it = kBuiltins.find(which);
      if (it == kBuiltins.end()) fault(builtin->place, fmt::format("unknown built-in `{}`", which));
      if (type_text(*functions_[f.name].params[k]) != it->second)
        fault(p.place, fmt::format("built-in `{}` has type {}", which, it->second));
      if (!seen.insert(which).second)
        fault(p.place, fmt::format("built-in `{}` is bound twice", which));
    }
  }

  void check_function(const Function& f) {
    check_entry_point(f);
    current_ = &functions_[f.name];
    current_name_ = f.name;
    scopes_.assign(1, {});
    for (std::size_t k = 0; k < f.params.size(); ++k) {
      Binding b;
      b.value.type = current_->params[k];
      bind(f.params[k].name, b, f.params[k].place);
    }
    loops_ = 0;
    statements(f.body);
  }

  void check_recursion() {
    std::map<std::string, int> state;  // 1 visiting, 2 done
    std::function<void(const std::string&)> visit = [&](const std::string& name) {
      state[name] = 1;
      for (const std::string& callee : calls_[name]) {
        if (state[callee] == 1) fault({}, fmt::format("function `{}` calls itself", callee));
        if (state[callee] == 0) visit(callee);
      }
      state[name] = 2;
    };
    for (const Function& f : module_.functions)
      if (state[f.name] == 0) visit(f.name);
  }

  // Scopes

  void bind(const std::string& name, Binding b, Place place) {
    if (!scopes_.back().emplace(name, std::move(b)).second)
      fault(place, fmt::format("`{}` is declared twice in one scope", name));
  }
  const Binding* lookup(const std::string& name) const {
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it)
      if (auto found = it->find(name); found != it->end()) return &found->second;
    if (auto found = globals_.find(name); found != globals_.end()) return &found->second;
    return nullptr;
  }

  // Statements

  void statements(const std::vector<StmtPtr>& body) {
    for (const StmtPtr& s : body) statement(*s);
  }

  void scoped_block(const StmtNode& block) {
    scopes_.emplace_back();
    statements(block.body);
    scopes_.pop_back();
  }

  void condition(const ExprPtr& e) {
    const Value v = load(expression(e));
    if (!(*v.type == *kBool))
      fault(e->place, fmt::format("a condition must be bool, not {}", type_text(*v.type)));
  }

  void statement(const StmtNode& s) {
    switch (s.kind) {
      case StmtKind::Block:
        return scoped_block(s);
      case StmtKind::Let:
      case StmtKind::Const:
      case StmtKind::Var:
        return declaration(s);
      case StmtKind::Assign:
        return assignment(s);
      case StmtKind::Call: {
        expression(s.value, /*statement=*/true);
        return;
      }
      case StmtKind::If:
        condition(s.value);
        scoped_block(*s.body[0]);
        if (s.otherwise) {
          if (s.otherwise->kind == StmtKind::If)
            statement(*s.otherwise);
          else
            scoped_block(*s.otherwise);
        }
        return;
      case StmtKind::For:
        scopes_.emplace_back();
        if (s.init) statement(*s.init);
        if (s.value) condition(s.value);
        if (s.update) statement(*s.update);
        ++loops_;
        scoped_block(*s.body[0]);
        --loops_;
        scopes_.pop_back();
        return;
      case StmtKind::While:
        condition(s.value);
        [[fallthrough]];
      case StmtKind::Loop:
        ++loops_;
        scoped_block(*s.body[0]);
        --loops_;
        return;
      case StmtKind::Break:
      case StmtKind::Continue:
        if (loops_ == 0) fault(s.place, "break or continue outside a loop");
        return;
      case StmtKind::Return: {
        const TypePtr& wanted = current_->result;
        if (!s.value) {
          if (wanted->kind != Type::Kind::Void) fault(s.place, "this function must return a value");
          return;
        }
        if (wanted->kind == Type::Kind::Void) fault(s.place, "this function returns nothing");
        convert_to(load(expression(s.value)), wanted, s.place);
        return;
      }
    }
  }

  void declaration(const StmtNode& s) {
    Binding b;
    TypePtr declared = s.type ? resolve(s.type) : nullptr;
    if (declared && declared->kind == Type::Kind::Array && declared->count == 0)
      fault(s.place, "a runtime-sized array lives only in a storage buffer");
    if (s.kind != StmtKind::Var && !s.value) fault(s.place, "a value declaration needs a value");
    std::optional<Value> init;
    if (s.value) {
      init = load(expression(s.value));
      if (init->type->kind == Type::Kind::Void) fault(s.place, "the initializer has no value");
      init = declared ? convert_to(*init, declared, s.place) : concretized(*init, s.place);
    }
    if (s.kind == StmtKind::Const && (!init || !init->constant))
      fault(s.place, "a constant needs a constant value");
    if (s.kind == StmtKind::Var) {
      if (!s.text.empty() && s.text != "function")
        fault(s.place, "a local variable lives in function memory");
      if (!declared && !init) fault(s.place, "a variable needs a type or a value");
      b.value.type = declared ? declared : init->type;
      if (b.value.type->kind == Type::Kind::Pointer)
        fault(s.place, "a variable cannot hold a pointer");
      b.value.reference = true;
      b.value.writable = true;
      b.value.address_space = "function";
    } else {
      b.value = *init;
      if (s.kind == StmtKind::Let) b.value.constant.reset();  // a let is not a constant expression
    }
    bind(s.name, std::move(b), s.place);
  }

  void assignment(const StmtNode& s) {
    const Value target = expression(s.target);
    if (!target.reference) fault(s.place, "the left side of an assignment must be a variable");
    if (!target.writable) fault(s.place, "the left side of an assignment is read-only");
    Value value = load(expression(s.value));
    if (s.text != "=") {
      const std::string op = s.text.substr(0, s.text.size() - 1);
      Value current = load(target);
      value = binary(op, current, value, s.place);
    }
    convert_to(value, target.type, s.place);
  }

  // Expressions

  Value load(Value v) {
    v.reference = false;
    v.writable = false;
    return v;
  }

  Value convert_to(const Value& v, const TypePtr& to, Place place) {
    if (!converts(*v.type, *to))
      fault(place,
            fmt::format("cannot use {} where {} is expected", type_text(*v.type), type_text(*to)));
    Value out = load(v);
    out.type = to;
    if (v.constant && to->kind == Type::Kind::Scalar)
      out.constant = convert_constant(*v.constant, to->scalar, place);
    return out;
  }

  Value concretized(const Value& v, Place place) {
    return convert_to(v, concretize(v.type), place);
  }

  std::optional<Constant> constant_of(const ExprPtr& e) {
    const auto saved_scopes = std::move(scopes_);
    scopes_.clear();
    std::optional<Constant> c;
    try {
      c = expression(e).constant;
    } catch (...) {
      scopes_ = saved_scopes;
      throw;
    }
    scopes_ = saved_scopes;
    return c;
  }

  Value literal(const ExprNode& e) {
    Value v;
    Constant c;
    std::string text = e.text;
    if (e.kind == ExprKind::BoolLiteral) {
      c.scalar = Scalar::Bool;
      c.boolean = text == "true";
    } else if (e.kind == ExprKind::IntLiteral) {
      c.scalar = Scalar::AbstractInt;
      if (text.back() == 'u') c.scalar = Scalar::U32;
      if (text.back() == 'i') c.scalar = Scalar::I32;
      if (c.scalar != Scalar::AbstractInt) text.pop_back();
      const bool hex = text.size() > 2 && (text[1] == 'x' || text[1] == 'X');
      errno = 0;
      const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, hex ? 16 : 10);
      if (errno == ERANGE ||
          parsed > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()))
        fault(e.place, fmt::format("integer literal `{}` is too large", e.text));
      if (text.size() > 1 && text[0] == '0' && !hex)
        fault(e.place, "integer literals have no leading zeros");
      c.integer = static_cast<std::int64_t>(parsed);
    } else {
      c.scalar = Scalar::AbstractFloat;
      if (text.back() == 'f') {
        c.scalar = Scalar::F32;
        text.pop_back();
      } else if (text.back() == 'h') {
        fault(e.place, "f16 needs an extension this shader does not enable");
      }
      c.real = std::strtod(text.c_str(), nullptr);
      if (c.scalar == Scalar::F32 && std::isfinite(c.real) &&
          std::fabs(c.real) <= std::numeric_limits<float>::max())
        c.real = static_cast<float>(c.real);
    }
    check_range(c, e.place);
    v.type = scalar_type(c.scalar);
    v.constant = c;
    return v;
  }

  Value expression(const ExprPtr& ep, bool statement = false) {
    const ExprNode& e = *ep;
    switch (e.kind) {
      case ExprKind::IntLiteral:
      case ExprKind::FloatLiteral:
      case ExprKind::BoolLiteral:
        return literal(e);
      case ExprKind::Name: {
        const Binding* b = lookup(e.text);
        if (!b) fault(e.place, fmt::format("no definition in scope for `{}`", e.text));
        return b->value;
      }
      case ExprKind::Unary:
        return unary(e);
      case ExprKind::Binary: {
        const Value l = load(expression(e.operands[0]));
        const Value r = load(expression(e.operands[1]));
        return binary(e.text, l, r, e.place);
      }
      case ExprKind::Member:
        return member(e);
      case ExprKind::Index:
        return index(e);
      case ExprKind::Call:
        return call(e, statement);
    }
    fault(e.place, "unknown expression");
  }

  Value unary(const ExprNode& e) {
    Value operand = expression(e.operands[0]);
    if (e.text == "&") {
      if (!operand.reference) fault(e.place, "only a variable can have its address taken");
      if (operand.address_space != "function" && operand.address_space != "private")
        fault(e.place, "only function or private variables can be passed by pointer");
      auto p = std::make_shared<Type>();
      p->kind = Type::Kind::Pointer;
      p->name = operand.address_space;
      p->element = operand.type;
      p->writable = operand.writable;
      Value v;
      v.type = p;
      return v;
    }
    if (e.text == "*") {
      operand = load(operand);
      if (operand.type->kind != Type::Kind::Pointer)
        fault(e.place, "only a pointer can be dereferenced");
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
      fault(e.place, fmt::format("operator `{}` cannot apply to {}", e.text, type_text(t)));
    Value v = operand;
    if (e.text == "-") {
      if (t.scalar == Scalar::Bool || t.scalar == Scalar::U32)
        fault(e.place, fmt::format("operator `-` cannot apply to {}", type_text(t)));
      if (v.constant) {
        v.constant->integer = -v.constant->integer;
        v.constant->real = -v.constant->real;
        check_range(*v.constant, e.place);
      }
    } else if (e.text == "!") {
      if (t.scalar != Scalar::Bool) fault(e.place, "operator `!` needs bool");
      if (v.constant) v.constant->boolean = !v.constant->boolean;
    } else {
      if (!is_integer(t.scalar)) fault(e.place, "operator `~` needs an integer");
      if (v.constant) {
        v.constant->integer = ~v.constant->integer;
        if (t.scalar == Scalar::U32) v.constant->integer &= 0xffffffffLL;
      }
    }
    return v;
  }

  Value binary(const std::string& op, Value l, Value r, Place place) {
    const Type& lt = *l.type;
    const Type& rt = *r.type;
    if (!is_scalar_or_vector(lt) || !is_scalar_or_vector(rt))
      fault(place, fmt::format("operator `{}` cannot apply to {} and {}", op, type_text(lt),
                               type_text(rt)));
    if (op == "<<" || op == ">>") {
      if (!is_integer(lt.scalar)) fault(place, "a shift needs an integer on the left");
      if (!is_integer(rt.scalar) || rt.scalar == Scalar::I32 || lt.kind != rt.kind ||
          lt.count != rt.count)
        fault(place, "a shift amount must be u32 of the left side's shape");
      Value v = l;
      v.constant.reset();
      if (r.constant && r.constant->integer >= bit_width(lt.scalar))
        fault(place,
              fmt::format("shift by {} is not less than the bit width", r.constant->integer));
      if (r.constant && r.constant->integer < 0) fault(place, "a shift amount cannot be negative");
      if (l.constant && r.constant) {
        v.constant = l.constant;
        const auto bits = static_cast<unsigned>(r.constant->integer);
        if (op == "<<") {
          std::uint64_t value = static_cast<std::uint64_t>(l.constant->integer) << bits;
          if (lt.scalar == Scalar::U32) value &= 0xffffffffULL;
          v.constant->integer = lt.scalar == Scalar::I32 ? static_cast<std::int32_t>(value)
                                                         : static_cast<std::int64_t>(value);
        } else {
          v.constant->integer = l.constant->integer >> bits;
        }
      }
      return v;
    }
    const std::optional<Scalar> meet = common_scalar(lt.scalar, rt.scalar);
    if (!meet)
      fault(place, fmt::format("operator `{}` cannot combine {} and {}", op, type_text(lt),
                               type_text(rt)));
    const bool vectors = lt.kind == Type::Kind::Vector || rt.kind == Type::Kind::Vector;
    if (lt.kind == Type::Kind::Vector && rt.kind == Type::Kind::Vector && lt.count != rt.count)
      fault(place, "vectors of different sizes");
    const bool arithmetic = op == "+" || op == "-" || op == "*" || op == "/" || op == "%";
    if (vectors && lt.kind != rt.kind && !arithmetic)
      fault(place, fmt::format("operator `{}` needs equal shapes", op));
    const std::uint32_t count = std::max(lt.count, rt.count);
    auto shaped = [&](Scalar s) { return vectors ? vector_type(s, count) : scalar_type(s); };
    Value v;
    std::optional<Constant> a, b;
    if (l.constant && r.constant) {
      a = convert_constant(*l.constant, *meet, place);
      b = convert_constant(*r.constant, *meet, place);
    }
    if (arithmetic) {
      if (*meet == Scalar::Bool)
        fault(place, fmt::format("operator `{}` cannot apply to bool", op));
      v.type = shaped(*meet);
      if (a && b)
        v.constant = fold_arithmetic(op, *a, *b, place);
      else if (r.constant && is_integer(*meet) && (op == "/" || op == "%") &&
               convert_constant(*r.constant, *meet, place).integer == 0)
        fault(place, "integer division by zero");
      return v;
    }
    if (op == "&&" || op == "||") {
      if (*meet != Scalar::Bool || vectors)
        fault(place, fmt::format("operator `{}` needs bool", op));
      v.type = kBool;
      if (a && b)
        v.constant =
            Constant{.scalar = Scalar::Bool,
                     .boolean = op == "&&" ? a->boolean && b->boolean : a->boolean || b->boolean};
      return v;
    }
    if (op == "&" || op == "|" || op == "^") {
      if (is_float(*meet) || (*meet == Scalar::Bool && op == "^"))
        fault(place, fmt::format("operator `{}` cannot apply to {}", op,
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
      fault(place, fmt::format("operator `{}` cannot compare bool", op));
    v.type = vectors ? vector_type(Scalar::Bool, count) : kBool;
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

  Constant fold_arithmetic(const std::string& op, Constant a, const Constant& b, Place place) {
    if (is_integer(a.scalar)) {
      if ((op == "/" || op == "%") && b.integer == 0) fault(place, "integer division by zero");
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
        fault(place, "constant integer overflow");
      a.integer = static_cast<std::int64_t>(r);
      if (!is_abstract(a.scalar) &&
          (a.integer < (a.scalar == Scalar::U32 ? 0 : std::numeric_limits<std::int32_t>::min()) ||
           a.integer >
               (a.scalar == Scalar::U32 ? 4294967295LL : std::numeric_limits<std::int32_t>::max())))
        fault(place, fmt::format("constant {} overflows {}", a.integer,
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
      if (a.scalar == Scalar::F32 && std::isfinite(a.real) &&
          std::fabs(a.real) <= std::numeric_limits<float>::max())
        a.real = static_cast<float>(a.real);
      check_range(a, place);
    }
    return a;
  }

  Value member(const ExprNode& e) {
    Value base = expression(e.operands[0]);
    const Type& t = *base.type;
    if (t.kind == Type::Kind::Struct) {
      const auto& members = struct_members_[t.name];
      auto it = members.find(e.text);
      if (it == members.end()) fault(e.place, fmt::format("{} has no member `{}`", t.name, e.text));
      base.type = it->second;
      base.constant.reset();
      return base;
    }
    if (t.kind == Type::Kind::Vector) {
      if (e.text.size() > 4) fault(e.place, "a swizzle has at most four components");
      for (char c : e.text) {
        const std::string_view set =
            std::string_view("xyzw").find(c) != std::string_view::npos ? "xyzw" : "rgba";
        const std::size_t k = set.find(c);
        if (k == std::string_view::npos || k >= t.count)
          fault(e.place, fmt::format("{} has no component `{}`", type_text(t), e.text));
      }
      base.type = e.text.size() == 1
                      ? scalar_type(t.scalar)
                      : vector_type(t.scalar, static_cast<std::uint32_t>(e.text.size()));
      if (e.text.size() > 1) base = load(base);
      base.constant.reset();
      return base;
    }
    fault(e.place, fmt::format("{} has no members", type_text(t)));
  }

  Value index(const ExprNode& e) {
    Value base = expression(e.operands[0]);
    const Value at = load(expression(e.operands[1]));
    if (at.type->kind != Type::Kind::Scalar || !is_integer(at.type->scalar))
      fault(e.place, fmt::format("an index must be an integer, not {}", type_text(*at.type)));
    const Type& t = *base.type;
    std::uint32_t count = 0;
    if (t.kind == Type::Kind::Array) {
      count = t.count;
      base.type = t.element;
    } else if (t.kind == Type::Kind::Vector) {
      count = t.count;
      base.type = scalar_type(t.scalar);
    } else {
      fault(e.place, fmt::format("{} cannot be indexed", type_text(t)));
    }
    if (at.constant && (at.constant->integer < 0 || (count != 0 && at.constant->integer >= count)))
      fault(e.place,
            fmt::format("index {} is out of bounds for {}", at.constant->integer, type_text(t)));
    base.constant.reset();
    return base;
  }

  // Calls: user functions, type constructors, bitcast and the built-in functions.

  Value call(const ExprNode& e, bool statement) {
    std::vector<Value> args;
    for (const ExprPtr& a : e.operands) args.push_back(load(expression(a)));
    if (auto it = functions_.find(e.text); it != functions_.end() && !e.type) {
      const FunctionSignature& sig = it->second;
      if (sig.function->attributes.size() > 0)
        for (const Attribute& a : sig.function->attributes)
          if (a.name == "compute") fault(e.place, "an entry point cannot be called");
      if (args.size() != sig.params.size())
        fault(e.place, fmt::format("`{}` takes {} arguments, {} given", e.text, sig.params.size(),
                                   args.size()));
      for (std::size_t k = 0; k < args.size(); ++k)
        convert_to(args[k], sig.params[k], e.operands[k]->place);
      calls_[current_name_].insert(e.text);
      Value v;
      v.type = sig.result;
      if (!statement && v.type->kind == Type::Kind::Void)
        fault(e.place, fmt::format("`{}` returns nothing", e.text));
      return v;
    }
    if (e.text == "bitcast") return bitcast(e, args);
    if (e.type || structs_.contains(e.text) || is_type_name(e.text)) return construct(e, args);
    return builtin(e, args, statement);
  }

  static bool is_type_name(const std::string& n) {
    return n == "f32" || n == "u32" || n == "i32" || n == "bool" || n == "array" ||
           ((n.size() == 4 || n.size() == 5) && n.starts_with("vec"));
  }

  Value bitcast(const ExprNode& e, const std::vector<Value>& args) {
    if (!e.type || e.type->args.size() != 1 || !e.type->args[0].type)
      fault(e.place, "bitcast needs a target type");
    const TypePtr to = resolve(e.type->args[0].type);
    if (args.size() != 1) fault(e.place, "bitcast takes one argument");
    Value from = args[0];
    if (from.type->kind == Type::Kind::Scalar && from.type->scalar == Scalar::AbstractInt)
      from = convert_to(from, scalar_type(Scalar::I32), e.place);
    if (from.type->kind == Type::Kind::Scalar && from.type->scalar == Scalar::AbstractFloat)
      from = convert_to(from, scalar_type(Scalar::F32), e.place);
    const Type& f = *from.type;
    if (!is_numeric_scalar_or_vector(f) || !is_numeric_scalar_or_vector(*to) ||
        f.kind != to->kind || f.count != to->count)
      fault(e.place, fmt::format("cannot bitcast {} to {}", type_text(f), type_text(*to)));
    Value v;
    v.type = to;
    // A constant bitcast to f32 may make infinity or NaN; the device compiler folds it at run
    // time and accepts it, so no range check applies here.
    return v;
  }

  Value construct(const ExprNode& e, const std::vector<Value>& args) {
    TypePtr t;
    if (e.type) {
      t = resolve(e.type);
    } else if (e.text == "array" || (e.text.size() == 4 && e.text.starts_with("vec"))) {
      // Element type inferred from the arguments.
      if (args.empty()) fault(e.place, "cannot infer the element type");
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
        t = vector_type(s, static_cast<std::uint32_t>(e.text[3] - '0'));
      }
    } else {
      auto text = std::make_shared<TypeText>();
      text->place = e.place;
      text->name = e.text;
      t = resolve(text);
    }
    Value v;
    v.type = t;
    if (t->kind == Type::Kind::Scalar) {
      if (args.size() > 1) fault(e.place, fmt::format("{} takes one argument", type_text(*t)));
      if (args.empty()) {
        v.constant = Constant{.scalar = t->scalar};
        return v;
      }
      if (!is_scalar_or_vector(*args[0].type) || args[0].type->kind != Type::Kind::Scalar)
        fault(e.place,
              fmt::format("cannot convert {} to {}", type_text(*args[0].type), type_text(*t)));
      if (args[0].constant) v.constant = convert_constant(*args[0].constant, t->scalar, e.place);
      return v;
    }
    if (t->kind == Type::Kind::Vector) {
      std::uint32_t components = 0;
      for (const Value& a : args) {
        if (!is_scalar_or_vector(*a.type))
          fault(e.place, "a vector is built from scalars and vectors");
        const std::uint32_t n = a.type->kind == Type::Kind::Vector ? a.type->count : 1;
        if (!converts(*a.type, *with_scalar(*a.type, t->scalar)) && args.size() != 1)
          fault(e.place, fmt::format("cannot use {} in {}", type_text(*a.type), type_text(*t)));
        components += n;
      }
      if (!args.empty() && !(args.size() == 1 && components == 1) && components != t->count)
        fault(e.place,
              fmt::format("{} needs {} components, {} given", type_text(*t), t->count, components));
      return v;
    }
    if (t->kind == Type::Kind::Array) {
      if (t->count == 0) fault(e.place, "a runtime-sized array cannot be constructed");
      if (!args.empty() && args.size() != t->count)
        fault(e.place, fmt::format("{} needs {} elements", type_text(*t), t->count));
      for (const Value& a : args) convert_to(a, t->element, e.place);
      return v;
    }
    if (t->kind == Type::Kind::Struct) {
      if (!args.empty()) fault(e.place, "struct construction is not supported here");
      return v;
    }
    fault(e.place, fmt::format("{} cannot be constructed", type_text(*t)));
  }

  Value builtin(const ExprNode& e, std::vector<Value>& args, bool statement) {
    const std::string& n = e.text;
    auto arity = [&](std::size_t count) {
      if (args.size() != count)
        fault(e.place, fmt::format("`{}` takes {} arguments, {} given", n, count, args.size()));
    };
    // All arguments meet at one type (abstract ones take the others' type).
    auto unify = [&](std::size_t from, std::size_t to) -> TypePtr {
      TypePtr t = args[from].type;
      for (std::size_t k = from; k < to; ++k) {
        const Type& a = *args[k].type;
        if (!is_scalar_or_vector(a) || a.kind != t->kind || a.count != t->count)
          fault(e.place, fmt::format("`{}` cannot mix {} and {}", n, type_text(*t), type_text(a)));
        const std::optional<Scalar> meet = common_scalar(t->scalar, a.scalar);
        if (!meet)
          fault(e.place, fmt::format("`{}` cannot mix {} and {}", n, type_text(*t), type_text(a)));
        t = with_scalar(*t, *meet);
      }
      return t;
    };
    auto value_of = [&](TypePtr t) {
      Value v;
      v.type = std::move(t);
      return v;
    };
    static const std::set<std::string, std::less<>> kFloatUnary = {
        "sin",  "cos",   "tan",  "floor", "ceil",  "sqrt",        "exp",
        "log",  "round", "exp2", "log2",  "fract", "trunc",       "asin",
        "acos", "atan",  "sinh", "cosh",  "tanh",  "inverseSqrt", "sign"};
    if (kFloatUnary.contains(n) || n == "abs") {
      arity(1);
      const TypePtr t = unify(0, 1);
      if (!(is_float(t->scalar) || (n == "abs" && is_integer(t->scalar))))
        fault(e.place, fmt::format("`{}` cannot take {}", n, type_text(*t)));
      return value_of(concretize_float(t));
    }
    if (n == "min" || n == "max" || n == "pow" || n == "atan2" || n == "step") {
      arity(2);
      const TypePtr t = unify(0, 2);
      if (t->scalar == Scalar::Bool || (n != "min" && n != "max" && !is_float(t->scalar)))
        fault(e.place, fmt::format("`{}` cannot take {}", n, type_text(*t)));
      return value_of(is_float(t->scalar) ? concretize_float(t) : concretize(t));
    }
    if (n == "clamp" || n == "fma" || n == "mix") {
      arity(3);
      const TypePtr t = unify(0, 3);
      if (t->scalar == Scalar::Bool || (n != "clamp" && !is_float(t->scalar)))
        fault(e.place, fmt::format("`{}` cannot take {}", n, type_text(*t)));
      return value_of(is_float(t->scalar) ? concretize_float(t) : concretize(t));
    }
    if (n == "select") {
      arity(3);
      const TypePtr t = unify(0, 2);
      const Type& c = *args[2].type;
      if (c.scalar != Scalar::Bool ||
          !(c.kind == Type::Kind::Scalar || (c.kind == t->kind && c.count == t->count)))
        fault(e.place, "the condition of `select` must be bool");
      return value_of(concretize(t));
    }
    if (n == "workgroupBarrier" || n == "storageBarrier") {
      arity(0);
      if (!statement) fault(e.place, fmt::format("`{}` returns nothing", n));
      return value_of(kVoid);
    }
    if (n == "arrayLength") {
      arity(1);
      const Type& p = *args[0].type;
      if (p.kind != Type::Kind::Pointer || p.element->kind != Type::Kind::Array ||
          p.element->count != 0)
        fault(e.place, "`arrayLength` needs a pointer to a runtime-sized array");
      return value_of(kU32);
    }
    fault(e.place, fmt::format("unknown function `{}`", n));
  }

  static TypePtr concretize_float(const TypePtr& t) {
    if (t->scalar == Scalar::AbstractInt || t->scalar == Scalar::AbstractFloat)
      return with_scalar(*t, Scalar::F32);
    return t;
  }

  const Module& module_;
  std::map<std::string, TypePtr, std::less<>> structs_;
  std::map<std::string, std::map<std::string, TypePtr, std::less<>>, std::less<>> struct_members_;
  std::map<std::string, Binding, std::less<>> globals_;
  std::map<std::string, FunctionSignature, std::less<>> functions_;
  std::set<std::pair<std::int64_t, std::int64_t>> bindings_;
  std::map<std::string, std::set<std::string>> calls_;
  std::vector<std::map<std::string, Binding, std::less<>>> scopes_;
  const FunctionSignature* current_ = nullptr;
  std::string current_name_;
  int loops_ = 0;
};

}  // namespace

std::expected<void, std::string> validate_wgsl(const Module& module) {
  try {
    Validator(module).run();
  } catch (const Fault& f) {
    if (f.place.line == 0 || (f.place.line == 1 && f.place.column == 1))
      return std::unexpected(f.message);
    return std::unexpected(
        fmt::format("{} at line {} column {}", f.message, f.place.line, f.place.column));
  }
  return {};
}

}  // namespace tolvar::gpu::wgsl
