#pragma once
// Subformulas without temporal operators, compiled once into a straight-line program for a small
// stack machine over the monitor's slots: a step reads slots by index, runs the instructions and
// neither allocates nor looks up a name. A subterm or subformula that the tree shares is
// computed once and stored, and read back where it recurs, so a program is as long as the tree
// has distinct nodes, however many paths lead to them.
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formula/formula.hpp"
#include "semantics/stream/step_input.hpp"
#include "semantics/stream/verdict.hpp"
#include "util/result.hpp"

namespace tolvar {

// s is the element below the top of the stack and r the top; the binary operations pop r and
// write their result over s.
enum class TermOp : std::uint8_t {
  LoadSlot = 0,  // push slots[operand]
  Const = 1,     // push the constant
  Add = 2,
  Sub = 3,
  Mul = 4,
  Pow = 5,
  Div = 6,  // r equal to 0 fails, naming the term divisions[operand]
  Mod = 7,  // C fmod; r equal to 0 fails like Div
  Abs = 8,
  Sqrt = 9,
  Exp = 10,
  Ln = 11,
  Log10 = 12,
  Sin = 13,
  Cos = 14,
  Tan = 15,
  Floor = 16,
  Ceil = 17,
  Min = 18,  // NaN-ignoring, as are Max, AndMin and OrMax
  Max = 19,
  Compare = 20,  // the predicate robustness of lhs s against rhs r, by the sub-op's Comparison
  Negate = 21,
  AndMin = 22,
  OrMax = 23,
  Store = 24,  // shared[operand] := the top, which stays
  Load = 25,   // push shared[operand]
};

struct TermInstruction {
  TermOp op;
  std::uint8_t sub_op = 0;    // the Comparison of Compare
  std::uint64_t operand = 0;  // slot, division or shared index, or the bits of a constant

  double constant() const { return std::bit_cast<double>(operand); }
  friend bool operator==(const TermInstruction&, const TermInstruction&) = default;
};

// A failing division names its operands in the error. They are printed only then: printed at
// compile time, a chain of n divisions would hold n * n / 2 characters of text. The terms
// belong to the formula, which the program's owner keeps alive.
using DivisionTerms = std::vector<const ExprNode*>;

struct TermProgram {
  std::vector<TermInstruction> code;
  DivisionTerms divisions;       // each division and remainder, in the order of the code
  std::vector<double> stack;     // as deep as the program needs, reused by every run
  std::vector<double> shared;    // the stored values of shared nodes, reused by every run
  std::uint64_t slots_read = 0;  // one past the highest slot a LoadSlot reads
};

// How much one instruction changes the depth of the stack.
int stack_effect(TermOp op);

// Appends the code of a term to the program; variables become the positions of their names in
// `symbols`.
Status compile_term(const ExprNode& term, const std::vector<std::string>& symbols,
                    TermProgram& program);

// Appends the code of predicates combined by not, and, or and implies; a temporal or
// probabilistic operator is refused.
Status compile_atomic(const FormulaNode& formula, const std::vector<std::string>& symbols,
                      TermProgram& program);

// The text a failing division or remainder shows: the term with the parentheses its operands
// need, as the offline evaluator shows it, so `x / (y * 2)` never reads as `x / y * 2`.
std::string division_text(const ExprNode& term);

// The robustness of the compiled subformula at the sample whose values are `slots`.
Result<StreamVerdict> run_term_program(TermProgram& program, std::span<const double> slots);

// The stream node of a maximal subformula without temporal operators: its program answers at
// once, with an exact value, and keeps no state between samples.
class AtomicNode {
 public:
  explicit AtomicNode(TermProgram program) : program_(std::move(program)) {}
  Result<StreamVerdict> step(const StepInput& in) { return run_term_program(program_, in.slots); }
  void reset() {}
  const TermProgram& program() const { return program_; }

 private:
  TermProgram program_;
};

// Compiles the program and sizes its stack.
Result<AtomicNode> compile_atomic_node(const FormulaNode& formula,
                                       const std::vector<std::string>& symbols);

}  // namespace tolvar
