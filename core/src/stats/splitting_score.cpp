/*
 * Scores how close a trajectory is to violating a formula by negating its discrete robustness,
 * turning every failure into NaN instead of an error. StateScorer evaluates an atemporal body on a
 * one-sample trace and overwrites that sample's values in place on each call. PrefixScorer grows
 * its trace one sample at a time and re-evaluates the whole prefix until the formula's horizon
 * lies inside it; after that it returns the remembered score. Both keep pointers into their own
 * trace, and a copy would leave those pointers aimed at the source.
 */
#include "stats/splitting_score.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "semantics/discrete/robustness.hpp"

namespace tolvar {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double negated(const Result<double>& robustness) {
  // An evaluation error becomes NaN, the same as an unusable state.
  if (!robustness) return kNaN;
  return clamp_score(-*robustness);
}

}  // namespace

double clamp_score(double score) {
  // NaN passes through unchanged; every other score, infinities included, folds into [-1e12,
  // 1e12], so +inf becomes 1e12.
  if (std::isnan(score)) return score;
  return std::clamp(score, -kScoreBound, kScoreBound);
}

StateScorer::StateScorer(const FormulaNode& body, const std::vector<std::string>& variables)
    : body_(body), trace_(make_trace({0.0})) {
  for (const std::string& name : variables) trace_.signals[name] = {0.0};
  // Pointers are taken only after every signal exists. A name listed twice gives two pointers to
  // one value, and the later state component wins.
  for (const std::string& name : variables) values_.push_back(&trace_.signals[name][0]);
}

double StateScorer::score(std::span<const double> state) {
  // Components beyond the variables are ignored.
  if (state.size() < values_.size()) return kNaN;  // a missing component reads as NaN
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (!std::isfinite(state[i])) return kNaN;  // the trace would refuse it
    *values_[i] = state[i];
  }
  // The robustness at the only sample, without asking how far the formula reads.
  const auto values = evaluate_discrete(body_, trace_.times, trace_.signals);
  if (!values) return kNaN;
  // Index 0 is the robustness at time 0. It is negated so that a violated state, with negative
  // robustness, scores positive.
  return clamp_score(-(*values)[0]);
}

PrefixScorer::PrefixScorer(const FormulaNode& formula, const std::vector<std::string>& variables,
                           std::size_t capacity)
    : formula_(formula) {
  // The columns are reserved up to capacity. columns_ points at the vectors themselves, not at
  // their elements, so growth past capacity keeps the pointers valid.
  trace_.times.reserve(capacity);
  for (const std::string& name : variables) trace_.signals[name].reserve(capacity);
  for (const std::string& name : variables) columns_.push_back(&trace_.signals[name]);
}

void PrefixScorer::note_settled(double score) {
  const std::size_t n = trace_.times.size();
  // Settled when the horizon plus one is below the sample count: a horizon of 3 with 5 samples
  // held gives 4 < 5.
  settled_ = required_horizon(formula_, 0, trace_.times) + 1 < n;
  settled_score_ = score;
}

void PrefixScorer::load(std::span<const double> states, std::size_t width,
                        std::span<const double> times, std::size_t count, double last_score) {
  // load replaces the prefix instead of appending to it, and takes last_score as the score of
  // exactly this prefix.
  trace_.times.assign(times.begin(), times.begin() + count);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    std::vector<double>& column = *columns_[i];
    column.resize(count);
    // States are row-major: component i of state k sits at k * width + i.
    for (std::size_t k = 0; k < count; ++k) column[k] = states[k * width + i];
  }
  note_settled(last_score);
}

double PrefixScorer::push(std::span<const double> state, double t) {
  // The checks of building the prefix's trace, for the one sample that is new.
  if (!std::isfinite(t) || (!trace_.times.empty() && !(t > trace_.times.back()))) return kNaN;
  if (state.size() < columns_.size()) return kNaN;
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (!std::isfinite(state[i])) return kNaN;
  // The sample is appended only after every check passes, so a NaN return leaves the prefix
  // unchanged.
  trace_.times.push_back(t);
  for (std::size_t i = 0; i < columns_.size(); ++i) columns_[i]->push_back(state[i]);
  // A settled scorer still appends the sample but skips evaluation.
  if (settled_) return settled_score_;
  // The whole prefix is re-evaluated, so each unsettled step costs time that grows with the prefix
  // length.
  const double score = negated(discrete_robustness(formula_, trace_));
  note_settled(score);
  return score;
}

}  // namespace tolvar
