"""The exact synthesis backend (branch and bound over a dense simplex, a 5-second deadline) against
SciPy's milp (HiGHS) on the very program the backend encodes, for a double integrator asked to
reach a band late and keep its speed bounded throughout: horizons 10, 20 and 40, timed in one run.
Reports the program's size, the backend's nodes, pivots and time, HiGHS's time, the ratio of the
two times and both optima (the backend's may fall short when its deadline cuts the search).

    PYTHONPATH=build/dev/python python3 bench/milp_vs_highs.py
"""
import os
import time

# HiGHS and NumPy's BLAS threads would steal the timed thread's core; none is needed here.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
from scipy.optimize import Bounds, LinearConstraint, milp  # noqa: E402

from _tolvar_milp_probe import milp as probe  # noqa: E402

HORIZONS = (10, 20, 40)


def arguments(horizon):
    spec = (f"eventually[{horizon // 2}, {horizon}] (x >= 4) and "
            f"always[0, {horizon}] (v <= 1.5 and v >= -1.5)")
    return ([[1, 1], [0, 1]], [[0], [1]], [0, 0], ["x", "v"], 1.0, horizon, spec,
            [-1.0] * horizon, [1.0] * horizon)


def solve_with_highs(program):
    low, high, objective, rows, binaries, _, _ = program
    matrix = np.zeros((len(rows), len(low)))
    row_low, row_high = [], []
    for k, (terms, rhs, sense) in enumerate(rows):
        for variable, coefficient in terms:
            matrix[k, variable] += coefficient
        row_low.append(-np.inf if sense == 0 else rhs)
        row_high.append(np.inf if sense == 1 else rhs)
    integrality = np.zeros(len(low))
    integrality[binaries] = 1
    start = time.perf_counter()
    result = milp(-np.array(objective), constraints=LinearConstraint(matrix, row_low, row_high),
                  integrality=integrality, bounds=Bounds(low, high))
    seconds = time.perf_counter() - start
    assert result.success, result.message
    return -result.fun, seconds


def main():
    print(f"{'N':>3} {'vars':>5} {'rows':>5} {'bins':>5} {'nodes':>7} {'pivots':>9} "
          f"{'ours':>8} {'highs':>8} {'ratio':>7} {'our optimum':>13} {'highs optimum':>14}")
    for horizon in HORIZONS:
        args = arguments(horizon)
        program = probe.encode(*args)
        highs_optimum, highs_seconds = solve_with_highs(program)
        _, optimum, integral, nodes, pivots, stopped, seconds = probe.solve(*args)
        # The backend's answer must match when its search ran to the end.
        finished = integral and seconds < 5 and stopped == 0
        if finished:
            assert abs(optimum - highs_optimum) <= 1e-6, (optimum, highs_optimum)
        mark = "" if finished else " (cut)"
        low, _, _, rows, binaries, _, _ = program
        print(f"{horizon:>3} {len(low):>5} {len(rows):>5} {len(binaries):>5} {nodes:>7} "
              f"{pivots:>9} {seconds:>7.3f}s {highs_seconds:>7.3f}s "
              f"{seconds / highs_seconds:>7.1f} {optimum:>13.6f} {highs_optimum:>14.6f}{mark}")


if __name__ == "__main__":
    main()
