#include "synthesis/cmaes/normal_stream.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tolvar {

std::uint64_t CmaNormalStream::next() {
  state_ += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double CmaNormalStream::uniform() { return double(next() >> 11) * 0x1p-53; }

double CmaNormalStream::normal() {
  // A zero draw would give an infinite radius; the smallest normal double stands in for it.
  const double u1 = std::max(uniform(), std::numeric_limits<double>::min());
  const double u2 = uniform();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

}  // namespace tolvar
