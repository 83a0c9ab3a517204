#pragma once
// Noise models learned from calibration data. Every fit ends in the checked constructors of
// noise_checks.hpp, so a fitted model holds to the same invariants as a declared one. Errors of
// the fits themselves are EngineError::Fit; those of the final constructor keep their own kind.
#include <cstdint>
#include <span>
#include <vector>

#include "noise/noise_model.hpp"
#include "util/result.hpp"

namespace tolvar {

// The maximum-likelihood normal: the sample mean and the standard deviation with divisor
// n - 1. Needs two samples, all finite.
Result<NoiseModel> fit_gaussian(std::span<const double> samples);

// The empirical distribution of the whole sample.
Result<NoiseModel> fit_bootstrap(std::span<const double> samples);

// The empirical distribution of at most `max_samples` values, chosen uniformly by reservoir
// sampling from a generator with a fixed key: the same sample and bound give the same model.
Result<NoiseModel> fit_bootstrap_reservoir(std::span<const double> samples,
                                           std::uint64_t max_samples);

// A mixture of `components` Gaussians by expectation-maximisation from sorted equal chunks,
// stopping after `max_iters` iterations or once no mean or variance moves by 1e-6. Components
// left with a weight of at most 1e-6 are dropped.
Result<NoiseModel> fit_gaussian_mixture(std::span<const double> samples, std::uint64_t components,
                                        std::uint64_t max_iters);

}  // namespace tolvar
