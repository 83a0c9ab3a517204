/*
 * Splits a compiled network into nodes that every particle shares and nodes that each particle
 * copies, judged by whether a node's step reads anything left by an earlier step. The constructor
 * copies the latter once per particle and records a placement for every node, and step hands
 * step_nodes a lookup that maps node k either to the shared node or to the particle's own copy.
 */
#include "semantics/stream/particle_cloud.hpp"

#include <stdexcept>
#include <type_traits>

#include "util/memory_budget.hpp"
#include "util/saturating.hpp"

namespace tolvar {

namespace {

// Whether a node's step reads anything an earlier step left behind.
bool keeps_state(const StreamOperator& node) {
  return std::visit(
      [](const auto& n) {
        using Node = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<Node, AtomicNode> || std::is_same_v<Node, NotNode>)
          return false;
        else if constexpr (std::is_same_v<Node, JunctionNode>)
          return n.mode() == JunctionMode::DelayLeft || n.mode() == JunctionMode::DelayRight;
        else
          return true;
      },
      node);
}

}  // namespace

std::uint64_t ParticleCloud::particle_bytes(const StreamNetwork& shape) {
  std::uint64_t bytes = 0;
  for (std::size_t k = 0; k < shape.size(); ++k)
    if (keeps_state(shape.node(k))) bytes += sizeof(StreamOperator) + buffer_bytes(shape.node(k));
  return bytes;
}

ParticleCloud::ParticleCloud(std::unique_ptr<StreamNetwork> shape, std::size_t particles)
    : shape_(std::move(shape)), particles_(particles) {
  if (particles == 0) throw std::logic_error("a particle cloud needs at least one particle");
  std::vector<std::size_t> stateful;
  for (std::size_t k = 0; k < shape_->size(); ++k)
    if (keeps_state(shape_->node(k))) stateful.push_back(k);
  per_particle_ = stateful.size();
  // Checked before reserving, with a saturating product, so a huge count is refused rather than
  // wrapped.
  require_memory(saturating_mul(particles, particle_bytes(*shape_)),
                 "a probabilistic monitor of {} particles", particles);
  states_.reserve(particles * per_particle_);
  for (std::size_t i = 0; i < particles; ++i)
    for (std::size_t k : stateful) states_.push_back(shape_->node(k));
  // The array is full: pointers into it stay valid.
  for (std::size_t k = 0, j = 0; k < shape_->size(); ++k) {
    // stateful is ascending, so j meets its entries in order; with 2 stateful nodes per particle,
    // the second one of particle 3 lives at states_[1 + 3 * 2].
    if (j < stateful.size() && stateful[j] == k)
      placements_.push_back({states_.data() + j++, per_particle_});
    else
      placements_.push_back({&shape_->node(k), 0});
  }
}

Status ParticleCloud::step(std::size_t particle, std::span<const double> slots, double time) {
  const Placement* const placements = placements_.data();
  return shape_->step_nodes(slots, time, [&](std::size_t k) -> StreamOperator& {
    return placements[k].first[particle * placements[k].stride];
  });
}

void ParticleCloud::reset() {
  for (StreamOperator& node : states_) std::visit([](auto& n) { n.reset(); }, node);
}

}  // namespace tolvar
