#include "semantics/stream/bytecode.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "expr/expr.hpp"
#include "util/pointer_table.hpp"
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

std::string division_text(const ExprNode& term) { return expr_text(term); }

int stack_effect(TermOp op) {
  // By opcode: loads push, the binary operations pop one, the functions work in place.
  static constexpr std::int8_t kEffect[] = {1, 1, -1, -1, -1, -1, -1, -1, 0, 0,  0,  0, 0,
                                            0, 0, 0,  0,  0,  -1, -1, -1, 0, -1, -1, 0, 1};
  static_assert(std::size(kEffect) == std::size_t(TermOp::Load) + 1);
  return kEffect[std::size_t(op)];
}

namespace {

// Writes the code of one atomic subformula. A node that more than one operand slot names (the
// tree shares it) is written once, its value stored, and read back at its other places: the
// code grows with the distinct nodes, not the paths. Reading order is unchanged, so the first
// fault met is the one a walk over every path would meet.
class ProgramWriter {
 public:
  ProgramWriter(const std::vector<std::string>& symbols, TermProgram& program)
      : symbols_(symbols), program_(program) {}

  // Counts, for every distinct node under `root`, the operand slots that name it.
  void count_readers(const FormulaNode& root) {
    auto operands = [](const FormulaNode& f) {
      return is_temporal(f.kind) || f.kind == FormulaKind::Probabilistic
                 ? std::array<const FormulaNode*, 2>{}
                 : formula_operands(f);
    };
    DistinctPostOrder<FormulaNode>().walk(root, operands, [&](const FormulaNode& f) {
      for (const FormulaNode* operand : operands(f))
        if (operand) add_reader(formula_readers_, operand);
      if (f.kind == FormulaKind::Predicate) {
        count_readers(*f.predicate.lhs, true);
        count_readers(*f.predicate.rhs, true);
      }
    });
  }
  void count_readers(const ExprNode& root, bool read_by_parent) {
    if (read_by_parent) add_reader(term_readers_, &root);
    term_order_.walk(root, expr_operands, [&](const ExprNode& e) {
      for (const Expr& operand : e.operands) add_reader(term_readers_, operand.get());
    });
  }

  Status write(const ExprNode& term) {
    // A node is checked when the tour reaches it, before its operands, and its code is written
    // after them. After a fault the tour only climbs back to the root.
    std::optional<EngineError> fault;
    auto operands = [&](const ExprNode& e) {
      return fault || stored(term_store_, &e) ? std::span<const Expr>()
                                              : std::span<const Expr>(e.operands);
    };
    walk_tour(term, operands, [&](const ExprNode& e, std::size_t step) {
      if (fault || (step == 0 && load_if_stored(term_store_, &e))) return;
      if (step == 0 && (fault = term_fault(e, symbols_))) return;
      if (step < e.operands.size()) return;
      emit_term(e, symbols_, program_.code, program_.divisions);
      // A literal or a variable costs no more to load again than to read back.
      if (!e.operands.empty()) store_if_shared(term_readers_, term_store_, &e);
    });
    if (fault) return fail(*fault);
    return {};
  }

  Status write(const FormulaNode& formula) {
    std::optional<EngineError> fault;
    auto operands = [&](const FormulaNode& f) {
      return fault || stored(formula_store_, &f) ? std::array<const FormulaNode*, 2>{}
                                                 : formula_operands(f);
    };
    walk_tour(formula, operands, [&](const FormulaNode& f, std::size_t step) {
      if (fault || (step == 0 && load_if_stored(formula_store_, &f))) return;
      if (step == 0 && (is_temporal(f.kind) || f.kind == FormulaKind::Probabilistic)) {
        fault = EngineError::unsupported(
            "a temporal or probabilistic operator inside an atomic subformula");
        return;
      }
      // An implication negates its left operand's value before its right one is computed.
      if (f.kind == FormulaKind::Implies && step == 1) emit(TermOp::Negate);
      if (step < facts_of(f.kind).operands) return;
      if (f.kind == FormulaKind::Predicate) {
        if (Status s = write(*f.predicate.lhs); !s) {
          fault = std::move(s).error();
          return;
        }
        if (Status s = write(*f.predicate.rhs); !s) {
          fault = std::move(s).error();
          return;
        }
      }
      emit_connective(f);
      store_if_shared(formula_readers_, formula_store_, &f);
    });
    if (fault) return fail(*fault);
    return {};
  }

 private:
  template <class Node>
  static void add_reader(PointerTable<Node>& readers, const Node* node) {
    const std::uint32_t seen = readers.find(node);
    readers.set(node, seen == PointerTable<Node>::kAbsent ? 1 : seen + 1);
  }
  template <class Node>
  static bool stored(const PointerTable<Node>& store, const Node* node) {
    return store.find(node) != PointerTable<Node>::kAbsent;
  }
  template <class Node>
  bool load_if_stored(const PointerTable<Node>& store, const Node* node) {
    const std::uint32_t at = store.find(node);
    if (at == PointerTable<Node>::kAbsent) return false;
    emit(TermOp::Load, at);
    return true;
  }
  template <class Node>
  void store_if_shared(const PointerTable<Node>& readers, PointerTable<Node>& store,
                       const Node* node) {
    const std::uint32_t count = readers.find(node);
    if (count == PointerTable<Node>::kAbsent || count < 2) return;
    const auto at = static_cast<std::uint32_t>(program_.shared.size());
    program_.shared.push_back(0);
    store.set(node, at);
    emit(TermOp::Store, at);
  }

  void emit(TermOp op, std::uint64_t operand = 0) { program_.code.push_back({op, 0, operand}); }

  void emit_connective(const FormulaNode& f) {
    switch (f.kind) {
      case FormulaKind::Predicate:
        program_.code.push_back({TermOp::Compare, static_cast<std::uint8_t>(f.predicate.op), 0});
        break;
      case FormulaKind::Not:
        emit(TermOp::Negate);
        break;
      case FormulaKind::And:
        emit(TermOp::AndMin);
        break;
      case FormulaKind::Or:
      case FormulaKind::Implies:
        emit(TermOp::OrMax);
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
  }

  const std::vector<std::string>& symbols_;
  TermProgram& program_;
  PointerTable<FormulaNode> formula_readers_, formula_store_;
  PointerTable<ExprNode> term_readers_, term_store_;
  DistinctPostOrder<ExprNode> term_order_;  // one for all predicates: they may share terms
};

}  // namespace

Status compile_term(const ExprNode& term, const std::vector<std::string>& symbols,
                    TermProgram& program) {
  ProgramWriter writer(symbols, program);
  writer.count_readers(term, false);
  return writer.write(term);
}

Status compile_atomic(const FormulaNode& formula, const std::vector<std::string>& symbols,
                      TermProgram& program) {
  ProgramWriter writer(symbols, program);
  writer.count_readers(formula);
  return writer.write(formula);
}

Result<AtomicNode> compile_atomic_node(const FormulaNode& formula,
                                       const std::vector<std::string>& symbols) {
  TermProgram program;
  TRY_STATUS(compile_atomic(formula, symbols, program));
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
      case TermOp::Store:
        program.shared[in.operand] = r();
        continue;
      case TermOp::Load:
        stack[n++] = program.shared[in.operand];
        continue;
    }
    --n;
  }
  return StreamVerdict::exact_value(stack[0]);
}

}  // namespace tolvar
