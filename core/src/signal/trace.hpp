#pragma once
// A multivariate signal: strictly increasing finite times and, per name, one finite value per
// time. Every trace built through these functions holds those invariants; readers rely on them.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "signal/signal_map.hpp"
#include "util/result.hpp"

namespace tolvar {

struct Trace {
  std::vector<double> times;
  SignalMap signals;

  std::size_t length() const { return times.size(); }
  bool empty() const { return times.empty(); }
  std::vector<std::string> names() const;
  const std::vector<double>* lookup(std::string_view name) const;
  bool contains(std::string_view name) const { return lookup(name) != nullptr; }
};

// The two invariants as plain answers, fast enough to run over large columns, or over each
// block of one while it is copied in and still cached.
bool all_finite(std::span<const double> values);
// Whether values[i] > values[i - 1] for every i, for finite values.
bool strictly_increasing(std::span<const double> values);

// The invariants of times, with the first time that breaks one.
Status validate_times(const std::vector<double>& times);

// A trace over times that passed validate_times, with no signals.
Trace make_trace(std::vector<double> times);

// Adds or replaces a signal; the values are taken over. On failure the trace is unchanged.
Status add_signal(Trace& trace, std::string_view name, std::vector<double> values);
// The same for values the caller has already found finite (a reader that checks them while it
// copies them in, so they are not read from memory twice); only the length is checked.
Status add_finite_signal(Trace& trace, std::string_view name, std::vector<double> values);

// Times 0, 1, ..., length - 1 and no signals; a length beyond memory throws MemoryRefused.
Trace indexed_trace(std::size_t length);

// Builds a trace from times and named columns, adding them in the order given.
using NamedColumn = std::pair<std::string, std::vector<double>>;
Result<Trace> build_trace(std::vector<double> times, std::vector<NamedColumn> columns);

}  // namespace tolvar
