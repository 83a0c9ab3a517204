#pragma once
// The settings synthesis operations take: which soft minimum and maximum the smooth robustness
// uses and at what temperature, which search runs, and the CMA-ES budget. Settings are plain
// records that hold any value; the operation that uses one checks what it needs.
#include <cstdint>

#include "util/result.hpp"

namespace tolvar {

enum class SoftKind : std::uint8_t { LogSumExp = 0, ArithmeticGeometricMean = 1 };

enum class Backend : std::uint8_t { Auto = 0, Gradient = 1, CmaEs = 2, Milp = 3 };

struct SmoothSettings {
  double temperature = 10.0;
  SoftKind kind = SoftKind::LogSumExp;
};

struct CmaSettings {
  std::uint64_t population = 0;  // 0: 4 + floor(3 ln max(n, 1)) for an n-dimensional search
  std::uint64_t max_generations = 300;
  double initial_step = 0.3;
  double tol_step = 1e-11;  // <= 0 disables the step-size stop
  std::uint64_t seed = 42;
};

// 0 < temperature <= the largest finite double, whatever the kind: every operation that is
// given smooth settings checks them before it evaluates anything.
bool valid_temperature(double temperature);
Status check_temperature(double temperature);

}  // namespace tolvar
