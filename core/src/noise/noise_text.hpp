#pragma once
// The printed form of a noise model, the repr of the Python class:
// "NoiseModel { kind: Gaussian { mean: 0.0, std_dev: 1.0 } }". Fields in their order, floats in
// the structure form of number_text.hpp, vectors in square brackets, each mixture component
// in its own full form.
#include <string>

#include "noise/noise_model.hpp"

namespace tolvar {

std::string noise_model_text(const NoiseModel& model);

}  // namespace tolvar
