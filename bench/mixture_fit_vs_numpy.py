"""Cost of NoiseModel.fit_gaussian_mixture against the sample size, and against a plain NumPy
expectation-maximisation of the same steps, timed in one run.

Fits two components for 100 iterations to 10^5 and 10^6 samples drawn from one standard normal
(the two components overlap, so no run converges early and every run does all 100 iterations).
Reports the best time of each, the linearity ratio t(10^6) / (10 x t(10^5)), whose goal is at
most 1.2, and the engine / NumPy time ratio at both sizes. Both fits must agree.

    PYTHONPATH=build/dev/python python3 bench/mixture_fit_vs_numpy.py
"""
import os

# NumPy's BLAS threads spin between calls and steal the timed thread's core; none is needed here.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

from _tolvar import NoiseModel  # noqa: E402
from best_time import best_time  # noqa: E402

COMPONENTS = 2
ITERATIONS = 100
REPEATS = 5
LOG_SQRT_TWO_PI = 0.9189385332046727


def numpy_em(x, k, max_iters):
    """The same initialisation and steps, vectorised: returns (weights, means, variances) and
    the number of iterations run."""
    n = len(x)
    chunk = n // k
    ordered = np.sort(x)
    bounds = [j * chunk for j in range(k)] + [n]
    parts = [ordered[bounds[j]:bounds[j + 1]] for j in range(k)]
    weight = np.full(k, 1.0 / k)
    mean = np.array([p.mean() for p in parts])
    var = np.array([max(p.var(), 1e-6) for p in parts])
    iterations = 0
    for _ in range(max_iters):
        iterations += 1
        sigma = np.sqrt(var)
        z = (x[:, None] - mean) / sigma
        levels = np.log(weight) - 0.5 * z * z - np.log(sigma) - LOG_SQRT_TWO_PI
        top = np.max(levels, axis=1, keepdims=True)
        log_total = top + np.log(np.exp(levels - top).sum(axis=1, keepdims=True))
        resp = np.where(np.isfinite(top), np.exp(levels - log_total), 1.0 / k)
        mass = resp.sum(axis=0)
        new_mean = (x[:, None] * resp).sum(axis=0) / mass
        new_var = ((x[:, None] - new_mean) ** 2 * resp).sum(axis=0) / mass
        kept = mass >= 1e-9
        change = max(np.max(np.abs(new_mean - mean)[kept], initial=0.0),
                     np.max(np.abs(new_var - var)[kept], initial=0.0))
        weight = np.where(kept, mass / n, weight)
        mean = np.where(kept, new_mean, mean)
        var = np.where(kept, np.maximum(new_var, 1e-6), var)
        if change < 1e-6:
            break
    return weight, mean, var, iterations


def engine_parameters(model):
    text = repr(model)
    return np.array([float(g.split("mean: ")[1].split(",")[0])
                     for g in text.split("Gaussian { ")[1:]])


def main():
    rng = np.random.default_rng(12)
    results = {}
    for n in (100_000, 1_000_000):
        x = rng.normal(0, 1, n)
        engine = best_time(lambda: NoiseModel.fit_gaussian_mixture(x, COMPONENTS, ITERATIONS),
                           REPEATS)
        reference = best_time(lambda: numpy_em(x, COMPONENTS, ITERATIONS), REPEATS)
        _, means, _, iterations = numpy_em(x, COMPONENTS, ITERATIONS)
        fitted = engine_parameters(NoiseModel.fit_gaussian_mixture(x, COMPONENTS, ITERATIONS))
        assert iterations == ITERATIONS, f"converged after {iterations} iterations"
        assert np.allclose(fitted, means, rtol=1e-6, atol=1e-9), (fitted, means)
        results[n] = engine, reference
        print(f"n = {n:>9}: engine {engine * 1e3:8.1f} ms, numpy {reference * 1e3:8.1f} ms, "
              f"engine / numpy {engine / reference:.2f}")
    linearity = results[1_000_000][0] / (10 * results[100_000][0])
    print(f"linearity t(10^6) / (10 x t(10^5)): {linearity:.3f} (goal: at most 1.2)")


if __name__ == "__main__":
    main()
