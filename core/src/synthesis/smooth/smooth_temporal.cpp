#include "synthesis/smooth/smooth_temporal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "semantics/discrete/window.hpp"
#include "synthesis/smooth/soft_extrema.hpp"
#include "util/limits.hpp"
#include "util/stop_blocks.hpp"

namespace tolvar {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Until and since bound their candidates more tightly than windows do: their prefixes run over
// every sample between, so a sample just outside must not join as a candidate.
constexpr double kChainSlack = 1e-12;

std::size_t first_at_or_after(std::span<const double> times, double bound) {
  return std::lower_bound(times.begin(), times.end(), bound) - times.begin();
}

// The running soft minimum of phi over the samples folded so far. LogSumExp folds each value
// in; the mean kind keeps them and takes their soft minimum when a candidate needs it.
class SoftPrefix {
 public:
  SoftPrefix(SoftKind kind, double temperature, std::vector<double>& folded)
      : kind_(kind), temperature_(temperature), folded_(folded) {
    folded_.clear();
  }
  void fold(double value) {
    if (kind_ == SoftKind::LogSumExp)
      prefix_ = fold_soft_min(prefix_, value, temperature_);
    else
      folded_.push_back(value);
  }
  double value() const {
    if (kind_ == SoftKind::LogSumExp) return prefix_;
    return soft_min_slice(folded_, kind_, temperature_);
  }

 private:
  SoftKind kind_;
  double temperature_;
  std::vector<double>& folded_;
  double prefix_ = kInf;
};

}  // namespace

SampleRange window_samples(std::span<const double> times, std::size_t i, double lo, double hi) {
  const double from = (times[i] + lo) - limits::kTimeSlack;
  const double to = (times[i] + hi) + limits::kTimeSlack;
  const auto first = std::lower_bound(times.begin(), times.end(), from);
  const auto end = std::upper_bound(first, times.end(), to);
  return {std::size_t(first - times.begin()), std::size_t(end - times.begin())};
}

SmoothWindow smooth_window_of(FormulaKind kind, const Interval& interval) {
  const WindowOffsets offsets = window_offsets(kind, interval);
  return {offsets.lo, offsets.hi, kind == FormulaKind::Eventually || kind == FormulaKind::Once};
}

// The windows of samples 0, 1, 2, ... in turn: both bounds of a window only move forward with
// the sample (times increase, and rounding keeps t + lo in order), so they are found by moving two
// cursors, exactly where binary searches would find them, in constant time per sample.
void smooth_window(std::span<const double> child, std::span<const double> times,
                   SmoothWindow window, SoftKind kind, double temperature, std::span<double> out) {
  const std::size_t n = times.size();
  std::size_t first = 0, end = 0;
  StopPacer pacer;
  for (std::size_t i = 0; i < n; ++i) {
    const double from = (times[i] + window.lo) - limits::kTimeSlack;
    const double to = (times[i] + window.hi) + limits::kTimeSlack;
    while (first < n && times[first] < from) ++first;
    if (end < first) end = first;
    while (end < n && times[end] <= to) ++end;
    const auto values = child.subspan(first, end - first);
    out[i] = window.is_max ? soft_max_slice(values, kind, temperature)
                           : soft_min_slice(values, kind, temperature);
    if (pacer.stop_requested_after(values.size() + 1)) break;
  }
}

void smooth_until(std::span<const double> phi, std::span<const double> psi,
                  std::span<const double> times, const Interval& interval, SoftKind kind,
                  double temperature, std::span<double> out) {
  const std::size_t n = times.size();
  std::vector<double> candidates, folded;
  StopPacer pacer;
  for (std::size_t j = 0; j < n; ++j) {
    if (times[j] + interval.lower > times[n - 1] + kChainSlack) {
      out[j] = -kInf;
      continue;
    }
    const std::size_t first = first_at_or_after(times, (times[j] + interval.lower) - kChainSlack);
    const double end = interval.upper ? (*interval.upper + times[j]) + kChainSlack : kInf;
    SoftPrefix prefix(kind, temperature, folded);
    candidates.clear();
    std::size_t l = j;
    for (; l < n; ++l) {
      if (l > j) prefix.fold(phi[l - 1]);
      if (times[l] > end) break;
      if (l >= first)
        candidates.push_back(soft_min_pair(psi[l], prefix.value(), kind, temperature));
    }
    out[j] = soft_max_slice(candidates, kind, temperature);
    if (pacer.stop_requested_after(l - j + 1)) break;
  }
}

void smooth_since(std::span<const double> phi, std::span<const double> psi,
                  std::span<const double> times, const Interval& interval, SoftKind kind,
                  double temperature, std::span<double> out) {
  const std::size_t n = times.size();
  std::vector<double> candidates, folded;
  StopPacer pacer;
  for (std::size_t g = 0; g < n; ++g) {
    const double latest = (times[g] - interval.lower) + kChainSlack;
    const std::size_t end = std::upper_bound(times.begin(), times.end(), latest) - times.begin();
    const double start = interval.upper ? (times[g] - *interval.upper) - kChainSlack : -kInf;
    SoftPrefix prefix(kind, temperature, folded);
    candidates.clear();
    std::size_t l = g + 1;
    while (l-- > 0) {
      if (l < g) prefix.fold(phi[l + 1]);
      if (times[l] < start) break;
      if (l < end) candidates.push_back(soft_min_pair(psi[l], prefix.value(), kind, temperature));
    }
    out[g] = soft_max_slice(candidates, kind, temperature);
    // Samples g down to l were read; l wraps past 0 when all were, and the count still holds.
    if (pacer.stop_requested_after(g - l + 1)) break;
  }
}

}  // namespace tolvar
