/*
 * Compiles a stochastic expression tree into a flat post-order instruction list and runs it over a
 * value stack. compile visits only the arguments a call will use, pads missing ones with Nan
 * instructions, and tracks the stack depth through stack_effect to size the stack. run interprets
 * that code against the previous state, the time, the noise sources and the generator, calling
 * sim_unary_function and sim_binary_function for calls, and returns the one value left at the
 * bottom.
 */
#include "stochastic/sim_program.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "expr/expr.hpp"
#include "noise/sample_noise.hpp"
#include "util/tree_walk.hpp"

namespace tolvar {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The arguments a call evaluates: as many as its function takes, and the first alone for an
// unknown name. Further arguments are never evaluated, so their draws never happen.
std::size_t evaluated_arguments(const SimExprNode& call) {
  // An unknown name counts as arity 1, so its first argument is still evaluated, draws included,
  // before the Unknown instruction replaces it with NaN; with no operands, min keeps the count at
  // 0.
  const auto function = function_named(call.name);
  const std::size_t wanted = function ? facts_of(*function).arity : 1;
  return std::min(wanted, call.operands.size());
}

std::span<const SimExpr> evaluated_sim_operands(const SimExprNode& node) {
  if (node.kind != SimExprKind::Call) return node.operands;
  // Call("sin", [Noise(1), Noise(2)]) yields only Noise(1), so Noise(2) is neither compiled nor
  // drawn.
  return std::span(node.operands).first(evaluated_arguments(node));
}

// Values on the stack before and after each instruction, for sizing the stack once.
int stack_effect(SimOp op, Function function) {
  switch (op) {
    case SimOp::Prev:
    case SimOp::Time:
    case SimOp::Const:
    case SimOp::Noise:
    case SimOp::Nan:
      return 1;
    case SimOp::Add:
    case SimOp::Sub:
    case SimOp::Mul:
    case SimOp::Div:
      return -1;
    case SimOp::Function:
      // A two-argument function pops two values and pushes one; a one-argument function replaces
      // the top in place.
      return facts_of(function).arity == 2 ? -1 : 0;
    case SimOp::Unknown:
      return 0;
  }
  return 0;
}

// Most programs need a few slots; deeper ones take a heap stack for the evaluation.
constexpr std::size_t kInlineStack = 32;

}  // namespace

double sim_unary_function(Function function, double x) {
  switch (function) {
    case Function::Abs:
      return std::fabs(x);
    case Function::Exp:
      // NaN is returned before the clamp, so it never reaches std::clamp.
      return std::isnan(x) ? x
                           : std::exp(std::clamp(x, -kSimExpArgumentBound, kSimExpArgumentBound));
    case Function::Log:  // NaN counts as below
      return std::log10(x >= kSimSmallestLogArgument ? x : kSimSmallestLogArgument);
    case Function::Ln:
      return std::log(x >= kSimSmallestLogArgument ? x : kSimSmallestLogArgument);
    case Function::Sin:
      return std::sin(x);
    case Function::Cos:
      return std::cos(x);
    case Function::Tan:
      return std::tan(x);
    case Function::Sqrt:
      // Zero, negatives and NaN all give 0, since the test fails for each.
      return x > 0 ? std::sqrt(x) : 0.0;
    case Function::Ceil:
      return std::ceil(x);
    case Function::Floor:
      return std::floor(x);
    // Min, Max and Pow have no one-argument value and give NaN.
    case Function::Min:
    case Function::Max:
    case Function::Pow:
      break;
  }
  return kNaN;
}

double sim_binary_function(Function function, double x, double y) {
  switch (function) {
    case Function::Min:
      return nan_ignoring_min(x, y);
    case Function::Max:
      return nan_ignoring_max(x, y);
    case Function::Pow:
      return std::pow(x, y);
    case Function::Abs:
    case Function::Exp:
    case Function::Log:
    case Function::Sin:
    case Function::Cos:
    case Function::Tan:
    case Function::Sqrt:
    case Function::Ceil:
    case Function::Floor:
    case Function::Ln:
      break;
  }
  // A one-argument function reached here ignores y and takes its unary value of x.
  return sim_unary_function(function, x);
}

SimProgram SimProgram::compile(const SimExprNode& expr) {
  SimProgram program;
  std::vector<SimInstruction>& code = program.code_;
  code.reserve(expr.size);  // at most one instruction per occurrence of a node, plus NaN pads
  std::size_t depth = 0;
  auto emit = [&](SimInstruction instruction) {
    code.push_back(instruction);
    depth += stack_effect(instruction.op, instruction.function);
    program.max_stack_ = std::max(program.max_stack_, depth);
  };
  // For Add(Prev(0), Call("min", [Noise(1)])) the code is Prev 0, Noise 1, Nan, Function min, Add,
  // with stack depths 1, 2, 3, 2, 1, so max_stack_ is 3.
  walk_post_order(expr, evaluated_sim_operands, [&](const SimExprNode& node) {
    switch (node.kind) {
      case SimExprKind::Prev:
        return emit({.op = SimOp::Prev, .index = node.index});
      case SimExprKind::Time:
        return emit({.op = SimOp::Time});
      case SimExprKind::Const:
        return emit({.op = SimOp::Const, .value = node.value});
      case SimExprKind::Noise:
        return emit({.op = SimOp::Noise, .index = node.index});
      case SimExprKind::Add:
        return emit({.op = SimOp::Add});
      case SimExprKind::Sub:
        return emit({.op = SimOp::Sub});
      case SimExprKind::Mul:
        return emit({.op = SimOp::Mul});
      case SimExprKind::Div:
        return emit({.op = SimOp::Div});
      case SimExprKind::Call: {
        const auto function = function_named(node.name);
        const std::size_t wanted = function ? facts_of(*function).arity : 1;
        // Pads come after the call's evaluated arguments, so the missing ones take the later
        // slots; an unknown name with no operands gets one pad, giving Unknown a value to
        // overwrite.
        for (std::size_t i = evaluated_arguments(node); i < wanted; ++i) emit({.op = SimOp::Nan});
        if (function)
          emit({.op = SimOp::Function, .function = *function});
        else
          emit({.op = SimOp::Unknown});
        return;
      }
    }
  });
  return program;
}

double SimProgram::run(std::span<const double> prev, double t, std::span<const NoiseModel> noise,
                       RandomSource& rng) const {
  std::array<double, kInlineStack> inline_stack;
  std::vector<double> heap_stack;
  double* stack = inline_stack.data();
  // Chosen once per run from max_stack_; a program needing more than 32 slots allocates on the
  // heap on every run.
  if (max_stack_ > kInlineStack) {
    heap_stack.resize(max_stack_);
    stack = heap_stack.data();
  }
  std::size_t top = 0;  // values on the stack
  stack[0] = kNaN;      // every program leaves one value here; this only quiets the compiler
  for (const SimInstruction& in : code_) {
    switch (in.op) {
      case SimOp::Prev:
        // Bounds are checked here because the program may be run with any spans; an init program
        // gets an empty prev, so a Prev there gives NaN.
        stack[top++] = in.index < prev.size() ? prev[in.index] : kNaN;
        break;
      case SimOp::Time:
        stack[top++] = t;
        break;
      case SimOp::Const:
        stack[top++] = in.value;
        break;
      case SimOp::Noise:
        stack[top++] = in.index < noise.size() ? sample_noise(noise[in.index], rng) : kNaN;
        break;
      case SimOp::Nan:
        stack[top++] = kNaN;
        break;
      case SimOp::Add:
        // The right operand is on top, so after the decrement stack[top] holds it and stack[top -
        // 1] holds the left.
        --top;
        stack[top - 1] += stack[top];
        break;
      case SimOp::Sub:
        --top;
        stack[top - 1] -= stack[top];
        break;
      case SimOp::Mul:
        --top;
        stack[top - 1] *= stack[top];
        break;
      case SimOp::Div:
        --top;
        stack[top - 1] = sim_divide(stack[top - 1], stack[top]);
        break;
      case SimOp::Function:
        if (facts_of(in.function).arity == 2) {
          --top;
          stack[top - 1] = sim_binary_function(in.function, stack[top - 1], stack[top]);
        } else {
          stack[top - 1] = sim_unary_function(in.function, stack[top - 1]);
        }
        break;
      case SimOp::Unknown:
        stack[top - 1] = kNaN;
        break;
    }
  }
  return stack[0];
}

double eval_sim_expr(const SimExprNode& expr, std::span<const double> prev, double t,
                     std::span<const NoiseModel> noise, RandomSource& rng) {
  // Compiles on every call, whereas stochastic_system.cpp compiles once per system and reruns the
  // program.
  return SimProgram::compile(expr).run(prev, t, noise, rng);
}

}  // namespace tolvar
