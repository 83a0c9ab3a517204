#pragma once
// Evaluating a trace's signals between and beyond their samples, and resampling whole traces.
// Nothing is extrapolated: before the first time every mode holds the first value, after the
// last time the last value. Asked to stop (util/stop_request.hpp), the loops over samples end
// early with values of no meaning, which the caller drops; resampling then fails as stopped.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "signal/trace.hpp"
#include "util/result.hpp"

namespace tolvar {

enum class Interpolation : std::uint8_t { Linear = 0, ZeroOrderHold = 1, CubicSpline = 2 };

// One interval of a cubic spline: y[j] + b dx + c dx^2 + d dx^3 with dx = q - t[j].
struct SplineSegment {
  double b = 0;
  double c = 0;
  double d = 0;
};
using SplineTable = std::vector<SplineSegment>;

// The natural cubic spline through the first times.size() values: one segment per interval.
SplineTable spline_coefficients(std::span<const double> times, std::span<const double> values);

// The signal at each query time: at least one sample time, at least as many values, no query NaN.
// Without a table CubicSpline is linear.
std::vector<double> interpolate_at_times(std::span<const double> times,
                                         std::span<const double> values,
                                         const SplineTable* coefficients, Interpolation mode,
                                         std::span<const double> queries);

// Every signal of `trace` at the new times; the source is left unchanged.
Result<Trace> resample_trace(const Trace& trace, std::vector<double> new_times,
                             Interpolation mode);

struct PreparedSignal {
  std::string name;
  std::vector<double> values;
  std::optional<SplineTable> coefficients;  // CubicSpline over at least 2 samples
};

// A copy of a trace with its spline tables computed once, for repeated resampling.
struct PreparedTrace {
  std::vector<double> times;
  std::vector<PreparedSignal> signals;  // in the source's name order
  Interpolation interp = Interpolation::Linear;
};

PreparedTrace prepare_trace(const Trace& trace, Interpolation mode);

// The same trace as resample_trace gives for the prepared source, mode and new times.
Result<Trace> resample_prepared(const PreparedTrace& prepared, std::vector<double> new_times);

}  // namespace tolvar
