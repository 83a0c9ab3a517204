#pragma once
// A least-restrictive safety shield for one control step: the input closest to a nominal one
// (in the Euclidean sense) that lies in the actuator box and meets every barrier a . u >= b.
// A nominal input that is already safe comes back unchanged; when the box and the barriers
// leave no common input, the filter refuses rather than return something unsafe.
#include <cstdint>
#include <span>
#include <vector>

#include "synthesis/cbf/barrier_repair.hpp"
#include "synthesis/model/bounds.hpp"
#include "util/limits.hpp"
#include "util/result.hpp"

namespace tolvar {

struct SafetyFilter {
  Bounds bounds;  // validated; its dimension is the input width the filter accepts
  // The quadratic program's budget on the first attempt; the second gets 40 times as much.
  // Only when both are rejected does an exact active-set projection get a last attempt.
  std::uint64_t iteration_budget = limits::kSafetyFilterQpIterations;
};

// The projection of `nominal`, or an error (context "safety filter") for a nominal input of
// the wrong width or with a non-finite coordinate, a barrier of the wrong width or with a
// non-finite coefficient or bound, and a box and barriers with no common input; an error of
// the quadratic program comes back unchanged.
Result<std::vector<double>> filter_input(const SafetyFilter& filter,
                                         std::span<const double> nominal,
                                         std::span<const Barrier> barriers);

}  // namespace tolvar
