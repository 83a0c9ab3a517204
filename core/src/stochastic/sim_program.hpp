#pragma once
// Evaluation of stochastic expressions. A tree is compiled once into a post-order program that
// a loop runs over a small value stack: no recursion over the tree's depth, no allocation per
// evaluation for the usual depths, and the name of each call looked up once.
//
// Calls name the functions of the term language's table (expr/expr_kinds.hpp), pow among
// them. Evaluation never fails, so their values differ from a term's on purpose: a division by a
// denominator near zero gives a fixed value (stochastic/sim_division.hpp), logarithms, the
// exponential (stochastic/sim_clamps.hpp) and the square root clamp their input, and what cannot
// be evaluated (a Prev or Noise index out of range, an unknown function) gives NaN.
// Operands are evaluated left before right and arguments in order, and every Noise node
// evaluated draws once, so the generator is read in a fixed order.
#include <cstdint>
#include <span>
#include <vector>

#include "expr/expr_kinds.hpp"
#include "noise/noise_model.hpp"
#include "random/random_source.hpp"
#include "stochastic/sim_clamps.hpp"
#include "stochastic/sim_division.hpp"
#include "stochastic/sim_expr.hpp"

namespace tolvar {

enum class SimOp : std::uint8_t {
  Prev,   // push prev[index], NaN past its end
  Time,   // push t
  Const,  // push value
  Noise,  // push a draw from source index, NaN past the sources (and no draw)
  Nan,    // push NaN: an argument the call lacks
  Add,    // pop the right operand, then combine with the left in place
  Sub,
  Mul,
  Div,
  Function,  // apply `function` to the top one or two values
  Unknown,   // a call of an unknown name: its first argument becomes NaN
};

struct SimInstruction {
  SimOp op;
  Function function = Function::Abs;  // Function
  std::uint64_t index = 0;            // Prev, Noise
  double value = 0;                   // Const
};

class SimProgram {
 public:
  static SimProgram compile(const SimExprNode& expr);

  double run(std::span<const double> prev, double t, std::span<const NoiseModel> noise,
             RandomSource& rng) const;

 private:
  std::vector<SimInstruction> code_;
  std::size_t max_stack_ = 0;
};

// One expression evaluated once: compiles it, then runs it.
double eval_sim_expr(const SimExprNode& expr, std::span<const double> prev, double t,
                     std::span<const NoiseModel> noise, RandomSource& rng);

// The values of the functions, shared by the evaluator and whatever must agree with it.
double sim_unary_function(Function function, double x);
double sim_binary_function(Function function, double x, double y);

}  // namespace tolvar
