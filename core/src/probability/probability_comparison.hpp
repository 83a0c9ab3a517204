#pragma once
// How an estimated probability is held against the threshold of P: the comparisons P may carry
// (their text and JSON names are rows of formula/formula_kinds.hpp) and the comparing itself,
// the same for every check that estimates a probability, on any floor.
#include <cstdint>

namespace tolvar {

enum class ProbabilityComparison : std::uint8_t {
  GreaterEqual = 0,
  Greater = 1,
  LessEqual = 2,
  Less = 3,
};

// Whether the fraction p compares with the threshold of P as `op` asks.
bool compare_probability(ProbabilityComparison op, double p, double threshold);

}  // namespace tolvar
