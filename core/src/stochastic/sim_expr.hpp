#pragma once
// Stochastic expressions: the terms that give a simulation model's state variables their
// initial values and their updates. Immutable, shared trees like formula terms: copying one is
// O(1), and a builder never copies its operands. Building checks only the depth limit and the
// size; what a model needs of indices and function names is checked when the model is built.
//
// Sharing does not change what a term means: a subtree that occurs twice is evaluated twice,
// and each of its Noise nodes draws twice. So evaluation and printing cost the tree's size with
// every occurrence counted, and `e + e` repeated sixty times would stand for 2^60 nodes. A
// builder refuses with MemoryRefused a tree whose nodes, so counted, could not all be held in
// memory, as a tree owning separate copies of them could not.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace tolvar {

// The variants in their fixed order: printing, checking, evaluation and lowering dispatch on
// it.
enum class SimExprKind : std::uint8_t {
  Prev = 0,   // the previous value of state variable `index`
  Time = 1,   // the current time
  Const = 2,  // `value`, NaN and infinities kept as they are
  Add = 3,
  Sub = 4,
  Mul = 5,
  Div = 6,
  Call = 7,   // function `name` applied to the operands, in order
  Noise = 8,  // one fresh draw from noise source `index`
};

struct SimExprNode;
using SimExpr = std::shared_ptr<const SimExprNode>;

struct SimExprNode {
  SimExprKind kind = SimExprKind::Const;
  std::uint64_t index = 0;        // Prev, Noise
  double value = 0;               // Const
  std::string name;               // Call
  std::vector<SimExpr> operands;  // Add to Div: left, right; Call: the arguments
  std::uint32_t depth = 1;        // nodes on the longest path down, this one included
  std::uint64_t size = 1;         // nodes below and this one, each occurrence counted

  SimExprNode() = default;
  SimExprNode(const SimExprNode&) = delete;
  SimExprNode& operator=(const SimExprNode&) = delete;
  ~SimExprNode();
};

// A node's operands, left first: the children accessor of tree walks.
inline const std::vector<SimExpr>& sim_operands(const SimExprNode& expr) { return expr.operands; }

SimExpr make_sim_prev(std::uint64_t index);
SimExpr make_sim_time();
SimExpr make_sim_const(double value);
SimExpr make_sim_noise(std::uint64_t index);
// Add, Sub, Mul or Div. Trees deeper than limits::kMaxTreeDepth are refused.
Result<SimExpr> make_sim_arithmetic(SimExprKind kind, SimExpr left, SimExpr right);
Result<SimExpr> make_sim_call(std::string name, std::vector<SimExpr> arguments);

// The structure form: Add(Prev(0), Const(1.0)), Call("sin", [Noise(1)]).
std::string sim_expr_text(const SimExprNode& expr);

}  // namespace tolvar
