"""Small linear systems and input boxes shared by the synthesis and counterexample tests."""
from _tolvar import Bounds, Formula, SystemModel, Trace


def double_integrator(horizon, x0=(0, 0)):
    """Position x and velocity v under an acceleration input, over unit steps."""
    return SystemModel.linear([[1, 1], [0, 1]], [[0], [1]], list(x0), ["x", "v"], 1.0, horizon)


def walk(horizon=4):
    """x(k+1) = x(k) + u(k) from 0."""
    return SystemModel.linear([[1]], [[1]], [0], ["x"], 1.0, horizon)


def box(n, limit=1.0):
    """Every one of n inputs within [-limit, limit]."""
    return Bounds([-limit] * n, [limit] * n)


def twin_states(horizon=3):
    """Two states named x: the first rests at 5, the input moves the second from 0. A rollout's
    signal x is the second, the later of the name."""
    return SystemModel.linear([[1, 0], [0, 1]], [[0], [1]], [5, 0], ["x", "x"], 1.0, horizon)


def twin_states_trace(inputs):
    """The rollout of twin_states under `inputs`: the signal x that its robustness is judged on."""
    xs = [0.0]
    for u in inputs:
        xs.append(xs[-1] + u)
    return Trace([float(t) for t in range(len(xs))], {"x": xs})


# Fails on the rollout's x unless the inputs raise it; the resting first x would hold it at once.
TWIN_SPEC = Formula.parse("always[1, 3] (x >= 1)")
