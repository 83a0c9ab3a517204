#pragma once
// How close a trajectory is to violating a formula, for adaptive splitting: the negated
// discrete robustness, clamped to [-1e12, 1e12], and NaN whenever the robustness cannot be had
// (a non-finite or missing state component, a variable the formula names that the system
// lacks, an evaluation error). Both scorers keep their trace between calls, so scoring a step
// allocates nothing once the buffers have grown.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "formula/formula.hpp"
#include "signal/trace.hpp"

namespace tolvar {

inline constexpr double kScoreBound = 1e12;

// NaN stays NaN.
double clamp_score(double score);

// An atemporal formula at one state: its robustness over a one-sample trace at time 0 with one
// signal per system variable.
class StateScorer {
 public:
  StateScorer(const FormulaNode& body, const std::vector<std::string>& variables);
  StateScorer(const StateScorer&) = delete;
  StateScorer& operator=(const StateScorer&) = delete;

  double score(std::span<const double> state);

 private:
  const FormulaNode& body_;
  Trace trace_;
  std::vector<double*> values_;  // each signal's one value, in variable order
};

// A formula over the prefix of a trajectory, sample by sample: the states at the times given,
// which must be those of the prefix so far plus one step.
class PrefixScorer {
 public:
  PrefixScorer(const FormulaNode& formula, const std::vector<std::string>& variables,
               std::size_t capacity);
  PrefixScorer(const PrefixScorer&) = delete;
  PrefixScorer& operator=(const PrefixScorer&) = delete;

  // Starts over from a prefix already scored: `states` holds `count` states of `width` values
  // each at times[0 .. count), the last of them scored `last_score`.
  void load(std::span<const double> states, std::size_t width, std::span<const double> times,
            std::size_t count, double last_score);
  // Appends one state at time t and scores the prefix that ends with it.
  double push(std::span<const double> state, double t);

 private:
  const FormulaNode& formula_;
  Trace trace_;
  std::vector<std::vector<double>*> columns_;  // in variable order
  // Once the formula reads nothing past the prefix, later samples cannot change its value.
  bool settled_ = false;
  double settled_score_ = 0;
  void note_settled(double score);
};

}  // namespace tolvar
