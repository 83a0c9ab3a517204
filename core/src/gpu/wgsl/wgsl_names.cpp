/*
 * Finds the first identifier in a parsed module that no declaration in scope defines. NameScopes
 * holds the names of all module-scope globals and a stack of local scopes. For a function it seeds
 * one scope with the parameters and passes itself to StatementWalk as the visitor, whose hooks
 * push and pop scopes and check each expression. first_unresolved_name checks every global's value
 * first, then every function body, and returns the first miss it meets.
 */
#include "gpu/wgsl/wgsl_names.hpp"

#include <set>
#include <vector>

#include "gpu/wgsl/wgsl_statement_walk.hpp"

namespace tolvar::gpu::wgsl {
namespace {

class NameScopes {
 public:
  using Status = Outcome<void, UnresolvedName>;

  explicit NameScopes(const Module& module) {
    for (const Global& g : module.globals) globals_.insert(g.name);
  }

  Status function(const Function& f) {
    scopes_.assign(1, {});
    for (const Param& p : f.params) scopes_.back().insert(p.name);
    StatementWalk walk(*this);
    return walk.statements(f.body);
  }

  Status global(const Global& g) {
    // A global's value is checked with no local scopes. Only module-scope names resolve in it, and
    // these include globals declared later in the module, since the constructor gathers all of
    // them up front.
    scopes_.clear();
    return expression(g.value);
  }

  // The statement hooks.
  void open_scope() { scopes_.emplace_back(); }
  void close_scope() { scopes_.pop_back(); }
  Status declaration(const StmtNode& s) {
    // The value is read before the declared name comes into scope.
    TRY_STATUS(expression(s.value));
    scopes_.back().insert(s.name);
    return {};
  }
  Status assignment(const StmtNode& s) {
    TRY_STATUS(expression(s.target));
    return expression(s.value);
  }
  Status call(const StmtNode& s) { return expression(s.value); }
  Status condition(const ExprPtr& e) { return expression(e); }
  Status jump(const StmtNode&, bool) { return {}; }
  Status return_statement(const StmtNode& s) { return expression(s.value); }

 private:
  bool defined(const std::string& name) const {
    for (const auto& scope : scopes_)
      if (scope.contains(name)) return true;
    return globals_.contains(name);
  }

  // No expression at all resolves.
  Status expression(const ExprPtr& e) {
    if (!e) return {};
    if (e->kind == ExprKind::Name && !defined(e->text))
      return std::unexpected(UnresolvedName{e->place, e->text});
    // Operands are checked depth first and left to right, so for `a + b` an unresolved `a` is
    // reported before `b`.
    for (const ExprPtr& operand : e->operands) TRY_STATUS(expression(operand));
    return {};
  }

  std::set<std::string, std::less<>> globals_;
  std::vector<std::set<std::string, std::less<>>> scopes_;
};

}  // namespace

std::optional<UnresolvedName> first_unresolved_name(const Module& module) {
  NameScopes scopes(module);
  for (const Global& g : module.globals)
    if (auto resolved = scopes.global(g); !resolved) return resolved.error();
  for (const Function& f : module.functions)
    if (auto resolved = scopes.function(f); !resolved) return resolved.error();
  return std::nullopt;
}

}  // namespace tolvar::gpu::wgsl
