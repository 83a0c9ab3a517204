#pragma once
// The temporal kernels of smooth robustness: windows reduced by a soft minimum or maximum, and
// until and since with a running soft minimum over the prefix. Each writes one value per sample
// of the times; every search over the times is a binary search. Asked to stop
// (util/stop_request.hpp), each ends early with values of no meaning, which the caller drops.
#include <cstddef>
#include <span>
#include <vector>

#include "formula/formula.hpp"
#include "synthesis/settings.hpp"

namespace tolvar {

// The samples [first, end) of the window of sample i: those j with
// t_j >= (t_i + lo) - slack and t_j <= (t_i + hi) + slack, each bound summed in that order.
struct SampleRange {
  std::size_t first = 0, end = 0;
};
SampleRange window_samples(std::span<const double> times, std::size_t i, double lo, double hi);

// The window offsets of Always and Eventually ([lower, upper] ahead) and of Historically and
// Once ([-upper, -lower] back); an absent upper bound is infinite.
struct SmoothWindow {
  double lo = 0, hi = 0;
  bool is_max = false;  // Eventually and Once
};
SmoothWindow smooth_window_of(FormulaKind kind, const Interval& interval);

// out[i] = the soft extremum of child over the window of sample i; +inf (min) or -inf (max) for
// an empty window. `out` must not alias `child`.
void smooth_window(std::span<const double> child, std::span<const double> times,
                   SmoothWindow window, SoftKind kind, double temperature, std::span<double> out);

// Until at sample j: the soft maximum, over the candidates l in [t_j + a, t_j + b], of the soft
// minimum of psi at l and the running soft minimum of phi over [j, l). Since mirrors it over
// [t_g - b, t_g - a], with phi over (l, g]. Bounds use a slack of 1e-12. No candidate gives -inf.
void smooth_until(std::span<const double> phi, std::span<const double> psi,
                  std::span<const double> times, const Interval& interval, SoftKind kind,
                  double temperature, std::span<double> out);
void smooth_since(std::span<const double> phi, std::span<const double> psi,
                  std::span<const double> times, const Interval& interval, SoftKind kind,
                  double temperature, std::span<double> out);

}  // namespace tolvar
