"""The dense numerics of the synthesis submodule against NumPy and the optimality conditions."""
import numpy as np
import pytest

import _tolvar
from _tolvar import EvaluationError

synthesis = _tolvar.synthesis


def test_submodule():
    assert synthesis.__all__ == ["soft_min", "soft_max", "solve_qp", "solve_spd", "symmetric_eigen",
                                 "synthesize"]
    assert synthesis.__name__ == "synthesis" and synthesis.__doc__ is None
    assert synthesis.solve_qp.__module__ == "synthesis" and synthesis.solve_qp.__self__ is synthesis
    assert synthesis.solve_qp.__text_signature__ == "(p, q, g, h, max_iters=200)"
    assert synthesis.solve_qp.__doc__ == (
        "Solve the small quadratic program `min 1/2 uPu + qu` subject to `Gu <= h`.")
    assert synthesis.solve_spd.__doc__ == "Solve `A x = b` for a symmetric positive-definite `A`."
    assert synthesis.symmetric_eigen.__doc__ == (
        "The eigenvalues, then the eigenvectors as rows, of a symmetric matrix.")


def random_spd(rng, n):
    m = rng.normal(size=(n, n))
    return m @ m.T + n * np.eye(n)


@pytest.mark.parametrize("n", [1, 2, 5, 20])
def test_solve_spd_against_numpy(n):
    rng = np.random.default_rng(n)
    for _ in range(20):
        a, b = random_spd(rng, n), rng.normal(size=n)
        x = synthesis.solve_spd(a.tolist(), b)
        assert isinstance(x, np.ndarray) and x.dtype == np.float64 and x.shape == (n,)
        np.testing.assert_allclose(x, np.linalg.solve(a, b), rtol=1e-10, atol=1e-12)


@pytest.mark.parametrize("n", [1, 2, 6, 25])
def test_symmetric_eigen_against_numpy(n):
    rng = np.random.default_rng(100 + n)
    for _ in range(10):
        m = rng.normal(size=(n, n))
        a = (m + m.T) / 2
        values, vectors = synthesis.symmetric_eigen(a.tolist())
        assert isinstance(values, np.ndarray) and isinstance(vectors, list)
        assert all(isinstance(row, list) and len(row) == n for row in vectors)
        np.testing.assert_allclose(np.sort(values), np.linalg.eigvalsh(a), atol=1e-10)
        v = np.array(vectors)
        np.testing.assert_allclose(a @ v.T, v.T * values, atol=1e-10)  # A v_j = lambda_j v_j
        np.testing.assert_allclose(v @ v.T, np.eye(n), atol=1e-10)


def test_symmetric_eigen_example():
    values, vectors = synthesis.symmetric_eigen([[2, 1], [1, 2]])
    assert values.tolist() == [0.9999999999999998, 2.9999999999999996]
    assert vectors == [[0.7071067811865475, -0.7071067811865475],
                       [0.7071067811865475, 0.7071067811865475]]
    assert synthesis.symmetric_eigen([])[0].tolist() == []


def test_solve_qp_meets_the_optimality_conditions():
    # min 1/2 x'Px + q'x subject to Gx <= h has a solution where, for some lambda >= 0,
    # Px + q + G'lambda = 0, Gx <= h and lambda_k (Gx - h)_k = 0.
    rng = np.random.default_rng(3)
    for _ in range(40):
        n, m = rng.integers(1, 6), rng.integers(1, 6)
        p, q = random_spd(rng, n), rng.normal(size=n) * 3
        g = rng.normal(size=(m, n))
        h = g @ rng.normal(size=n) + rng.uniform(0.1, 1, size=m)  # feasible with slack
        x = synthesis.solve_qp(p.tolist(), q, g.tolist(), h, max_iters=20000)
        residual = g @ x - h
        assert residual.max() <= 1e-5
        active = residual > -1e-5
        # The stationarity condition, with multipliers on the active rows only.
        lam, *_ = np.linalg.lstsq(g[active].T, -(p @ x + q), rcond=None) if active.any() else (
            np.zeros(0),)
        np.testing.assert_allclose(p @ x + q + g[active].T @ lam, 0, atol=1e-4)
        assert (lam >= -1e-4).all()


def test_solve_qp_examples():
    assert synthesis.solve_qp([[1]], [-2], [[1]], [1]).tolist() == [1.0]
    assert synthesis.solve_qp([[1]], [-2], [[1]], [1], max_iters=0).tolist() == [2.0]
    assert synthesis.solve_qp([], [], [[], []], [1, 2]).tolist() == []
    assert synthesis.solve_qp([[1, 5], [0, 1]], [-1, -2], [], []).tolist() == [1.0, 2.0]


@pytest.mark.parametrize("call, message", [
    (lambda: synthesis.solve_qp([[1, 0], [0]], [0, 0], [], []),
     "invalid quadratic program configuration: P must be 2x2 to match q of length 2, but row 1 has "
     "1 entries"),
    (lambda: synthesis.solve_qp([[1]], [0], [[1]], []),
     "invalid quadratic program configuration: G must be 0x1, one row per constraint in h and one "
     "column per variable, but it is 1x1"),
    (lambda: synthesis.solve_qp([[1]], [0], [[1], [1], []], [1, 1, 1]),
     "invalid quadratic program configuration: G must be 3x1, one row per constraint in h and one "
     "column per variable, but row 2 has 0 entries"),
    (lambda: synthesis.solve_qp([[0]], [0], [], []),
     "invalid linear solve configuration: matrix is not positive-definite"),
    (lambda: synthesis.solve_spd([[1, 2], [3]], [1, 1]),
     "invalid linear solve configuration: matrix must be square: it has 2 rows but row 1 has 1 "
     "entries"),
    (lambda: synthesis.solve_spd([], [1]),
     "invalid linear solve configuration: the 0x0 matrix does not match the right-hand side of "
     "length 1"),
    (lambda: synthesis.symmetric_eigen([[1, 2], [3]]),
     "invalid eigendecomposition configuration: matrix must be square: it has 2 rows but row 1 "
     "has 1 entries"),
])
def test_refusals(call, message):
    with pytest.raises(EvaluationError) as info:
        call()
    assert str(info.value) == message


def test_argument_errors():
    with pytest.raises(TypeError, match="^argument 'q': "):
        synthesis.solve_qp([[1]], "1", [], [])
    with pytest.raises(TypeError, match="^argument 'matrix': "):
        synthesis.symmetric_eigen(3)
    with pytest.raises(TypeError, match=r"^solve_spd\(\) missing 1 required positional argument: "
                                        "'rhs'$"):
        synthesis.solve_spd([[1]])
    with pytest.raises(OverflowError):
        synthesis.solve_qp([[1]], [0], [], [], max_iters=-1)
