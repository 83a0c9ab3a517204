#pragma once
// A streaming monitor: a compiled formula fed one timed sample at a time, by name or packed in
// symbol order, answering each sample with a verdict.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formula/formula.hpp"
#include "semantics/stream/stream_node.hpp"
#include "util/result.hpp"

namespace tolvar {

// The formula's variable names sorted by their bytes; slot k holds the value of symbol k. Shared
// with the nodes that read it and never changed.
using StreamSymbols = std::shared_ptr<const std::vector<std::string>>;

struct StreamMonitor {
  std::optional<double> last_time;  // of the last accepted sample
  std::vector<double> slots;
  std::unique_ptr<StreamNode> root;
  StreamSymbols symbols;
};

// Refuses what cannot be monitored sample by sample (check_monitorable) before compiling.
Result<StreamMonitor> compile_stream_monitor(const Formula& formula);

struct NamedValue {
  std::string_view name;
  double value;
};

// One sample by name. Every symbol needs a finite value (the first pair of its name counts;
// other names are ignored), then the time must be finite and later than the last accepted one.
// A failed check changes nothing but the slots already written; once the checks pass the time
// is accepted, even if the step then fails.
Result<StreamVerdict> push_sample(StreamMonitor& monitor, std::span<const NamedValue> values,
                                  double time);

// One sample as values in symbol order; values past the symbols are not read.
Result<StreamVerdict> push_packed(StreamMonitor& monitor, std::span<const double> values,
                                  double time);

// Back to the state right after compilation: the nodes reset and the last time forgotten. The
// slots keep their values.
void reset_stream_monitor(StreamMonitor& monitor);

// The position of the symbol whose bytes equal `name`.
std::optional<std::size_t> symbol_position(const StreamMonitor& monitor, std::string_view name);

}  // namespace tolvar
