"""Small linear systems and input boxes shared by the synthesis and counterexample tests."""
from _tolvar import Bounds, SystemModel


def double_integrator(horizon, x0=(0, 0)):
    """Position x and velocity v under an acceleration input, over unit steps."""
    return SystemModel.linear([[1, 1], [0, 1]], [[0], [1]], list(x0), ["x", "v"], 1.0, horizon)


def walk(horizon=4):
    """x(k+1) = x(k) + u(k) from 0."""
    return SystemModel.linear([[1]], [[1]], [0], ["x"], 1.0, horizon)


def box(n, limit=1.0):
    """Every one of n inputs within [-limit, limit]."""
    return Bounds([-limit] * n, [limit] * n)
