"""Gaussian draws per second against NumPy's Generator.normal, side by side in one run.

Draws 10^7 standard normal values into an array with NumPy's default generator and with the
engine's seeded generator (through a Gaussian noise model, as lifting and the checks draw),
checks that both samples are standard normal, then reports draws per second for each (best
of a few runs) and the ratio engine / NumPy: at least 1 means the engine draws as fast.

The engine is timed through the bench executable gaussian_draw_timing (built here when
missing).

    python3 bench/normal_vs_numpy.py [--build-dir build/bench] [--count 10000000]
"""
import argparse
import math
import os
import subprocess
import sys
import time

import numpy as np

from timing_executable import timing_executable

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def numpy_seconds(count, repeats):
    generator = np.random.default_rng(42)
    best = math.inf
    for _ in range(repeats):
        start = time.perf_counter()
        values = generator.normal(size=count)
        best = min(best, time.perf_counter() - start)
    return best, float(values.mean()), float(values.var())


def engine_seconds(build_dir, count, repeats):
    exe = timing_executable(build_dir, "gaussian_draw_timing")
    out = subprocess.run([exe, str(count), str(repeats)], check=True, capture_output=True,
                         text=True).stdout.split()
    return float(out[0]), float(out[1]), float(out[2])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--count", type=int, default=10_000_000)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()

    ours, our_mean, our_var = engine_seconds(args.build_dir, args.count, args.repeats)
    theirs, their_mean, their_var = numpy_seconds(args.count, args.repeats)
    tolerance = 6 / math.sqrt(args.count)
    for name, mean, var in (("engine", our_mean, our_var), ("numpy", their_mean, their_var)):
        if abs(mean) > tolerance or abs(var - 1) > 2 * tolerance:
            sys.exit(f"{name} draws are not standard normal: mean {mean}, variance {var}")

    print(f"{args.count} standard normal draws into an array, best of {args.repeats}")
    print(f"numpy Generator.normal: {args.count / theirs / 1e6:.1f} M draws/s")
    print(f"engine sample_noise (Gaussian): {args.count / ours / 1e6:.1f} M draws/s")
    print(f"ratio engine / numpy draws per second: {theirs / ours:.2f}")


if __name__ == "__main__":
    main()
