#pragma once
// Several streaming monitors side by side under one clock: every sample goes to each of them,
// and each checks its time against its own last accepted time only, so an entry added late, or
// one that accepted a sample the others refused, keeps a clock of its own.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/stream_monitor.hpp"
#include "util/result.hpp"

namespace tolvar {

struct MultiMonitorEntry {
  std::string id;  // ids may repeat; lookups find the first entry with an id
  StreamMonitor monitor;
};

struct MultiMonitor {
  std::vector<MultiMonitorEntry> entries;  // in the order they were added
};

// Removes the first entry with this id; false when there is none.
bool remove_monitor(MultiMonitor& multi, std::string_view id);

// Every entry back to its state right after compilation; entries and order stay.
void reset_multi_monitor(MultiMonitor& multi);

// Pushes the sample into every entry, in order, also after one has failed: the entries that
// accept it move on. The verdicts in entry order, or the first failing entry's error.
Result<std::vector<StreamVerdict>> push_multi_sample(MultiMonitor& multi,
                                                     std::span<const NamedValue> values,
                                                     double time);

// The satisfaction probability of the first entry with this id: absent when there is no such
// entry, or when its monitor has no probability yet (or never has one).
std::optional<double> monitor_probability(const MultiMonitor& multi, std::string_view id);

}  // namespace tolvar
