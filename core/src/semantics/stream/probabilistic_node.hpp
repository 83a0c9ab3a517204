#pragma once
// P op p (phi) followed over a cloud of particles: each particle owns the state of a compiled
// copy of phi and a generator of its own, and sees every sample through fresh noise from the
// registry. The fraction of particles in which phi holds estimates the probability the node
// compares with p.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formula/formula_kinds.hpp"
#include "noise/lifting.hpp"
#include "random/sample_rng.hpp"
#include "semantics/stream/particle_cloud.hpp"

namespace tolvar {

class ProbabilisticNode final : public StreamNode {
 public:
  // Particle i steps with generators[i]; there is one generator per particle (and at least
  // one particle). The symbols are the monitor's, in slot order.
  ProbabilisticNode(ParticleCloud particles, std::vector<SampleRng> generators,
                    std::shared_ptr<const LiftingRegistry> registry,
                    const std::vector<std::string>& symbols, double threshold,
                    ProbabilityComparison comparison);

  // Every particle in order, each with one draw per registered symbol. A failing particle's
  // error is returned at once: the particles after it keep their state and the last
  // probability stays as it was.
  Result<StreamVerdict> step(std::span<const double> slots, double time) override;
  // When a registered model's draw can end early (a binomial of 2^62 trials), every particle's
  // draws for the next step, from copies of the generators; nothing otherwise. Either way it
  // asks whether the call is to stop, once for the next step, so a stopped step changes nothing.
  Status draw_ahead() override;
  // The particles start over; the generators go on where they were, so a replay draws anew.
  void reset() override;
  // The fraction of particles whose phi surely holds, from the last successful step.
  std::optional<double> last_probability() const override { return last_probability_; }

  std::size_t particle_count() const { return particles_.size(); }

 private:
  // A symbol with noise: its slot and the registry entry it draws from. Resolved once, when
  // the node is built, so a step does no name lookups.
  struct NoisySlot {
    std::size_t slot;
    const LiftingEntry* entry;
  };
  bool holds(double fraction) const;

  std::optional<double> last_probability_;
  ParticleCloud particles_;
  std::vector<SampleRng> generators_;
  std::vector<double> scratch_;
  std::shared_ptr<const LiftingRegistry> registry_;  // the entries noisy_ points into
  std::vector<NoisySlot> noisy_;                     // in slot order
  // Draws made ahead, particle by particle, and the generators as they stand after them.
  bool draws_may_end_early_ = false;
  bool drawn_ahead_ = false;
  bool asked_ahead_ = false;  // the next step has asked whether to stop, and drawn ahead
  std::vector<double> readings_ahead_;
  std::vector<SampleRng> generators_ahead_;
  double threshold_;
  ProbabilityComparison comparison_;
};

}  // namespace tolvar
