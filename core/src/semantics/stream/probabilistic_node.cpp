#include "semantics/stream/probabilistic_node.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "noise/sample_noise.hpp"
#include "probability/probability_comparison.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

ProbabilisticNode::ProbabilisticNode(ParticleCloud particles, std::vector<SampleRng> generators,
                                     std::shared_ptr<const LiftingRegistry> registry,
                                     const std::vector<std::string>& symbols, double threshold,
                                     ProbabilityComparison comparison)
    : particles_(std::move(particles)),
      generators_(std::move(generators)),
      scratch_(symbols.size(), 0.0),
      registry_(std::move(registry)),
      threshold_(threshold),
      comparison_(comparison) {
  if (particles_.size() == 0 || particles_.size() != generators_.size())
    throw std::logic_error("a particle node needs one generator per particle, and a particle");
  for (std::size_t k = 0; k < symbols.size(); ++k) {
    auto entry = registry_->entries.find(symbols[k]);
    if (entry != registry_->entries.end()) noisy_.push_back({k, &entry->second});
  }
  for (const NoisySlot& noisy : noisy_)
    draws_may_end_early_ = draws_may_end_early_ || draw_may_end_early(noisy.entry->model);
}

Status ProbabilisticNode::draw_ahead() {
  // Once a step: a multi-monitor asks every monitor before stepping any, and the step must not
  // then stop between them. A step moves every particle, so it asks even with nothing to draw.
  if (asked_ahead_) return {};
  if (draws_may_end_early_) {
    generators_ahead_ = generators_;
    readings_ahead_.resize(particles_.size() * noisy_.size());
    double* reading = readings_ahead_.data();
    for (SampleRng& rng : generators_ahead_)
      for (const NoisySlot& noisy : noisy_) *reading++ = sample_noise(noisy.entry->model, rng);
  }
  TRY_STATUS(poll_stop());
  drawn_ahead_ = draws_may_end_early_;
  asked_ahead_ = true;
  return {};
}

Result<StreamVerdict> ProbabilisticNode::step(std::span<const double> slots, double time) {
  // Only the registered slots differ between particles: the others are copied once.
  std::copy_n(slots.begin(), scratch_.size(), scratch_.begin());
  TRY_STATUS(draw_ahead());
  asked_ahead_ = false;
  const double* reading_ahead = nullptr;
  if (drawn_ahead_) {
    generators_.swap(generators_ahead_);
    reading_ahead = readings_ahead_.data();
    drawn_ahead_ = false;
  }
  std::size_t high = 0, low = 0;
  for (std::size_t i = 0; i < particles_.size(); ++i) {
    SampleRng& rng = generators_[i];
    for (const NoisySlot& noisy : noisy_) {
      const double u = reading_ahead ? *reading_ahead++ : sample_noise(noisy.entry->model, rng);
      const double reading = slots[noisy.slot];
      scratch_[noisy.slot] =
          noisy.entry->interaction == NoiseInteraction::Additive ? reading + u : reading * u;
    }
    TRY_STATUS(particles_.step(i, scratch_, time));
    const StreamVerdict& verdict = particles_.verdict();
    // A pending particle may still come to hold (high) or surely holds already (low); NaN
    // counts in neither.
    high += verdict.upper >= 0;
    low += verdict.lower >= 0;
  }
  const double n = static_cast<double>(particles_.size());
  const double p_high = static_cast<double>(high) / n, p_low = static_cast<double>(low) / n;
  last_probability_ = p_low;
  // The true fraction lies between the two: when both sides of it agree, so does the verdict.
  const bool low_holds = holds(p_low), high_holds = holds(p_high);
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (low_holds && high_holds) return StreamVerdict::exact_value(inf);
  if (!low_holds && !high_holds) return StreamVerdict::exact_value(-inf);
  return StreamVerdict::unknown();
}

bool ProbabilisticNode::holds(double fraction) const {
  return compare_probability(comparison_, fraction, threshold_);
}

void ProbabilisticNode::reset() {
  particles_.reset();
  last_probability_.reset();
}

}  // namespace tolvar
