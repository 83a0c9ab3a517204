#include "semantics/until_since.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "semantics/window.hpp"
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

// The first sample of until's window [t_i + a, ...] at each sample in turn (the start only moves
// forward), or m, no witness, also when the window begins after the trace ends.
class UntilWindowStart {
 public:
  UntilWindowStart(std::span<const double> t, double a) : t_(t), a_(a) {}

  std::size_t at(std::size_t i) {
    const std::size_t m = t_.size();
    if (t_[m - 1] + limits::kTimeSlack < a_ + t_[i]) return m;
    const double start = (a_ + t_[i]) - limits::kTimeSlack;
    while (first_ < m && t_[first_] < start) ++first_;
    return first_;
  }

 private:
  std::span<const double> t_;
  double a_;
  std::size_t first_ = 0;
};

// The minimum of phi over a run of samples that slides one way, NaN ignored (+inf when none).
class PhiMinimum {
 public:
  explicit PhiMinimum(std::span<const double> phi) : phi_(phi) {}

  void push(std::size_t k) {
    const double v = phi_[k];
    if (std::isnan(v)) return;
    while (!queue_.empty() && v <= phi_[queue_.back()]) queue_.pop_back();
    queue_.push_back(k);
  }

  // After dropping the samples that `gone` says have left the run.
  template <class Gone>
  double minimum(Gone gone) {
    while (!queue_.empty() && gone(queue_.front())) queue_.pop_front();
    return queue_.empty() ? kInf : phi_[queue_.front()];
  }

 private:
  std::span<const double> phi_;
  IndexQueue queue_;
};

// Unbounded until with a lower bound: once out holds the chain over every witness from each
// sample on, the witnesses of sample i are those from f_i, the first sample of its window, so
// the result is min(phi over [i, f_i), chain at f_i). Linear, like the chain.
void delayed_until(std::span<const double> phi, std::span<const double> t, double a,
                   std::span<double> out) {
  const std::size_t m = t.size();
  UntilWindowStart window_start(t, a);
  PhiMinimum phis(phi);
  std::size_t pushed = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t f = window_start.at(i);
    if (f == m) {
      out[i] = -kInf;
      continue;
    }
    if (f <= i) continue;  // every witness from i on counts: the chain's own value
    for (pushed = std::max(pushed, i); pushed < f; ++pushed) phis.push(pushed);
    const double g = phis.minimum([i](std::size_t k) { return k < i; });
    out[i] = out[f] < g ? out[f] : g;
  }
}

// The mirror image for since: witnesses j < e_i, the samples up to the window's end, give
// min(chain at e_i - 1, phi over [e_i, i]). From the last sample back, so the chain values it
// reads (below i) are still in out.
void delayed_since(std::span<const double> phi, std::span<const double> t, double a,
                   std::span<double> out) {
  const std::size_t m = t.size();
  PhiMinimum phis(phi);
  std::size_t e = m, unpushed = m;  // samples below `unpushed` have not entered phis
  for (std::size_t i = m; i-- > 0;) {
    const double end = (t[i] - a) + limits::kTimeSlack;
    while (e > 0 && t[e - 1] > end) --e;
    if (e == 0) {
      out[i] = -kInf;
      continue;
    }
    if (e > i) continue;  // every witness up to i counts: the chain's own value
    for (unpushed = std::min(unpushed, i + 1); unpushed > e;) phis.push(--unpushed);
    const double g = phis.minimum([i](std::size_t k) { return k > i; });
    out[i] = out[e - 1] < g ? out[e - 1] : g;
  }
}

}  // namespace

void until_robustness(std::span<const double> phi, std::span<const double> psi,
                      std::span<const double> t, const Interval& interval, std::span<double> out) {
  const std::size_t m = t.size();
  if (m == 0) return;
  const double a = interval.lower;
  if (!interval.upper) {
    double c = -kInf;
    for (std::size_t i = m; i-- > 0;) out[i] = c = chain_step(c, phi[i], psi[i]);
    if (a > 0) delayed_until(phi, t, a, out);
    return;
  }
  UntilWindowStart window_start(t, a);
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t f = window_start.at(i);
    if (f == m) {
      out[i] = -kInf;
      continue;
    }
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
  if (!interval.upper) {
    double c = -kInf;
    for (std::size_t i = 0; i < m; ++i) out[i] = c = chain_step(c, phi[i], psi[i]);
    if (a > 0) delayed_since(phi, t, a, out);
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
