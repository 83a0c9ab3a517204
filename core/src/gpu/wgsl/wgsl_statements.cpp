// Function bodies: scopes, declarations, assignments, conditions and returns.
#include <fmt/format.h>

#include "gpu/wgsl/wgsl_checker.hpp"
#include "gpu/wgsl/wgsl_conversions.hpp"
#include "gpu/wgsl/wgsl_statement_walk.hpp"

namespace tolvar::gpu::wgsl {

// Entry-point checks run first. current_ then points at the recorded signature, which
// return_statement compares against. Parameters fill the single outer scope, so two parameters
// with the same name fault as a double declaration.
CheckedStatus Checker::check_function(const Function& f) {
  TRY_STATUS(check_entry_point(f));
  current_ = &functions_[f.name];
  current_name_ = f.name;
  scopes_.assign(1, {});
  for (std::size_t k = 0; k < f.params.size(); ++k) {
    Binding b;
    b.value.type = current_->params[k];
    TRY_STATUS(bind(f.params[k].name, b, f.params[k].place));
  }
  StatementWalk walk(*this);
  return walk.statements(f.body);
}

CheckedStatus Checker::bind(const std::string& name, Binding b, Place place) {
  // emplace keeps the existing entry and reports the clash, so a name may be shadowed in an inner
  // scope but never redeclared in the same one.
  if (!scopes_.back().emplace(name, std::move(b)).second)
    return fault(place, fmt::format("`{}` is declared twice in one scope", name));
  return {};
}

const Binding* Checker::lookup(const std::string& name) const {
  // Searches the innermost scope first and the globals last, so a local hides a parameter or a
  // global of the same name.
  for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it)
    if (auto found = it->find(name); found != it->end()) return &found->second;
  if (auto found = globals_.find(name); found != globals_.end()) return &found->second;
  return nullptr;
}

void Checker::open_scope() { scopes_.emplace_back(); }

void Checker::close_scope() { scopes_.pop_back(); }

CheckedStatus Checker::condition(const ExprPtr& e) {
  // The condition is loaded first, so a bool variable read by reference counts as its bool value.
  const Value v = load(TRY(expression(e)));
  if (!(*v.type == *scalar_type(Scalar::Bool)))
    return fault(e->place, fmt::format("a condition must be bool, not {}", type_text(*v.type)));
  return {};
}

CheckedStatus Checker::call(const StmtNode& s) {
  TRY(expression(s.value, /*statement=*/true));
  return {};
}

CheckedStatus Checker::jump(const StmtNode& s, bool in_loop) {
  if (!in_loop) return fault(s.place, "break or continue outside a loop");
  return {};
}

CheckedStatus Checker::return_statement(const StmtNode& s) {
  const TypePtr& wanted = current_->result;
  // Example: with a void result `return;` passes and `return 1;` faults; with an f32 result it is
  // the other way round, and the value must also convert to f32.
  if (!s.value) {
    if (wanted->kind != Type::Kind::Void)
      return fault(s.place, "this function must return a value");
    return {};
  }
  if (wanted->kind == Type::Kind::Void) return fault(s.place, "this function returns nothing");
  const Value value = load(TRY(expression(s.value)));
  TRY(convert_to(value, wanted, s.place));
  return {};
}

CheckedStatus Checker::declaration(const StmtNode& s) {
  Binding b;
  const TypePtr declared = s.type ? TRY(resolve(s.type)) : nullptr;
  if (declared && declared->kind == Type::Kind::Array && declared->count == 0)
    return fault(s.place, "a runtime-sized array lives only in a storage buffer");
  if (s.kind != StmtKind::Var && !s.value)
    return fault(s.place, "a value declaration needs a value");
  std::optional<Value> init;
  if (s.value) {
    init = load(TRY(expression(s.value)));
    if (init->type->kind == Type::Kind::Void) return fault(s.place, "the initializer has no value");
    // With a declared type the value is converted to it; otherwise concretized() supplies the
    // binding's type.
    init = declared ? TRY(convert_to(*init, declared, s.place)) : TRY(concretized(*init, s.place));
  }
  // A const needs a constant value. A let keeps its value but drops the constant part below, so a
  // let cannot initialise a const.
  if (s.kind == StmtKind::Const && (!init || !init->constant))
    return fault(s.place, "a constant needs a constant value");
  // A var binds a writable reference in function memory. Its type comes from the declaration, or
  // else from the initializer.
  if (s.kind == StmtKind::Var) {
    if (!s.text.empty() && s.text != "function")
      return fault(s.place, "a local variable lives in function memory");
    if (!declared && !init) return fault(s.place, "a variable needs a type or a value");
    b.value.type = declared ? declared : init->type;
    if (b.value.type->kind == Type::Kind::Pointer)
      return fault(s.place, "a variable cannot hold a pointer");
    b.value.reference = true;
    b.value.writable = true;
    b.value.address_space = "function";
  } else {
    b.value = *init;
    if (s.kind == StmtKind::Let) b.value.constant.reset();  // a let is not a constant expression
  }
  return bind(s.name, std::move(b), s.place);
}

CheckedStatus Checker::assignment(const StmtNode& s) {
  const Value target = TRY(expression(s.target));
  if (!target.reference) return fault(s.place, "the left side of an assignment must be a variable");
  if (!target.writable) return fault(s.place, "the left side of an assignment is read-only");
  Value value = load(TRY(expression(s.value)));
  // A compound operator applies the operator without its `=` to the target's current value and the
  // right side. For example `x <<= 2` checks `x << 2`, and the result must convert to the target's
  // type.
  if (s.text != "=") {
    const std::string op = s.text.substr(0, s.text.size() - 1);
    Value current = load(target);
    value = TRY(binary(op, current, value, s.place));
  }
  TRY(convert_to(value, target.type, s.place));
  return {};
}

}  // namespace tolvar::gpu::wgsl
