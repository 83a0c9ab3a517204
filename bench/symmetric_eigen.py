"""synthesis.symmetric_eigen (cyclic Jacobi, as CMA-ES calls it once a generation) against NumPy's
eigh (LAPACK) on the same random symmetric matrices, n = 10 and 100, timed in one run. The figure
is the ratio of the two best times, each call converting its argument and its result.

    PYTHONPATH=build/dev/python python3 bench/symmetric_eigen.py
"""
import os

# NumPy's BLAS threads spin between calls and steal the timed thread's core; none is needed here.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

import _tolvar  # noqa: E402
from best_time import best_time  # noqa: E402

REPEATS = {10: 2000, 100: 20}


def main():
    rng = np.random.default_rng(1)
    print(f"{'n':>4} {'jacobi':>12} {'numpy eigh':>12} {'ratio':>8}")
    for n, repeats in REPEATS.items():
        m = rng.normal(size=(n, n))
        a = (m + m.T) / 2
        rows = a.tolist()

        # Check the decomposition against NumPy before timing anything.
        values, vectors = _tolvar.synthesis.symmetric_eigen(rows)
        assert np.allclose(np.sort(values), np.linalg.eigvalsh(a), atol=1e-10), "eigenvalues differ"
        v = np.array(vectors)
        assert np.allclose(a @ v.T, v.T * values, atol=1e-10), "eigenvectors differ"

        jacobi = best_time(lambda: _tolvar.synthesis.symmetric_eigen(rows), repeats)
        lapack = best_time(lambda: np.linalg.eigh(np.array(rows)), repeats)
        print(f"{n:>4} {jacobi * 1e6:>10.1f}us {lapack * 1e6:>10.1f}us {jacobi / lapack:>8.1f}")


if __name__ == "__main__":
    main()
