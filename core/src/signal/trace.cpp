#include "signal/trace.hpp"

#include <cmath>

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

Status validate_times(const std::vector<double>& times) {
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
  if (values.size() != trace.times.size())
    return fail(EngineError::length_mismatch(std::string(name), trace.times.size(), values.size()));
  for (double v : values)
    if (!std::isfinite(v)) return fail(EngineError::non_finite("value", v));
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
  trace.times.resize(length);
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
