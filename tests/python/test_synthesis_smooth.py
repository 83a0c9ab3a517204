"""Smooth robustness from Python: the soft extrema and the smooth members of Formula."""
import math

import pytest

import _tolvar
from _tolvar import (Bounds, EvaluationError, Formula, SemanticError, SmoothConfig, SoftKind,
                     SystemModel, Trace)
from test_small_stack import deepest, on_small_stack

synthesis = _tolvar.synthesis
INF, NAN = math.inf, math.nan


@pytest.mark.parametrize("values, temperature, low, high", [
    ([], 10.0, INF, -INF),
    ([1.0, 2.0], 0.0, 1.0, 2.0),
    ([1.0, 2.0], 1.0, 1 - math.log(1 + math.exp(-1)), 2 + math.log(1 + math.exp(-1))),
    ([1.0, NAN], 0.0, 1.0, 1.0),
    ([INF, INF], 1.0, INF, INF),
    ([3.0], -2.0, 3.0, 3.0),
])
def test_soft_extrema(values, temperature, low, high):
    assert synthesis.soft_min(values, temperature) == pytest.approx(low, rel=1e-15)
    assert synthesis.soft_max(values, temperature=temperature) == pytest.approx(high, rel=1e-15)


def test_soft_extrema_edges():
    assert math.isnan(synthesis.soft_max([1.0, NAN], 1.0))
    assert synthesis.soft_max((1, 2), True) == synthesis.soft_max([1.0, 2.0], 1.0)
    with pytest.raises(TypeError, match="^argument 'values': "):
        synthesis.soft_min("12", 1.0)
    with pytest.raises(TypeError, match="^argument 'temperature': "):
        synthesis.soft_min([1.0], None)


TRACE = Trace([0, 1, 2, 3], {"x": [1, 3, -2, 5], "y": [0, 0, 4, 1], "z": [7, 7, 7, 7]})
SPEC = Formula.parse("always[0,2](x > 0 or eventually[0,1](y > 1))")


def test_smooth_robustness():
    default = SPEC.smooth_robustness(TRACE)
    assert default == SPEC.smooth_robustness(TRACE, None)
    assert default == SPEC.smooth_robustness(TRACE, SmoothConfig())
    assert abs(default - SPEC.robustness(TRACE)) < 0.2
    sharp = SPEC.smooth_robustness(trace=TRACE, config=SmoothConfig(1e6))
    assert sharp == pytest.approx(SPEC.robustness(TRACE), abs=1e-5)
    mean = SPEC.smooth_robustness(TRACE, SmoothConfig(5.0, SoftKind.ArithmeticGeometricMean))
    assert mean != default


def test_value_and_gradient():
    value, gradient = SPEC.smooth_value_and_gradient(TRACE)
    assert value == SPEC.smooth_robustness(TRACE)
    assert sorted(gradient) == ["x", "y", "z"]
    assert all(isinstance(g, list) and len(g) == 4 for g in gradient.values())
    assert gradient["z"] == [0.0] * 4  # a signal the formula never reads
    # Against central differences.
    for name in ("x", "y"):
        for i in range(4):
            def at(delta):
                signals = {n: list(TRACE[n]) for n in TRACE}
                signals[name][i] += delta
                return SPEC.smooth_robustness(Trace(TRACE.times, signals))
            assert gradient[name][i] == pytest.approx((at(1e-6) - at(-1e-6)) / 2e-6, abs=1e-6)
    assert Formula.parse("x > 3").smooth_value_and_gradient(TRACE)[1]["x"] == [1.0, 0, 0, 0]


def model():
    return SystemModel.linear([[1]], [[1]], [0.5], ["x"], 1.0, 4)


def test_smooth_gradient():
    spec = Formula.parse("eventually[0,4](x > 2)")
    value, gradient = spec.smooth_gradient(model(), [0.5], [0.25, 0.5, 0.75, 1.0])
    assert isinstance(gradient, list) and len(gradient) == 4
    # The same through the reverse pass over the rolled-out trace: u_j moves every x_k, k > j.
    trace = Trace([0, 1, 2, 3, 4], {"x": [0.5, 0.75, 1.25, 2.0, 3.0]})
    exact_value, dx = spec.smooth_value_and_gradient(trace)
    assert value == exact_value
    for j in range(4):
        assert gradient[j] == pytest.approx(sum(dx["x"][j + 1:]), abs=1e-6)
    # Both kinds, and until, which the reverse pass refuses.
    config = SmoothConfig(2.0, SoftKind.ArithmeticGeometricMean)
    assert len(Formula.parse("x > 0 until x > 2").smooth_gradient(model(), [0.5], [1] * 4,
                                                                   config)[1]) == 4
    free = SystemModel.linear([[1]], [[]], [0.0], ["x"], 1.0, 2)
    assert Formula.parse("x < 1").smooth_gradient(free, [0.0], []) == (1.0, [])


def test_smooth_gradient_refuses_a_state_of_another_length():
    # A shorter state would otherwise plan as if the missing components were 0.
    with pytest.raises(EvaluationError) as info:
        Formula.parse("x > 0").smooth_gradient(model(), [], [0] * 4)
    assert str(info.value) == (
        "invalid synthesis configuration: the state has 0 components but the model has 1")


TEMPERATURE = ("invalid smooth robustness configuration: temperature must be finite and "
               "positive, got {}")
EMPTY = "cannot evaluate robustness over an empty trace; add at least one timed sample first"


@pytest.mark.parametrize("call, error, message", [
    (lambda: SPEC.smooth_robustness(TRACE, SmoothConfig(0.0)), EvaluationError,
     TEMPERATURE.format(0)),
    (lambda: SPEC.smooth_robustness(TRACE, SmoothConfig(INF, SoftKind.ArithmeticGeometricMean)),
     EvaluationError, TEMPERATURE.format("inf")),
    (lambda: SPEC.smooth_value_and_gradient(TRACE, SmoothConfig(-1e-7)), EvaluationError,
     TEMPERATURE.format("-0.0000001")),
    (lambda: SPEC.smooth_gradient(model(), [0], [0] * 4, SmoothConfig(NAN)), EvaluationError,
     TEMPERATURE.format("NaN")),
    (lambda: SPEC.smooth_robustness(Trace([])), EvaluationError, EMPTY),
    # The empty trace is reported before the kind.
    (lambda: SPEC.smooth_value_and_gradient(Trace([]),
                                            SmoothConfig(1.0, SoftKind.ArithmeticGeometricMean)),
     EvaluationError, EMPTY),
    (lambda: SPEC.smooth_value_and_gradient(TRACE,
                                            SmoothConfig(1.0, SoftKind.ArithmeticGeometricMean)),
     EvaluationError,
     "invalid smooth gradient configuration: the reverse-mode gradient supports only the "
     "log-sum-exp smoothing"),
    (lambda: Formula.parse("x > 0 since y > 0").smooth_value_and_gradient(TRACE), SemanticError,
     "unsupported: the reverse-mode gradient of until or since; use the finite-difference "
     "gradient"),
    (lambda: Formula.parse("P>=0.9 (x > 0)").smooth_value_and_gradient(TRACE), EvaluationError,
     "the probabilistic operator `P` needs statistical evaluation; deterministic robustness is "
     "undefined for it"),
    (lambda: Formula.parse("w > 0").smooth_robustness(TRACE), SemanticError,
     "no value available for variable `w`; add a signal named `w` to the trace, or include it in "
     "the streaming update"),
    (lambda: SPEC.smooth_gradient(model(), [0.5], [0] * 3), EvaluationError,
     "the packed update slice has 3 values but the formula needs 4"),
])
def test_refusals(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == message


@pytest.mark.parametrize("call, prefix", [
    (lambda: SPEC.smooth_robustness(TRACE, Bounds([0], [1])),
     "argument 'config': 'Bounds' object cannot be cast as 'SmoothConfig'"),
    (lambda: SPEC.smooth_robustness([0, 1]), "argument 'trace': 'list' object cannot be cast as "
                                             "'Trace'"),
    (lambda: SPEC.smooth_gradient(Bounds([0], [1]), [0], [0]),
     "argument 'model': 'Bounds' object cannot be cast as 'SystemModel'"),
    (lambda: SPEC.smooth_gradient(model(), "0", [0]), "argument 'initial': "),
])
def test_argument_errors(call, prefix):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value).startswith(prefix)


def test_signatures():
    assert Formula.smooth_robustness.__text_signature__ == "($self, trace, config=None)"
    assert Formula.smooth_robustness.__doc__ == (
        "The differentiable robustness used by the synthesis optimizers.")
    assert Formula.smooth_value_and_gradient.__doc__ == (
        "The smooth robustness and its gradient with respect to every signal.")
    assert Formula.smooth_gradient.__text_signature__ == (
        "($self, model, initial, input, config=None)")
    assert Formula.smooth_gradient.__doc__ == (
        "The smooth robustness and its gradient per input coordinate.")


def test_deepest_formulas_on_a_small_stack():
    def work():
        chain = deepest(Formula.parse("x > 0"), lambda f: f.always(0, 1) | Formula.parse("y > 0"),
                        4999)
        return chain.smooth_robustness(TRACE), chain.smooth_value_and_gradient(TRACE)[0]

    value, same = on_small_stack(work)
    assert value == same
