#include "gpu/wgsl/wgsl_names.hpp"

#include <set>
#include <vector>

namespace tolvar::gpu::wgsl {
namespace {

class NameScopes {
 public:
  explicit NameScopes(const Module& module) {
    for (const Global& g : module.globals) globals_.insert(g.name);
  }

  std::optional<UnresolvedName> function(const Function& f) {
    scopes_.assign(1, {});
    for (const Param& p : f.params) scopes_.back().insert(p.name);
    statements(f.body);
    return first_;
  }

  std::optional<UnresolvedName> global(const Global& g) {
    scopes_.clear();
    if (g.value) expression(*g.value);
    return first_;
  }

 private:
  bool defined(const std::string& name) const {
    for (const auto& scope : scopes_)
      if (scope.contains(name)) return true;
    return globals_.contains(name);
  }

  void expression(const ExprNode& e) {
    if (first_) return;
    if (e.kind == ExprKind::Name && !defined(e.text)) {
      first_ = UnresolvedName{e.place, e.text};
      return;
    }
    for (const ExprPtr& operand : e.operands) expression(*operand);
  }

  void block(const StmtNode& s) {
    scopes_.emplace_back();
    statements(s.body);
    scopes_.pop_back();
  }

  void statements(const std::vector<StmtPtr>& body) {
    for (const StmtPtr& s : body) statement(*s);
  }

  void statement(const StmtNode& s) {
    if (first_) return;
    // The value is read before the declared name comes into scope.
    if (s.target) expression(*s.target);
    if (s.value && s.kind != StmtKind::For) expression(*s.value);
    switch (s.kind) {
      case StmtKind::Let:
      case StmtKind::Var:
      case StmtKind::Const:
        scopes_.back().insert(s.name);
        return;
      case StmtKind::Block:
      case StmtKind::Loop:
      case StmtKind::While:
        for (const StmtPtr& b : s.body) block(*b);
        return;
      case StmtKind::If:
        block(*s.body[0]);
        if (s.otherwise) {
          if (s.otherwise->kind == StmtKind::If)
            statement(*s.otherwise);
          else
            block(*s.otherwise);
        }
        return;
      case StmtKind::For:
        scopes_.emplace_back();
        if (s.init) statement(*s.init);
        if (s.value) expression(*s.value);
        if (s.update) statement(*s.update);
        block(*s.body[0]);
        scopes_.pop_back();
        return;
      case StmtKind::Assign:
      case StmtKind::Call:
      case StmtKind::Break:
      case StmtKind::Continue:
      case StmtKind::Return:
        return;
    }
  }

  std::set<std::string, std::less<>> globals_;
  std::vector<std::set<std::string, std::less<>>> scopes_;
  std::optional<UnresolvedName> first_;
};

}  // namespace

std::optional<UnresolvedName> first_unresolved_name(const Module& module) {
  NameScopes scopes(module);
  for (const Global& g : module.globals)
    if (auto name = scopes.global(g)) return name;
  for (const Function& f : module.functions)
    if (auto name = scopes.function(f)) return name;
  return std::nullopt;
}

}  // namespace tolvar::gpu::wgsl
