#pragma once
// The mixed-integer linear program that the exact synthesis backend builds and maximises: one
// variable per input coordinate, per state at every sample and per auxiliary value of the
// formula's encoding. Variables are numbered from 0 in creation order, and the program only
// grows while a formula is encoded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "synthesis/simplex/program_row.hpp"

namespace tolvar {

// The value of an encoded subformula: a constant (possibly infinite) or a program variable.
struct MilpOperand {
  bool is_constant = true;
  double constant = 0;
  std::size_t variable = 0;

  static MilpOperand of_constant(double c) { return {true, c, 0}; }
  static MilpOperand of_variable(std::size_t v) { return {false, 0, v}; }
};

struct MilpProblem {
  std::vector<double> lower, upper, objective;  // one entry per variable
  std::vector<MilpRow> rows;
  std::vector<std::size_t> binaries;  // the selector variables, in creation order
  double big_m = 1;                   // finite and at least 1
  std::uint64_t horizon = 0;          // the last sample index
  double dt = 1;                      // sample j stands at time j * dt
  // states[k][i]: the variable of state i at sample k; names[i] the signal of state i.
  std::vector<std::vector<std::size_t>> states;
  std::vector<std::string> names;

  std::size_t variable_count() const { return lower.size(); }
  std::size_t add_variable(double low, double high) {
    lower.push_back(low);
    upper.push_back(high);
    objective.push_back(0.0);
    return lower.size() - 1;
  }
};

}  // namespace tolvar
