#include "semantics/discrete/until_since.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "expr/expr.hpp"
#include "util/limits.hpp"

namespace tolvar {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A double-ended queue in a ring that grows only when it holds more entries than ever before,
// so a long run never allocates per sample.
template <class T>
class RingDeque {
 public:
  bool empty() const { return head_ == tail_; }
  std::size_t size() const { return tail_ - head_; }
  T& operator[](std::size_t k) { return ring_[(head_ + k) & mask_]; }  // k-th from the front
  T& front() { return ring_[head_ & mask_]; }
  T& back() { return ring_[(tail_ - 1) & mask_]; }
  void pop_front() { ++head_; }
  void pop_back() { --tail_; }
  void push_back(const T& entry) {
    if (size() == ring_.size()) grow();
    ring_[tail_++ & mask_] = entry;
  }

 private:
  [[gnu::noinline]] void grow() {
    const std::size_t n = size();
    std::vector<T> bigger(n == 0 ? 64 : n * 2);
    for (std::size_t k = 0; k < n; ++k) bigger[k] = (*this)[k];
    ring_ = std::move(bigger);
    mask_ = ring_.size() - 1;
    head_ = 0;
    tail_ = n;
  }

  std::vector<T> ring_;
  std::size_t mask_ = 0;
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
};

// One step of the recurrence c = max(psi, min(phi, c)) that unbounded until (run backwards) and
// unbounded since (run forwards) share; NaN in phi is skipped and a NaN psi is no witness.
inline double chain_step(double c, double phi, double psi) {
  return nan_ignoring_max(psi, nan_ignoring_min(phi, c));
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
  RingDeque<std::size_t> queue_;
};

// Windowed until for the samples from `from` on, walking from the last sample back, in linear
// time. The witnesses of sample i are the samples j from its anchor max(i, f_i) (f_i: first
// sample at or after t_i + a) up to its window end; each is worth min(psi_j, phi over
// [anchor, j)), and phi over [i, anchor) caps them all. Anchor and window end only move back,
// so every sample joins and leaves the witnesses once.
void witness_until(std::span<const double> phi, std::span<const double> psi,
                   std::span<const double> t, const Interval& interval, std::span<double> out,
                   std::size_t from) {
  const std::size_t m = t.size();
  const double a = interval.lower;
  const double t_last = t[m - 1];
  Witnesses witnesses;
  PhiMinimum gap(phi);
  std::size_t f = m, end = m, anchor = m, unpushed = m;
  for (std::size_t i = m; i-- > from;) {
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

// The mirror image for since, for the first `count` samples: witnesses j from the window start
// up to the anchor min(i, e_i - 1) (e_i: samples at or before t_i - a), each worth min(psi_j,
// phi over (j, anchor]), all capped by phi over (anchor, i].
void witness_since(std::span<const double> phi, std::span<const double> psi,
                   std::span<const double> t, const Interval& interval, std::span<double> out,
                   std::size_t count) {
  const std::size_t m = t.size();
  const double a = interval.lower;
  Witnesses witnesses;
  PhiMinimum gap(phi);
  std::size_t start = 0, e = 0, joined = 0, pushed = 0;  // samples below `joined` are witnesses
  for (std::size_t i = 0; i < count; ++i) {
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

// The direct scan over each sample's window stops early once the running minimum of phi falls
// to the best witness found, which on most signals leaves only a few steps per sample; but a
// right operand that keeps rising below phi makes it walk whole windows. It gives up after this
// many steps in all, leaving the rest to the witness procedures.
std::size_t scan_budget(std::size_t m) { return 8 * m; }

inline void offer_witness(double& c, double g, double psi) {
  if (std::isnan(psi)) return;
  double h = g < psi ? g : psi;
  if (h > c) c = h;
}

// Until by scanning, from the first sample on; returns the number of samples done.
std::size_t scan_until(std::span<const double> phi, std::span<const double> psi,
                       std::span<const double> t, const Interval& interval, std::span<double> out) {
  const std::size_t m = t.size();
  const double a = interval.lower;
  const double t_last = t[m - 1];
  std::size_t steps = 0, budget = scan_budget(m);
  std::size_t f = 0;  // first sample at or after the window start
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
      if (++steps > budget) return i;
      if (phi[j - 1] < g) g = phi[j - 1];  // NaN never lowers g
      if (g <= c || t[j] > end) break;     // no later witness can beat c
      if (j >= f) offer_witness(c, g, psi[j]);
    }
    out[i] = c;
  }
  return m;
}

// Since by scanning, from the last sample back; returns the number of samples left undone
// (those below it).
std::size_t scan_since(std::span<const double> phi, std::span<const double> psi,
                       std::span<const double> t, const Interval& interval, std::span<double> out) {
  const std::size_t m = t.size();
  const double a = interval.lower;
  std::size_t steps = 0, budget = scan_budget(m);
  std::size_t e = m;  // samples at or before the window end
  for (std::size_t i = m; i-- > 0;) {
    const double end = (t[i] - a) + limits::kTimeSlack;
    while (e > 0 && t[e - 1] > end) --e;
    const double start = interval.upper ? (t[i] - *interval.upper) - limits::kTimeSlack : -kInf;
    double c = -kInf;
    double g = kInf;
    for (std::size_t j = i + 1; j-- > 0;) {
      if (j < i) {
        if (++steps > budget) return i + 1;
        if (phi[j + 1] < g) g = phi[j + 1];
      }
      if (g <= c || start > t[j]) break;
      if (j < e) offer_witness(c, g, psi[j]);
    }
    out[i] = c;
  }
  return 0;
}

// A lower bound above 0 lets a sample's witnesses lie beyond it, whose psi must still be read
// after the sample's result is known; the witness procedures then write to a buffer of their
// own. The scans read psi only ahead of what they write.
template <class Finish>
void finish_in(std::span<double> out, bool own_buffer, std::size_t first, std::size_t last,
               Finish finish) {
  if (!own_buffer) return finish(out);
  std::vector<double> result(out.size());
  finish(std::span<double>(result));
  std::copy(result.begin() + first, result.begin() + last, out.begin() + first);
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
  const std::size_t done = scan_until(phi, psi, t, interval, out);
  if (done == m) return;
  finish_in(out, interval.lower > 0, done, m,
            [&](std::span<double> target) { witness_until(phi, psi, t, interval, target, done); });
}

void since_robustness(std::span<const double> phi, std::span<const double> psi,
                      std::span<const double> t, const Interval& interval, std::span<double> out) {
  const std::size_t m = t.size();
  if (interval.lower <= 0 && !interval.upper) {
    double c = -kInf;
    for (std::size_t i = 0; i < m; ++i) out[i] = c = chain_step(c, phi[i], psi[i]);
    return;
  }
  const std::size_t left = scan_since(phi, psi, t, interval, out);
  if (left == 0) return;
  finish_in(out, interval.lower > 0, 0, left,
            [&](std::span<double> target) { witness_since(phi, psi, t, interval, target, left); });
}

}  // namespace tolvar
