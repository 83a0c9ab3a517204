"""Throughput of the Python road over a large trace: building a Trace from NumPy arrays,
then robustness_signal and violations of always[0, 100](x > 0), timed in one run.

The figures are ratios against a baseline measured in the same run: NumPy copying the same three
columns, which runs at memory speed (most of it is the kernel handing out fresh pages). Building
from lists of floats is shown for comparison.

    PYTHONPATH=build/dev/python python3 bench/trace_robustness.py
"""
import os
import sys
import time

# NumPy's BLAS threads spin between calls and steal the timed thread's core; none is needed here.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

from _tolvar import Formula, Trace  # noqa: E402

SAMPLES = 1_000_000
REPEATS = 15


def best_times(*fns):
    """Best wall time of each function; the calls are interleaved so that every function meets
    the allocator in the same state (fresh pages cost more than the work on them)."""
    best = [float("inf")] * len(fns)
    for _ in range(REPEATS):
        for k, fn in enumerate(fns):
            start = time.perf_counter()
            fn()
            best[k] = min(best[k], time.perf_counter() - start)
    return best


def main():
    times = np.arange(SAMPLES, dtype=np.float64)
    x = np.sin(times / 5000.0) + 0.2
    y = np.cos(times / 7000.0)
    formula = Formula.parse("always[0, 100](x > 0)")

    # Check the outputs against a plain NumPy evaluation before timing anything.
    trace = Trace(times, {"x": x, "y": y})
    assert np.array_equal(trace.times, times) and np.array_equal(trace["x"], x)
    signal = formula.robustness_signal(trace)
    window = np.lib.stride_tricks.sliding_window_view(np.concatenate([x, np.full(100, np.inf)]), 101)
    assert isinstance(signal, np.ndarray) and signal.dtype == np.float64
    assert np.array_equal(signal, window.min(axis=1)[:SAMPLES]), "robustness_signal disagrees with NumPy"
    negative = signal < 0
    starts = np.flatnonzero(negative & ~np.concatenate([[False], negative[:-1]]))
    spans = formula.violations(trace)
    assert [s.start for s in spans] == times[starts].tolist(), "violations disagree with NumPy"

    time_list, x_list, y_list = times.tolist(), x.tolist(), y.tolist()
    baseline, build, signal_time, violations_time, list_build = best_times(
        lambda: (times.copy(), x.copy(), y.copy()),
        lambda: Trace(times, {"x": x, "y": y}),
        lambda: formula.robustness_signal(trace),
        lambda: formula.violations(trace),
        lambda: Trace(time_list, {"x": x_list, "y": y_list}),
    )

    print(f"samples: {SAMPLES}, signals: 2, best of {REPEATS}")
    print(f"baseline (NumPy copy of the three columns): {baseline * 1e3:.2f} ms")
    print(f"Trace from NumPy arrays:      {build * 1e3:8.2f} ms  {build / baseline:6.2f} x baseline")
    print(f"robustness_signal:            {signal_time * 1e3:8.2f} ms  {signal_time / baseline:6.2f} x baseline")
    print(f"violations:                   {violations_time * 1e3:8.2f} ms  {violations_time / baseline:6.2f} x baseline")
    print(f"Trace from lists:             {list_build * 1e3:8.2f} ms  {list_build / baseline:6.2f} x baseline")
    print(f"build / robustness_signal:    {build / signal_time:.2f} (goal: at most 1)")
    return 0 if build <= signal_time else 1


if __name__ == "__main__":
    sys.exit(main())
