/*
 * Compiles a formula into a StreamMonitor and feeds it samples. Compilation refuses formulas that
 * are not streamable and sizes slots to the sorted symbol list. Both push forms validate their
 * values, then share accept_and_step: it checks the time, draws ahead, records the time and steps
 * the root. symbol_position binary-searches the symbols, relying on their sorted order.
 */
#include "monitor/stream_monitor.hpp"

#include <algorithm>
#include <cmath>

#include "semantics/stream/compile.hpp"
#include "semantics/stream/monitorability.hpp"

namespace tolvar {

namespace {

// The time checks shared by both forms of a sample, then the step.
Result<StreamVerdict> accept_and_step(StreamMonitor& monitor, std::span<const double> slots,
                                      double time) {
  if (!std::isfinite(time)) return fail(EngineError::non_finite("time", time));
  // Time must be strictly increasing: after 2.0, another 2.0 is refused.
  if (monitor.last_time && time <= *monitor.last_time)
    return fail(EngineError::non_increasing_time(*monitor.last_time, time));
  TRY_STATUS(monitor.root->draw_ahead());  // a step stopped on request changes nothing
  // last_time is set only after draw_ahead succeeds, so a stopped draw leaves the previous time in
  // place.
  monitor.last_time = time;
  return monitor.root->step(slots, time);
}

}  // namespace

Result<StreamMonitor> compile_stream_monitor(const Formula& formula) {
  const StreamAnalysis analysis = analyse_stream(*formula);
  TRY_STATUS(check_streamable(analysis, *formula));
  StreamMonitor monitor;
  monitor.symbols = std::make_shared<const std::vector<std::string>>(formula_variables(*formula));
  monitor.root = TRY(compile_analysed(formula, *monitor.symbols, analysis));
  monitor.slots.assign(monitor.symbols->size(), 0.0);
  return monitor;
}

Result<StreamVerdict> push_sample(StreamMonitor& monitor, std::span<const NamedValue> values,
                                  double time) {
  const std::vector<std::string>& symbols = *monitor.symbols;
  for (std::size_t k = 0; k < symbols.size(); ++k) {
    // This is a linear scan of all pairs for each symbol, so the cost grows with symbols times
    // pairs.
    auto pair = std::find_if(values.begin(), values.end(),
                             [&](const NamedValue& v) { return v.name == symbols[k]; });
    if (pair == values.end()) return fail(EngineError::unknown_variable(symbols[k]));
    if (!std::isfinite(pair->value)) return fail(EngineError::non_finite("value", pair->value));
    monitor.slots[k] = pair->value;
  }
  return accept_and_step(monitor, monitor.slots, time);
}

Result<StreamVerdict> push_packed(StreamMonitor& monitor, std::span<const double> values,
                                  double time) {
  const std::size_t n = monitor.symbols->size();
  if (values.size() < n) return fail(EngineError::packed_length(n, values.size()));
  for (std::size_t k = 0; k < n; ++k)
    if (!std::isfinite(values[k])) return fail(EngineError::non_finite("value", values[k]));
  // first(n) hands the node exactly the symbol count; five values for three symbols step with the
  // first three.
  return accept_and_step(monitor, values.first(n), time);
}

void reset_stream_monitor(StreamMonitor& monitor) {
  monitor.root->reset();
  monitor.last_time.reset();
}

std::optional<std::size_t> symbol_position(const StreamMonitor& monitor, std::string_view name) {
  const std::vector<std::string>& symbols = *monitor.symbols;
  // lower_bound needs symbols sorted by std::string order, which is byte order.
  auto at = std::lower_bound(symbols.begin(), symbols.end(), name);
  if (at == symbols.end() || *at != name) return std::nullopt;
  return static_cast<std::size_t>(at - symbols.begin());
}

}  // namespace tolvar
