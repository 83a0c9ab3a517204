#pragma once
// The statements of a function body in the order they run, each in the scope the language gives
// it: a block, each branch of an `if` and each loop body open a scope, and a `for` opens one
// around its header and body. Name resolution at parse time and the validator walk bodies
// through it; the visitor says what each kind of statement checks:
//
//   open_scope(), close_scope()   around every scope above
//   declaration(s)                let, var and const: the value before the name comes into scope
//   assignment(s), call(s)        an assignment, a call made for its effect
//   condition(e)                  the condition of an if, a for or a while, before its body
//   jump(s, in_loop)              break and continue
//   return_statement(s)
//
// Each returns the visitor's `Status`, an Outcome (util/outcome.hpp); the walk stops at the
// first error.
#include <vector>

#include "gpu/wgsl/wgsl_ast.hpp"
#include "util/result.hpp"

namespace tolvar::gpu::wgsl {

template <class Visitor>
class StatementWalk {
 public:
  using Status = typename Visitor::Status;

  explicit StatementWalk(Visitor& visitor) : visitor_(visitor) {}

  Status statements(const std::vector<StmtPtr>& body) {
    for (const StmtPtr& s : body) TRY_STATUS(statement(*s));
    return {};
  }

 private:
  Status block(const StmtNode& block) {
    visitor_.open_scope();
    TRY_STATUS(statements(block.body));
    visitor_.close_scope();
    return {};
  }

  Status loop_body(const StmtNode& body) {
    ++loops_;
    TRY_STATUS(block(body));
    --loops_;
    return {};
  }

  Status statement(const StmtNode& s) {
    switch (s.kind) {
      case StmtKind::Block:
        return block(s);
      case StmtKind::Let:
      case StmtKind::Const:
      case StmtKind::Var:
        return visitor_.declaration(s);
      case StmtKind::Assign:
        return visitor_.assignment(s);
      case StmtKind::Call:
        return visitor_.call(s);
      case StmtKind::If:
        TRY_STATUS(visitor_.condition(s.value));
        TRY_STATUS(block(*s.body[0]));
        if (!s.otherwise) return {};
        return s.otherwise->kind == StmtKind::If ? statement(*s.otherwise) : block(*s.otherwise);
      case StmtKind::For:
        visitor_.open_scope();
        if (s.init) TRY_STATUS(statement(*s.init));
        if (s.value) TRY_STATUS(visitor_.condition(s.value));
        if (s.update) TRY_STATUS(statement(*s.update));
        TRY_STATUS(loop_body(*s.body[0]));
        visitor_.close_scope();
        return {};
      case StmtKind::While:
        TRY_STATUS(visitor_.condition(s.value));
        return loop_body(*s.body[0]);
      case StmtKind::Loop:
        return loop_body(*s.body[0]);
      case StmtKind::Break:
      case StmtKind::Continue:
        return visitor_.jump(s, loops_ > 0);
      case StmtKind::Return:
        return visitor_.return_statement(s);
    }
    return {};
  }

  Visitor& visitor_;
  int loops_ = 0;
};

}  // namespace tolvar::gpu::wgsl
