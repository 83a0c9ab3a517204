#pragma once
// Poisson deviates. Below a rate of 12, Knuth's product of uniforms; from 12 on, the PD
// algorithm of Ahrens and Dieter, "Computer generation of Poisson deviates from modified
// normal deviates" (ACM TOMS 8(2), 1982), steps N, I, S, P, Q, E and H with procedure F, its
// normal deviates from draw_standard_normal and its exponential ones from the exponential
// ziggurat, all on the one generator. Rates above 1.844e19, just short of 2^64, are returned as
// they are without reading the generator: no count that large can be told apart from the rate.
#include <array>
#include <cmath>

#include "random/uniform.hpp"
#include "random/ziggurat.hpp"

namespace tolvar {

namespace detail {

// The quantities of steps Q and H for a candidate count k (procedure F): px and py give
// the Poisson probability of k as py * exp(px), fx and fy the hat at k as fy * exp(fx).
struct PoissonCandidate {
  double px, py, fx, fy;
};

struct PoissonHat {
  explicit PoissonHat(double mu) : mu(mu), s(std::sqrt(mu)) {
    const double b1 = 1 / (24 * mu), b2 = 0.3 * b1 * b1;
    c3 = b1 * b2 / 7;
    c2 = b2 - 15 * c3;
    c1 = b1 - 6 * b2 + 45 * c3;
    c0 = 1 - b1 + 3 * b2 - 15 * c3;
    omega = 0.3989422804014327 / s;
    c = 0.1069 / mu;
  }

  PoissonCandidate at(double k) const {
    static constexpr std::array<double, 10> factorials = {1,   1,    2,    6,     24,
                                                          120, 720, 5040, 40320, 362880};
    PoissonCandidate q;
    if (k < 10) {
      q.px = -mu;
      q.py = std::pow(mu, k) / factorials[static_cast<std::size_t>(k)];
    } else {
      double del = 1 / (12 * k);
      del -= 4.8 * del * del * del;
      const double v = (mu - k) / k;
      if (std::fabs(v) <= 0.25) {
        static constexpr std::array<double, 8> a = {-0.5,       0.3333333, -0.2500068,
                                                    0.2000118,  -0.1661269, 0.1421878,
                                                    -0.1384794, 0.1250060};
        double poly = a[7];
        for (std::size_t j = 7; j-- > 0;) poly = poly * v + a[j];
        q.px = k * v * v * poly - del;
      } else {
        q.px = k * std::log(1 + v) - (mu - k) - del;
      }
      q.py = 0.3989422804014327 / std::sqrt(k);
    }
    const double x = (k - mu + 0.5) / s, xx = x * x;
    q.fx = -0.5 * xx;
    q.fy = omega * (((c3 * xx + c2) * xx + c1) * xx + c0);
    return q;
  }

  double mu, s, c0, c1, c2, c3, omega, c;
};

// Steps E and H: candidates from a double exponential around mu + 1.8 s, until one is under
// the hat.
template <class Rng>
double draw_poisson_double_exponential(Rng& rng, const PoissonHat& hat) {
  while (true) {
    const double e = draw_standard_exponential(rng);
    const double u = 2 * next_f64(rng) - 1;
    const double t = 1.8 + std::copysign(e, u);
    if (t <= -0.6744) continue;
    const double k = std::floor(hat.mu + hat.s * t);
    const PoissonCandidate q = hat.at(k);
    if (hat.c * std::fabs(u) <= q.py * std::exp(q.px + e) - q.fy * std::exp(q.fx + e)) return k;
  }
}

template <class Rng>
double draw_poisson_pd(Rng& rng, double mu) {
  const double s = std::sqrt(mu);
  // Step N: a normal deviate; steps I and S accept most candidates without procedure F.
  const double g = mu + s * draw_standard_normal(rng);
  if (g >= 0) {
    const double k = std::floor(g);
    if (k >= std::floor(mu - 1.1484)) return k;  // step I
    const double u = next_f64(rng);
    const double shortfall = mu - k;
    if (6 * mu * mu * u >= shortfall * shortfall * shortfall) return k;  // step S
    const PoissonHat hat(mu);                                             // step P
    const PoissonCandidate q = hat.at(k);
    if (q.fy * (1 - u) <= q.py * std::exp(q.px - q.fx)) return k;  // step Q
    return draw_poisson_double_exponential(rng, hat);
  }
  return draw_poisson_double_exponential(rng, PoissonHat(mu));
}

}  // namespace detail

// Rates above this are returned as they are.
inline constexpr double kLargestDrawnPoissonRate = 1.844e19;

// The count as a double; rate > 0.
template <class Rng>
double draw_poisson(Rng& rng, double rate) {
  if (rate > kLargestDrawnPoissonRate) return rate;
  if (rate >= 12) return detail::draw_poisson_pd(rng, rate);
  const double limit = std::exp(-rate);
  double product = next_f64(rng);
  double count = 0;
  while (product > limit) {
    product *= next_f64(rng);
    count += 1;
  }
  return count;
}

}  // namespace tolvar
