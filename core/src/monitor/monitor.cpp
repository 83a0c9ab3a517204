/*
 * Evaluates a FormulaMonitor over whole traces and drives its streaming monitor. The whole-trace
 * functions dispatch on the config's time mode to discrete or dense robustness. monitor_violations
 * derives its spans from the per-sample signal. ensure_stream compiles the stream once and caches
 * it in the monitor. run_stream feeds a trace to that stream sample by sample through push_packed.
 */
#include "monitor/monitor.hpp"

#include "semantics/discrete/robustness.hpp"
#include "util/stop_blocks.hpp"

namespace tolvar {

Result<double> monitor_robustness(const FormulaMonitor& monitor, const Trace& trace) {
  switch (monitor.config.time) {
    case TimeMode::Discrete:
      return discrete_robustness(*monitor.formula, trace);
    case TimeMode::Dense:
      return dense_robustness_value(*monitor.formula, trace);
  }
  return fail(EngineError::empty_trace());
}

Result<std::vector<double>> monitor_robustness_signal(const FormulaMonitor& monitor,
                                                      const Trace& trace) {
  switch (monitor.config.time) {
    case TimeMode::Discrete:
      // The empty check comes before evaluate_discrete, which is handed the raw times and signals.
      if (trace.empty()) return fail(EngineError::empty_trace());
      return evaluate_discrete(*monitor.formula, trace.times, trace.signals);
    case TimeMode::Dense:
      return dense_robustness_samples(*monitor.formula, trace);
  }
  return fail(EngineError::empty_trace());
}

Result<std::vector<ViolationSpan>> monitor_violations(const FormulaMonitor& monitor,
                                                      const Trace& trace) {
  const std::vector<double> values = TRY(monitor_robustness_signal(monitor, trace));
  return violation_intervals(trace.times, values);
}

Result<StreamMonitor*> ensure_stream(FormulaMonitor& monitor) {
  // The returned pointer points into the optional, so it stays valid only while the monitor keeps
  // this stream.
  if (!monitor.stream) monitor.stream = TRY(compile_stream_monitor(monitor.formula));
  return &*monitor.stream;
}

Result<std::vector<StreamVerdict>> run_stream(StreamMonitor& monitor, const Trace& trace) {
  const std::vector<std::string>& symbols = *monitor.symbols;
  std::vector<const std::vector<double>*> columns;
  // Columns are resolved once, so each sample only copies one value per symbol into sample, in the
  // symbol order push_packed expects.
  columns.reserve(symbols.size());
  for (const std::string& symbol : symbols) {
    const std::vector<double>* column = trace.lookup(symbol);
    if (!column) return fail(EngineError::unknown_variable(symbol));
    columns.push_back(column);
  }
  std::vector<StreamVerdict> verdicts;
  verdicts.reserve(trace.length());
  // sample is reused for every row, and its size matches the symbols exactly.
  std::vector<double> sample(symbols.size());
  for (std::size_t i = 0; i < trace.length(); ++i) {
    if (stop_requested_at(i)) return fail(EngineError::stopped());
    for (std::size_t k = 0; k < columns.size(); ++k) sample[k] = (*columns[k])[i];
    verdicts.push_back(TRY(push_packed(monitor, sample, trace.times[i])));
  }
  return verdicts;
}

}  // namespace tolvar
