/*
 * Holds an estimated probability against a threshold with one of four comparison operators.
 */
#include "probability/probability_comparison.hpp"

namespace tolvar {

bool compare_probability(ProbabilityComparison op, double p, double threshold) {
  switch (op) {
    case ProbabilityComparison::GreaterEqual:
      return p >= threshold;
    case ProbabilityComparison::Greater:
      return p > threshold;
    case ProbabilityComparison::LessEqual:
      return p <= threshold;
    case ProbabilityComparison::Less:
      return p < threshold;
  }
  // Reached only by a value outside the four enumerators, such as one made by a cast, which
  // compares false.
  return false;
}

}  // namespace tolvar
