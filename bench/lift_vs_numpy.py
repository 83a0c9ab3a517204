"""LiftingRegistry.lift of a 10^6-sample column against NumPy adding Generator.normal noise to
the same column, side by side in one run.

Both start from the same column of readings and return it with one Gaussian draw added to every
sample: NumPy as `column + generator.normal(0, sigma, n)`, the engine as a new Trace from
`LiftingRegistry.lift`. Checks that both noises have the requested mean and spread, then reports
the best time of each and the ratio lift / NumPy (at most 1.5 is the goal).

    PYTHONPATH=build/dev/python python3 bench/lift_vs_numpy.py [--count 1000000]
"""
import argparse
import math
import sys
import time

import numpy as np

from _tolvar import LiftingRegistry, NoiseModel, Trace


def best_seconds(work, repeats):
    best, result = math.inf, None
    for _ in range(repeats):
        start = time.perf_counter()
        result = work()
        best = min(best, time.perf_counter() - start)
    return best, result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args()
    n, sigma = args.count, 0.5
    column = np.sin(np.arange(n) * 0.001)
    trace = Trace(np.arange(n, dtype=float), {"x": column})
    lifting = LiftingRegistry()
    lifting.register("x", NoiseModel.gaussian(0, sigma))
    generator = np.random.default_rng(42)

    theirs, numpy_lifted = best_seconds(lambda: column + generator.normal(0, sigma, n),
                                        args.repeats)
    ours, lifted = best_seconds(lambda: lifting.lift(trace), args.repeats)
    tolerance = 6 * sigma / math.sqrt(n)
    for name, values in (("numpy", numpy_lifted), ("engine", lifted["x"])):
        noise = values - column
        if abs(noise.mean()) > tolerance or abs(noise.std() - sigma) > tolerance:
            sys.exit(f"{name} noise is off: mean {noise.mean()}, std {noise.std()}")

    print(f"one Gaussian draw added to each of {n} samples, best of {args.repeats}")
    print(f"numpy column + Generator.normal: {theirs * 1e3:.2f} ms")
    print(f"LiftingRegistry.lift:            {ours * 1e3:.2f} ms")
    print(f"ratio lift / numpy: {ours / theirs:.2f}")


if __name__ == "__main__":
    main()
