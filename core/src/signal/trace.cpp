#include "signal/trace.hpp"

#include <algorithm>
#include <cmath>

#include "util/memory_budget.hpp"

namespace tolvar {

std::vector<std::string> Trace::names() const {
  std::vector<std::string> out;
  out.reserve(signals.size());
  for (const auto& [name, values] : signals) out.push_back(name);
  return out;
}

const std::vector<double>* Trace::lookup(std::string_view name) const {
  auto it = signals.find(name);
  return it == signals.end() ? nullptr : &it->second;
}

// The checks run branch-free over eight independent accumulators, which the compiler turns
// into vector code without reordering any one sum.

// x - x is 0 for a finite x and NaN otherwise; NaN never compares equal to 0.
bool all_finite(std::span<const double> values) {
  const double* v = values.data();
  const std::size_t n = values.size();
  double partial[8] = {};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (int k = 0; k < 8; ++k) partial[k] += v[i + k] - v[i + k];
  double total = 0;
  for (; i < n; ++i) total += v[i] - v[i];
  for (double p : partial) total += p;
  return total == 0;
}

// For finite values a difference is never NaN, and it is positive exactly when the later value
// is the larger.
bool strictly_increasing(std::span<const double> values) {
  const double* v = values.data();
  const std::size_t n = values.size();
  double least[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  std::size_t i = 1;
  for (; i + 8 <= n; i += 8)
    for (int k = 0; k < 8; ++k) {
      const double step = v[i + k] - v[i + k - 1];
      least[k] = step < least[k] ? step : least[k];
    }
  double smallest = 1;
  for (; i < n; ++i) smallest = std::min(smallest, v[i] - v[i - 1]);
  for (double l : least) smallest = std::min(smallest, l);
  return smallest > 0;
}

Status validate_times(const std::vector<double>& times) {
  if (all_finite(times) && strictly_increasing(times)) return {};
  // The first fault in time order: a time is checked for being finite before its order.
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (!std::isfinite(times[i])) return fail(EngineError::non_finite("time", times[i]));
    if (i > 0 && times[i - 1] >= times[i])
      return fail(EngineError::non_increasing_time(times[i - 1], times[i]));
  }
  return {};
}

Trace make_trace(std::vector<double> times) {
  Trace trace;
  trace.times = std::move(times);
  return trace;
}

Status add_signal(Trace& trace, std::string_view name, std::vector<double> values) {
  // A column of the wrong length is refused for its length before its values are read.
  if (values.size() == trace.times.size() && !all_finite(values)) {
    auto bad =
        std::find_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); });
    return fail(EngineError::non_finite("value", *bad));
  }
  return add_finite_signal(trace, name, std::move(values));
}

Status add_finite_signal(Trace& trace, std::string_view name, std::vector<double> values) {
  if (values.size() != trace.times.size())
    return fail(EngineError::length_mismatch(std::string(name), trace.times.size(), values.size()));
  auto it = trace.signals.find(name);
  if (it != trace.signals.end())
    it->second = std::move(values);
  else
    trace.signals.emplace(std::string(name), std::move(values));
  return {};
}

Trace indexed_trace(std::size_t length) {
  Trace trace;
  trace.times.resize(buffer_elements({length}, sizeof(double), "a trace of {} samples", length));
  for (std::size_t i = 0; i < length; ++i) trace.times[i] = static_cast<double>(i);
  return trace;
}

Result<Trace> build_trace(std::vector<double> times, std::vector<NamedColumn> columns) {
  TRY_STATUS(validate_times(times));
  Trace trace = make_trace(std::move(times));
  for (auto& [name, values] : columns) TRY_STATUS(add_signal(trace, name, std::move(values)));
  return trace;
}

}  // namespace tolvar
