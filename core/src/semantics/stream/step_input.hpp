#pragma once
// What every kind of stream node reads in one step. The nodes of a monitor step in post-order,
// so a node finds the verdicts of its operands already computed for this sample.
#include <span>

#include "semantics/stream/verdict.hpp"

namespace tolvar {

struct StepInput {
  std::span<const double> slots;  // the sample's value of each symbol, in symbol order
  double time;
  const StreamVerdict& left;   // the operand's verdict (the left one of a binary operator)
  const StreamVerdict& right;  // the right operand's verdict
};

}  // namespace tolvar
