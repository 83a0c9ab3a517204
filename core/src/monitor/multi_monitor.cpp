/*
 * Manages a list of named streaming monitors. Removal and probability lookup use the first entry
 * whose id matches. Reset applies to every entry, and one named sample fans out to all of them.
 * push_multi_sample first calls draw_ahead on every root, so a stop request fails before any entry
 * steps.
 */
#include "monitor/multi_monitor.hpp"

#include <algorithm>

namespace tolvar {

namespace {

// The auto parameter lets one search serve both const and mutable entry vectors. It returns end()
// when no id matches.
auto first_with_id(auto& entries, std::string_view id) {
  return std::find_if(entries.begin(), entries.end(),
                      [&](const MultiMonitorEntry& entry) { return entry.id == id; });
}

}  // namespace

bool remove_monitor(MultiMonitor& multi, std::string_view id) {
  auto entry = first_with_id(multi.entries, id);
  if (entry == multi.entries.end()) return false;
  multi.entries.erase(entry);
  return true;
}

void reset_multi_monitor(MultiMonitor& multi) {
  for (MultiMonitorEntry& entry : multi.entries) reset_stream_monitor(entry.monitor);
}

Result<std::vector<StreamVerdict>> push_multi_sample(MultiMonitor& multi,
                                                     std::span<const NamedValue> values,
                                                     double time) {
  // Whatever can end early on a request to stop is drawn for every monitor first, so a stopped
  // sample reaches none of them.
  for (MultiMonitorEntry& entry : multi.entries) TRY_STATUS(entry.monitor.root->draw_ahead());
  std::vector<StreamVerdict> verdicts;
  verdicts.reserve(multi.entries.size());
  // Only the first error is kept, and later failures are dropped. When any entry fails, the
  // verdicts of the entries that succeeded are discarded, though those entries have still moved
  // on.
  std::optional<EngineError> first_error;
  for (MultiMonitorEntry& entry : multi.entries) {
    Result<StreamVerdict> verdict = push_sample(entry.monitor, values, time);
    if (verdict)
      verdicts.push_back(*verdict);
    else if (!first_error)
      first_error = std::move(verdict.error());
  }
  if (first_error) return fail(std::move(*first_error));
  return verdicts;
}

std::optional<double> monitor_probability(const MultiMonitor& multi, std::string_view id) {
  auto entry = first_with_id(multi.entries, id);
  if (entry == multi.entries.end()) return std::nullopt;
  return entry->monitor.root->last_probability();
}

}  // namespace tolvar
