#include "monitor/probabilistic_monitor.hpp"

#include <memory>
#include <vector>

#include "semantics/stream/compile.hpp"
#include "semantics/stream/monitorability.hpp"
#include "semantics/stream/particle_cloud.hpp"
#include "semantics/stream/probabilistic_node.hpp"
#include "util/memory_budget.hpp"
#include "util/saturating.hpp"

namespace tolvar {

Result<StreamMonitor> build_probabilistic_monitor(const Formula& formula,
                                                  const LiftingRegistry& registry,
                                                  const SmcConfig& config) {
  TRY_STATUS(check_smc_config(config));
  if (formula->kind != FormulaKind::Probabilistic) return compile_stream_monitor(formula);
  // P passes its operand's monitorability up unchanged, so phi's analysis serves both the
  // whole formula's refusal and the compiling of every copy.
  const Formula& phi = formula->left;
  const StreamAnalysis analysis = analyse_stream(*phi);
  TRY_STATUS(check_streamable(analysis, *phi, BufferSizing::Compact));
  StreamMonitor monitor;
  monitor.symbols = std::make_shared<const std::vector<std::string>>(formula_variables(*formula));
  // phi compiles once: every particle's copy would compile the same way, or fail alike.
  std::unique_ptr<StreamNetwork> shape =
      TRY(compile_analysed(phi, *monitor.symbols, analysis, BufferSizing::Compact));
  // Every particle's generator and state, asked for before any of them is made.
  const std::uint64_t n = config.samples;
  require_memory(
      saturating_mul(n, saturating_add(sizeof(SampleRng), ParticleCloud::particle_bytes(*shape))),
      "a probabilistic monitor of {} particles", n);
  std::vector<SampleRng> generators;
  generators.reserve(n);
  ParticleCloud particles(std::move(shape), n);
  for (std::uint64_t i = 0; i < n; ++i) generators.push_back(rng_from_seed(config.seed + i));
  monitor.root = std::make_unique<ProbabilisticNode>(
      std::move(particles), std::move(generators),
      std::make_shared<const LiftingRegistry>(registry), *monitor.symbols, formula->threshold,
      formula->probability_op);
  monitor.slots.assign(monitor.symbols->size(), 0.0);
  return monitor;
}

}  // namespace tolvar
