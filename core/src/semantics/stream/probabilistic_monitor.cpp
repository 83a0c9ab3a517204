#include "semantics/stream/probabilistic_monitor.hpp"

#include <memory>
#include <vector>

#include "semantics/stream/compile.hpp"
#include "semantics/stream/monitorability.hpp"
#include "semantics/stream/particle_cloud.hpp"
#include "semantics/stream/probabilistic_node.hpp"
#include "stats/smc_check.hpp"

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
  TRY_STATUS(check_streamable(analysis, *phi));
  StreamMonitor monitor;
  monitor.symbols = std::make_shared<const std::vector<std::string>>(formula_variables(*formula));
  // Room for every generator first, so a count beyond memory fails before any compiling.
  const std::uint64_t n = config.samples;
  std::vector<SampleRng> generators;
  generators.reserve(n);
  // phi compiles once: every particle's copy would compile the same way, or fail alike.
  ParticleCloud particles(
      TRY(compile_analysed(phi, *monitor.symbols, analysis, BufferSizing::Compact)), n);
  for (std::uint64_t i = 0; i < n; ++i) generators.push_back(rng_from_seed(config.seed + i));
  monitor.root = std::make_unique<ProbabilisticNode>(
      std::move(particles), std::move(generators),
      std::make_shared<const LiftingRegistry>(registry), *monitor.symbols, formula->threshold,
      formula->probability_op);
  monitor.slots.assign(monitor.symbols->size(), 0.0);
  return monitor;
}

}  // namespace tolvar
