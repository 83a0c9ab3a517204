#pragma once
// The mean and variance of a noise model in closed form; absent where the distribution has
// none (Cauchy, Student's t with too few degrees of freedom, a mixture with such a component).
#include <optional>

#include "noise/noise_model.hpp"

namespace tolvar {

std::optional<double> noise_mean(const NoiseModel& model);
std::optional<double> noise_variance(const NoiseModel& model);

}  // namespace tolvar
