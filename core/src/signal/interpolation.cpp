/*
 * Resamples a trace's signals at new times using linear, zero-order-hold or natural cubic spline
 * interpolation. resample_trace builds any spline tables on every call. prepare_trace builds them
 * once, so resample_prepared can be called repeatedly. Both go through build_resampled, which
 * checks the new times and adds one signal at a time. Queries outside the source times take the
 * first or last value.
 */
#include "signal/interpolation.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "util/stop_blocks.hpp"

namespace tolvar {

namespace {

// IEEE total order for the non-NaN numbers we search: -0 comes before +0.
inline std::int64_t total_order_key(double x) {
  std::int64_t bits = std::bit_cast<std::int64_t>(x);
  // Negative doubles have the sign bit set, so they are negative as integers. Flipping the other
  // bits reverses their order, so -2.0 gets a smaller key than -1.0, and -0.0 (key -1) comes
  // before +0.0 (key 0).
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

double interpolate_one(std::span<const double> t, std::span<const double> y,
                       const SplineTable* table, Interpolation mode, double q) {
  const std::size_t n = t.size();
  // There is no extrapolation: q at or before the first time gives the first value, and q at or
  // after the last time gives the last value. This also covers a single sample and ensures 1 <= i
  // <= n-1 below.
  if (t[0] >= q) return y[0];
  if (q >= t[n - 1]) return y[n - 1];
  const std::int64_t key = total_order_key(q);
  // First index whose time follows q in the total order; t[0] < q, so i >= 1.
  std::size_t i = std::upper_bound(t.begin(), t.end(), key,
                                   [](std::int64_t k, double time) {
                                     return k < total_order_key(time);
                                   }) -
                  t.begin();
  const std::size_t j = i - 1;
  if (total_order_key(t[j]) == key) return y[j];
  // For t = {0, 1, 2}, y = {0, 10, 30} and q = 1.5, i = 2 and j = 1, so linear gives 20 and
  // zero-order hold gives 10.
  const double linear = ((y[i] - y[j]) * (q - t[j])) / (t[i] - t[j]) + y[j];
  switch (mode) {
    case Interpolation::Linear:
      return linear;
    case Interpolation::ZeroOrderHold:
      return y[j];
    case Interpolation::CubicSpline: {
      if (!table) return linear;
      const SplineSegment& s = (*table)[j];
      const double dx = q - t[j];
      // Horner form of y[j] + b*dx + c*dx^2 + d*dx^3.
      return y[j] + ((s.d * dx + s.c) * dx + s.b) * dx;
    }
  }
  return linear;
}

bool spline_needed(Interpolation mode, std::size_t samples) {
  return mode == Interpolation::CubicSpline && samples >= 2;
}

// Builds the result trace signal by signal; `column(k, queries)` gives signal k's new values.
template <class Column>
Result<Trace> build_resampled(std::size_t source_length, std::vector<double> new_times,
                              std::span<const std::string* const> names, Column column) {
  // An empty source fails before the new times are checked.
  if (source_length == 0) return fail(EngineError::empty_trace());
  TRY_STATUS(validate_times(new_times));
  Trace result = make_trace(std::move(new_times));
  for (std::size_t k = 0; k < names.size(); ++k) {
    // new_times has already been moved into result, so the queries must come from result.times.
    std::vector<double> values = column(k, std::span<const double>(result.times));
    TRY_STATUS(poll_stop());  // a column cut short by a request to stop goes no further
    TRY_STATUS(add_signal(result, *names[k], std::move(values)));
  }
  return result;
}

}  // namespace

SplineTable spline_coefficients(std::span<const double> t, std::span<const double> y) {
  const std::size_t n = t.size();
  if (n < 2) return {};
  std::vector<double> h(n - 1);
  for (std::size_t j = 0; j + 1 < n; ++j) h[j] = t[j + 1] - t[j];
  SplineTable table(n - 1);
  if (n == 2) {
    // With two samples the natural spline is the straight line: b is the slope, and c and d are
    // zero.
    table[0] = {(y[1] - y[0]) / h[0], 0, 0};
    return table;
  }
  // Tridiagonal solve for c with the natural boundary c[0] = c[n-1] = 0.
  std::vector<double> mu(n - 1, 0.0), z(n - 1, 0.0), c(n, 0.0);
  // Forward sweep over the interior rows of the tridiagonal system; mu and z at index 0 stay zero,
  // which encodes c[0] = 0.
  for (std::size_t k = 1; k + 1 < n && !stop_requested_at(k); ++k) {
    const double alpha = ((y[k + 1] - y[k]) / h[k] - (y[k] - y[k - 1]) / h[k - 1]) * 3;
    const double l = (h[k - 1] + h[k]) * 2 - mu[k - 1] * h[k - 1];
    mu[k] = h[k] / l;
    z[k] = (alpha - z[k - 1] * h[k - 1]) / l;
  }
  // Back substitution from the last interior row. Here n >= 3, so i starts at 1 or more and the
  // loop ends after i = 1; c[n-1] stays 0.
  for (std::size_t i = n - 2; i >= 1 && !stop_requested_at(i); --i) c[i] = z[i] - mu[i] * c[i + 1];
  for (std::size_t j = 0; j + 1 < n && !stop_requested_at(j); ++j) {
    // b is chosen so that each segment reaches y[j+1] at its right end, given c[j] and c[j+1].
    const double b = (y[j + 1] - y[j]) / h[j] - ((2 * c[j] + c[j + 1]) * h[j]) / 3;
    table[j] = {b, c[j], (c[j + 1] - c[j]) / (h[j] * 3)};
  }
  return table;
}

std::vector<double> interpolate_at_times(std::span<const double> times,
                                         std::span<const double> values,
                                         const SplineTable* coefficients, Interpolation mode,
                                         std::span<const double> queries) {
  std::vector<double> out(queries.size());
  // Only the first times.size() values are read, so values needs at least that many.
  std::span<const double> y = values.first(times.size());
  for (std::size_t k = 0; k < queries.size() && !stop_requested_at(k); ++k)
    out[k] = interpolate_one(times, y, coefficients, mode, queries[k]);
  return out;
}

Result<Trace> resample_trace(const Trace& trace, std::vector<double> new_times,
                             Interpolation mode) {
  std::vector<const std::string*> names;
  std::vector<const std::vector<double>*> columns;
  for (const auto& [name, values] : trace.signals) {
    names.push_back(&name);
    columns.push_back(&values);
  }
  return build_resampled(trace.length(), std::move(new_times), names,
                         [&](std::size_t k, std::span<const double> queries) {
                           const std::vector<double>& values = *columns[k];
                           std::optional<SplineTable> table;
                           // Here the spline table is rebuilt for each column on every call;
                           // prepare_trace builds it once and keeps it.
                           if (spline_needed(mode, trace.length()))
                             table = spline_coefficients(trace.times, values);
                           return interpolate_at_times(trace.times, values,
                                                       table ? &*table : nullptr, mode, queries);
                         });
}

PreparedTrace prepare_trace(const Trace& trace, Interpolation mode) {
  PreparedTrace prepared;
  prepared.times = trace.times;
  prepared.interp = mode;
  prepared.signals.reserve(trace.signals.size());
  for (const auto& [name, values] : trace.signals) {
    PreparedSignal signal{name, values, std::nullopt};
    if (spline_needed(mode, trace.length()))
      signal.coefficients = spline_coefficients(trace.times, values);
    prepared.signals.push_back(std::move(signal));
  }
  return prepared;
}

Result<Trace> resample_prepared(const PreparedTrace& prepared, std::vector<double> new_times) {
  std::vector<const std::string*> names;
  for (const PreparedSignal& signal : prepared.signals) names.push_back(&signal.name);
  return build_resampled(prepared.times.size(), std::move(new_times), names,
                         [&](std::size_t k, std::span<const double> queries) {
                           const PreparedSignal& signal = prepared.signals[k];
                           const SplineTable* table =
                               signal.coefficients ? &*signal.coefficients : nullptr;
                           return interpolate_at_times(prepared.times, signal.values, table,
                                                       prepared.interp, queries);
                         });
}

}  // namespace tolvar
