#pragma once
// A row of a linear program, sum coefficient * x_variable against a right-hand side: the
// mixed-integer backend writes its constraints as these rows, and each relaxation of its search
// solves over them as they stand.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tolvar {

enum class RowSense : std::uint8_t { LessEqual = 0, GreaterEqual = 1, Equal = 2 };

struct MilpRow {
  std::vector<std::pair<std::size_t, double>> terms;  // (variable, coefficient), as written
  double rhs = 0;
  RowSense sense = RowSense::Equal;
};

}  // namespace tolvar
