#include "semantics/until_since.hpp"

#include <cmath>
#include <limits>

#include "util/limits.hpp"

namespace tolvar {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// One step of the recurrence c = max(psi, min(phi, c)) that unbounded until (run backwards) and
// unbounded since (run forwards) share; NaN in phi is skipped and a NaN psi is no witness.
inline double chain_step(double c, double phi, double psi) {
  double d = std::isnan(phi) ? c : (c < phi ? c : phi);
  return std::isnan(psi) ? d : (d > psi ? d : psi);
}

// g folds phi in: it is never NaN, it only decreases, so once g <= c no later witness can win.
inline void fold_phi(double& g, double phi) {
  if (phi < g) g = phi;
}

inline void offer_witness(double& c, double g, double psi) {
  if (std::isnan(psi)) return;
  double h = g < psi ? g : psi;
  if (h > c) c = h;
}

}  // namespace

void until_robustness(std::span<const double> phi, std::span<const double> psi,
                      std::span<const double> t, const Interval& interval, std::span<double> out) {
  const std::size_t m = t.size();
  if (m == 0) return;
  const double a = interval.lower;
  if (a <= 0 && !interval.upper) {
    double c = -kInf;
    for (std::size_t i = m; i-- > 0;) out[i] = c = chain_step(c, phi[i], psi[i]);
    return;
  }
  const double t_last = t[m - 1];
  std::size_t f = 0;  // first sample at or after the window start; the start only moves forward
  for (std::size_t i = 0; i < m; ++i) {
    if (t_last + limits::kTimeSlack < a + t[i]) {
      out[i] = -kInf;  // the window begins after the trace ends
      continue;
    }
    const double start = (a + t[i]) - limits::kTimeSlack;
    while (f < m && t[f] < start) ++f;
    const double end = interval.upper ? (*interval.upper + t[i]) + limits::kTimeSlack : kInf;
    double c = -kInf;
    double g = kInf;
    if (i >= f) offer_witness(c, g, psi[i]);
    for (std::size_t j = i + 1; j < m; ++j) {
      fold_phi(g, phi[j - 1]);
      if (g <= c || t[j] > end) break;
      if (j >= f) offer_witness(c, g, psi[j]);
    }
    out[i] = c;
  }
}

void since_robustness(std::span<const double> phi, std::span<const double> psi,
                      std::span<const double> t, const Interval& interval, std::span<double> out) {
  const std::size_t m = t.size();
  const double a = interval.lower;
  if (a <= 0 && !interval.upper) {
    double c = -kInf;
    for (std::size_t i = 0; i < m; ++i) out[i] = c = chain_step(c, phi[i], psi[i]);
    return;
  }
  // From the last sample back, so that out may be psi itself: sample i reads psi at j <= i only.
  std::size_t e = m;  // samples at or before the window end; the end only moves back
  for (std::size_t i = m; i-- > 0;) {
    const double end = (t[i] - a) + limits::kTimeSlack;
    while (e > 0 && t[e - 1] > end) --e;
    const double start = interval.upper ? (t[i] - *interval.upper) - limits::kTimeSlack : -kInf;
    double c = -kInf;
    double g = kInf;
    for (std::size_t j = i + 1; j-- > 0;) {
      if (j < i) fold_phi(g, phi[j + 1]);
      if (g <= c || start > t[j]) break;
      if (j < e) offer_witness(c, g, psi[j]);
    }
    out[i] = c;
  }
}

}  // namespace tolvar
