#include "semantics/stream/bytecode.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "expr/expr.hpp"
#include "util/tree_walk.hpp"

namespace tolvar {

namespace {

TermInstruction instruction(TermOp op, std::uint64_t operand = 0) { return {op, 0, operand}; }

// The one-argument functions, Abs to Ceil, are opcodes in the order of the function table.
static_assert(int(TermOp::Ceil) - int(TermOp::Abs) == int(Function::Ceil));

// What stops a term from compiling, checked where reading order first reaches it: a call is
// judged by its name and argument count before its arguments, as a reader of the text would.
std::optional<EngineError> term_fault(const ExprNode& term,
                                      const std::vector<std::string>& symbols) {
  if (term.kind == ExprKind::Variable) {
    if (!std::binary_search(symbols.begin(), symbols.end(), term.name))
      return EngineError::unknown_variable(term.name);
  } else if (term.kind == ExprKind::Call) {
    const int f = function_index(term.name);
    if (f < 0) return EngineError::unknown_function(term.name, term.operands.size());
    if (term.operands.size() != function_arity(f))
      return EngineError::arity(term.name, function_arity(f), term.operands.size());
  }
  return std::nullopt;
}

TermOp binary_term_op(BinaryOp op) {
  // In the order of BinaryOp: Add, Sub, Mul, Div, Mod, Pow.
  static constexpr TermOp kOps[] = {TermOp::Add, TermOp::Sub, TermOp::Mul,
                                    TermOp::Div, TermOp::Mod, TermOp::Pow};
  return kOps[std::size_t(op)];
}

void emit_term(const ExprNode& term, const std::vector<std::string>& symbols,
               std::vector<TermInstruction>& code, DivisionTerms& divisions) {
  switch (term.kind) {
    case ExprKind::Literal:
      code.push_back(instruction(TermOp::Const, std::bit_cast<std::uint64_t>(term.value)));
      return;
    case ExprKind::Variable: {
      auto at = std::lower_bound(symbols.begin(), symbols.end(), term.name);
      code.push_back(instruction(TermOp::LoadSlot, at - symbols.begin()));
      return;
    }
    case ExprKind::Binary: {
      std::uint64_t division = 0;
      if (term.op == BinaryOp::Div || term.op == BinaryOp::Mod) {
        division = divisions.size();
        divisions.push_back(&term);
      }
      code.push_back(instruction(binary_term_op(term.op), division));
      return;
    }
    case ExprKind::Call: {
      const int f = function_index(term.name);
      const TermOp op = f == int(Function::Min)   ? TermOp::Min
                        : f == int(Function::Max) ? TermOp::Max
                                                  : static_cast<TermOp>(int(TermOp::Abs) + f);
      code.push_back(instruction(op));
      return;
    }
  }
}

[[gnu::cold, gnu::noinline]] EngineError division_error(const ExprNode& term) {
  return EngineError::division_by_zero(division_text(term));
}

}  // namespace

std::string division_text(const ExprNode& term) {
  std::string text;
  fmt_expr(text, *term.left());
  text += term.op == BinaryOp::Div ? " / " : " % ";
  fmt_expr(text, *term.right());
  return text;
}

int stack_effect(TermOp op) {
  // By opcode: loads push, the binary operations pop one, the functions work in place.
  static constexpr std::int8_t kEffect[] = {1, 1, -1, -1, -1, -1, -1, -1, 0,  0, 0,  0,
                                            0, 0, 0,  0,  0,  0,  -1, -1, -1, 0, -1, -1};
  static_assert(std::size(kEffect) == std::size_t(TermOp::OrMax) + 1);
  return kEffect[std::size_t(op)];
}

Status compile_term(const ExprNode& term, const std::vector<std::string>& symbols,
                    std::vector<TermInstruction>& code, DivisionTerms& divisions) {
  // A node is checked when the tour reaches it, before its operands, and its code is written
  // after them. After a fault the tour only climbs back to the root.
  std::optional<EngineError> fault;
  auto operands = [&](const ExprNode& e) {
    return fault ? std::span<const Expr>() : std::span<const Expr>(e.operands);
  };
  walk_tour(term, operands, [&](const ExprNode& e, std::size_t step) {
    if (fault || (step == 0 && (fault = term_fault(e, symbols)))) return;
    if (step == e.operands.size()) emit_term(e, symbols, code, divisions);
  });
  if (fault) return fail(*fault);
  return {};
}

Status compile_atomic(const FormulaNode& formula, const std::vector<std::string>& symbols,
                      std::vector<TermInstruction>& code, DivisionTerms& divisions) {
  std::optional<EngineError> fault;
  auto operands = [&](const FormulaNode& f) {
    return fault ? std::array<const FormulaNode*, 2>{} : formula_operands(f);
  };
  walk_tour(formula, operands, [&](const FormulaNode& f, std::size_t step) {
    if (fault) return;
    if (step == 0 && (is_temporal(f.kind) || f.kind == FormulaKind::Probabilistic)) {
      fault = EngineError::unsupported(
          "a temporal or probabilistic operator inside an atomic subformula");
      return;
    }
    // An implication negates its left operand's value before its right one is computed.
    if (f.kind == FormulaKind::Implies && step == 1) code.push_back(instruction(TermOp::Negate));
    if (step < facts_of(f.kind).operands) return;
    switch (f.kind) {
      case FormulaKind::Predicate:
        if (Status s = compile_term(*f.predicate.lhs, symbols, code, divisions); !s) {
          fault = std::move(s).error();
        } else if (Status r = compile_term(*f.predicate.rhs, symbols, code, divisions); !r) {
          fault = std::move(r).error();
        } else {
          code.push_back({TermOp::Compare, static_cast<std::uint8_t>(f.predicate.op), 0});
        }
        break;
      case FormulaKind::Not:
        code.push_back(instruction(TermOp::Negate));
        break;
      case FormulaKind::And:
        code.push_back(instruction(TermOp::AndMin));
        break;
      case FormulaKind::Or:
      case FormulaKind::Implies:
        code.push_back(instruction(TermOp::OrMax));
        break;
      case FormulaKind::Always:
      case FormulaKind::Eventually:
      case FormulaKind::Until:
      case FormulaKind::Next:
      case FormulaKind::Since:
      case FormulaKind::Historically:
      case FormulaKind::Once:
      case FormulaKind::Probabilistic:
        break;  // refused on the way in
    }
  });
  if (fault) return fail(*fault);
  return {};
}

Result<AtomicNode> compile_atomic_node(const FormulaNode& formula,
                                       const std::vector<std::string>& symbols) {
  TermProgram program;
  TRY_STATUS(compile_atomic(formula, symbols, program.code, program.divisions));
  int depth = 0, deepest = 0;
  for (const TermInstruction& in : program.code) {
    depth += stack_effect(in.op);
    deepest = std::max(deepest, depth);
    if (in.op == TermOp::LoadSlot)
      program.slots_read = std::max(program.slots_read, in.operand + 1);
  }
  program.stack.assign(deepest, 0.0);
  return AtomicNode(std::move(program));
}

Result<StreamVerdict> run_term_program(TermProgram& program, std::span<const double> slots) {
  if (slots.size() < program.slots_read)
    throw std::logic_error("a term program read past the monitor's slots");
  double* const stack = program.stack.data();
  std::size_t n = 0;  // values on the stack
  // s is the element below the top and r the top; a binary operation writes over s and pops r.
  auto s = [&]() -> double& { return stack[n - 2]; };
  auto r = [&]() -> double& { return stack[n - 1]; };
  for (const TermInstruction& in : program.code) {
    switch (in.op) {
      case TermOp::LoadSlot:
        stack[n++] = slots[in.operand];
        continue;
      case TermOp::Const:
        stack[n++] = in.constant();
        continue;
      case TermOp::Add:
        s() = s() + r();
        break;
      case TermOp::Sub:
        s() = s() - r();
        break;
      case TermOp::Mul:
        s() = s() * r();
        break;
      case TermOp::Pow:
        s() = std::pow(s(), r());
        break;
      case TermOp::Div:
        if (r() == 0.0) return fail(division_error(*program.divisions[in.operand]));
        s() = s() / r();
        break;
      case TermOp::Mod:
        if (r() == 0.0) return fail(division_error(*program.divisions[in.operand]));
        s() = std::fmod(s(), r());
        break;
      case TermOp::Abs:
      case TermOp::Sqrt:
      case TermOp::Exp:
      case TermOp::Ln:
      case TermOp::Log10:
      case TermOp::Sin:
      case TermOp::Cos:
      case TermOp::Tan:
      case TermOp::Floor:
      case TermOp::Ceil:
        r() = apply_unary_function(int(in.op) - int(TermOp::Abs), r());
        continue;
      case TermOp::Negate:
        r() = -r();
        continue;
      case TermOp::Min:
      case TermOp::AndMin:
        s() = nan_ignoring_min(s(), r());
        break;
      case TermOp::Max:
      case TermOp::OrMax:
        s() = nan_ignoring_max(s(), r());
        break;
      case TermOp::Compare:
        s() = comparison_robustness(static_cast<Comparison>(in.sub_op), s(), r());
        break;
    }
    --n;
  }
  return StreamVerdict::exact_value(stack[0]);
}

}  // namespace tolvar
