#include "semantics/until_since.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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

// The witnesses of an anchor sample that moves one sample at a time, each holding min(psi_j, phi
// over the run between the anchor and j). A witness that a newer one at least as good outlasts
// is dropped, so the values fall from the oldest to the newest and the oldest is the best.
class Witnesses {
 public:
  // The anchor moves onto sample s: phi_s joins every witness's run, then s is a witness itself.
  void advance(std::size_t s, double phi_s, double psi_s) {
    if (!std::isnan(phi_s)) cap(phi_s);
    if (std::isnan(psi_s)) return;
    while (!queue_.empty() && queue_.back().value <= psi_s) queue_.pop_back();
    queue_.push_back({s, psi_s});
  }

  // The best witness after dropping those that `gone` says have left the window (the oldest
  // leave first); -inf when none is left.
  template <class Gone>
  double best(Gone gone) {
    while (!queue_.empty() && gone(queue_.front().sample)) queue_.pop_front();
    return queue_.empty() ? -kInf : queue_.front().value;
  }

 private:
  // Every value above x falls to x: a run of the oldest, which merges into its newest member.
  void cap(double x) {
    if (queue_.empty()) return;
    while (queue_.size() >= 2 && queue_[1].value >= x) queue_.pop_front();
    double& oldest = queue_.front().value;
    oldest = oldest < x ? oldest : x;
  }

  struct Witness {
    std::size_t sample;
    double value;
  };
  RingDeque<Witness> queue_;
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

// Windowed until, from the last sample back. The witnesses of sample i are the samples j from
// its anchor max(i, f_i) (f_i: first sample at or after t_i + a) up to its window end; each is
// worth min(psi_j, phi over [anchor, j)), and phi over [i, anchor) caps them all. Anchor and
// window end only move back, so every sample joins and leaves the witnesses once.
void windowed_until(std::span<const double> phi, std::span<const double> psi,
                    std::span<const double> t, const Interval& interval, std::span<double> out) {
  const std::size_t m = t.size();
  const double a = interval.lower;
  const double t_last = t[m - 1];
  Witnesses witnesses;
  PhiMinimum gap(phi);
  std::size_t f = m, end = m, anchor = m, unpushed = m;
  for (std::size_t i = m; i-- > 0;) {
    if (t_last + limits::kTimeSlack < a + t[i]) {
      out[i] = -kInf;  // the window begins after the trace ends
      continue;
    }
    const double start_time = (a + t[i]) - limits::kTimeSlack;
    while (f > 0 && t[f - 1] >= start_time) --f;
    if (interval.upper) {
      const double end_time = (*interval.upper + t[i]) + limits::kTimeSlack;
      while (end > 0 && t[end - 1] > end_time) --end;
    }
    const std::size_t anchor_i = std::max(i, f);
    while (anchor > anchor_i) {
      --anchor;
      witnesses.advance(anchor, phi[anchor], psi[anchor]);
    }
    const double best = witnesses.best([end](std::size_t j) { return j >= end; });
    for (unpushed = std::min(unpushed, anchor); unpushed > i;) gap.push(--unpushed);
    const double g = gap.minimum([anchor](std::size_t k) { return k >= anchor; });
    out[i] = best < g ? best : g;
  }
}

// The mirror image for since, from the first sample on: witnesses j from the window start up
// to the anchor min(i, e_i - 1) (e_i: samples at or before t_i - a), each worth min(psi_j, phi
// over (j, anchor]), all capped by phi over (anchor, i].
void windowed_since(std::span<const double> phi, std::span<const double> psi,
                    std::span<const double> t, const Interval& interval, std::span<double> out) {
  const std::size_t m = t.size();
  const double a = interval.lower;
  Witnesses witnesses;
  PhiMinimum gap(phi);
  std::size_t start = 0, e = 0, joined = 0, pushed = 0;  // samples below `joined` are witnesses
  for (std::size_t i = 0; i < m; ++i) {
    const double end_time = (t[i] - a) + limits::kTimeSlack;
    while (e < m && t[e] <= end_time) ++e;
    if (e == 0) {
      out[i] = -kInf;
      continue;
    }
    if (interval.upper) {
      const double start_time = (t[i] - *interval.upper) - limits::kTimeSlack;
      while (start < m && t[start] < start_time) ++start;
    }
    const std::size_t anchor = std::min(i, e - 1);
    for (; joined <= anchor; ++joined) witnesses.advance(joined, phi[joined], psi[joined]);
    const double best = witnesses.best([start](std::size_t j) { return j < start; });
    for (pushed = std::max(pushed, anchor + 1); pushed <= i; ++pushed) gap.push(pushed);
    const double g = gap.minimum([anchor](std::size_t k) { return k <= anchor; });
    out[i] = best < g ? best : g;
  }
}

// A lower bound above 0 lets a sample's witnesses lie beyond it, whose psi must still be read
// after the sample's result is known; the result then goes to a buffer of its own.
template <class Procedure>
void windowed(Procedure procedure, std::span<const double> phi, std::span<const double> psi,
              std::span<const double> t, const Interval& interval, std::span<double> out) {
  if (interval.lower > 0) {
    std::vector<double> result(t.size());
    procedure(phi, psi, t, interval, result);
    std::copy(result.begin(), result.end(), out.begin());
  } else {
    procedure(phi, psi, t, interval, out);
  }
}

}  // namespace

void until_robustness(std::span<const double> phi, std::span<const double> psi,
                      std::span<const double> t, const Interval& interval, std::span<double> out) {
  const std::size_t m = t.size();
  if (m == 0) return;
  if (interval.lower <= 0 && !interval.upper) {
    double c = -kInf;
    for (std::size_t i = m; i-- > 0;) out[i] = c = chain_step(c, phi[i], psi[i]);
    return;
  }
  windowed(windowed_until, phi, psi, t, interval, out);
}

void since_robustness(std::span<const double> phi, std::span<const double> psi,
                      std::span<const double> t, const Interval& interval, std::span<double> out) {
  const std::size_t m = t.size();
  if (interval.lower <= 0 && !interval.upper) {
    double c = -kInf;
    for (std::size_t i = 0; i < m; ++i) out[i] = c = chain_step(c, phi[i], psi[i]);
    return;
  }
  windowed(windowed_since, phi, psi, t, interval, out);
}

}  // namespace tolvar
