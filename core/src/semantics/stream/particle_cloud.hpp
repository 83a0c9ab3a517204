#pragma once
// The n compiled copies of one formula that the particles of a probabilistic monitor step, laid
// out densely. The formula is compiled once; the nodes that keep nothing between samples (atomic
// programs, negations, junctions of aligned operands) serve every particle from that one copy,
// and the nodes that do keep state are copied into a single array, each particle's block back
// to back in post-order. A particle's step touches its own block and the shared nodes, which
// stay in cache, instead of a network of its own scattered over the heap.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "semantics/stream/stream_network.hpp"
#include "util/result.hpp"

namespace tolvar {

class ParticleCloud {
 public:
  // Every particle (at least one) starts in the state of `shape`, the formula compiled once. Too
  // many particles for memory throw MemoryRefused.
  ParticleCloud(std::unique_ptr<StreamNetwork> shape, std::size_t particles);

  // The bytes each particle adds: its copies of the nodes of `shape` that keep state.
  static std::uint64_t particle_bytes(const StreamNetwork& shape);

  // One sample through particle i; its verdict is then verdict(). A failing node stops the
  // particle where a network of its own would stop.
  Status step(std::size_t particle, std::span<const double> slots, double time);
  const StreamVerdict& verdict() const { return shape_->last_verdict(); }
  // Every particle back to its state after compilation.
  void reset();

  std::size_t size() const { return particles_; }

 private:
  // Where node k of particle i lives: at first + i * stride, with a stride of 0 for a shared
  // node (in the shape) and of a whole block for the others (in states_).
  struct Placement {
    StreamOperator* first;
    std::size_t stride;
  };

  std::unique_ptr<StreamNetwork> shape_;  // the shared nodes, and the verdicts of one step
  std::vector<Placement> placements_;
  std::size_t per_particle_ = 0;
  std::size_t particles_;
  std::vector<StreamOperator> states_;  // particle i's block at i * per_particle_
};

}  // namespace tolvar
