"""CSV reading speed against numpy.loadtxt, side by side in one run.

Writes a file of 10^6 rows and 4 numeric columns, checks that both readers agree on what they
read, then times each (best of a few runs) and reports numpy's time over ours: at least 1 means
the engine reader is as fast as numpy.loadtxt(path, delimiter=",", skiprows=1).

The engine is timed through `_tolvar.Trace.from_path` when the module has it, otherwise through
the bench executable csv_read_timing (built here when missing).

    python3 bench/csv_vs_loadtxt.py [--build-dir build/bench] [--rows 1000000]
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

from timing_executable import timing_executable

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def write_file(path, rows):
    rng = np.random.default_rng(7)
    data = np.empty((rows, 4))
    data[:, 0] = np.arange(rows) * 0.001
    data[:, 1] = rng.normal(size=rows)
    data[:, 2] = rng.uniform(-1000, 1000, size=rows)
    data[:, 3] = rng.integers(0, 100, size=rows)
    np.savetxt(path, data, delimiter=",", header="time,a,b,c", comments="", fmt="%.17g")


def best_of(repeats, fn):
    best = math.inf
    result = None
    for _ in range(repeats):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def engine_timer(build_dir, repeats):
    module_dir = os.path.join(build_dir, "python")
    sys.path.insert(0, module_dir)
    try:
        import _tolvar  # noqa: PLC0415
        from_path = getattr(getattr(_tolvar, "Trace", None), "from_path", None)
    except ImportError:
        from_path = None
    if from_path is not None:
        def run(path):
            seconds, trace = best_of(repeats, lambda: from_path(path))
            sums = [float(np.sum(trace.times))]
            sums += [float(np.sum(trace[name])) for name in trace.variables]
            return seconds, sums, "Trace.from_path"
        return run

    exe = timing_executable(build_dir, "csv_read_timing")

    def run(path):
        out = subprocess.run([exe, path, str(repeats)], check=True, capture_output=True,
                             text=True).stdout.split()
        return float(out[0]), [float(x) for x in out[1:]], "engine reader (csv_read_timing)"
    return run


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "bench.csv")
        write_file(path, args.rows)
        engine = engine_timer(args.build_dir, args.repeats)

        numpy_seconds, table = best_of(
            args.repeats, lambda: np.loadtxt(path, delimiter=",", skiprows=1))
        engine_seconds, engine_sums, what = engine(path)

        # Same numbers read: time column, then the signals a, b, c by name.
        numpy_sums = [float(np.sum(table[:, j])) for j in range(4)]
        for ours, theirs in zip(engine_sums, numpy_sums, strict=True):
            if not math.isclose(ours, theirs, rel_tol=1e-9, abs_tol=1e-6):
                sys.exit(f"readers disagree: {engine_sums} vs {numpy_sums}")

    print(f"{args.rows} rows x 4 columns, best of {args.repeats}")
    print(f"numpy.loadtxt: {numpy_seconds:.3f} s")
    print(f"{what}: {engine_seconds:.3f} s")
    print(f"ratio numpy.loadtxt / engine: {numpy_seconds / engine_seconds:.2f}")


if __name__ == "__main__":
    main()
