"""Formula.find_counterexample: gradient descent on the smooth robustness inside an input box."""
import math

import numpy as np
import pytest

from _tolvar import (Bounds, EvaluationError, Formula, SemanticError, SmoothConfig, SoftKind,
                     Witness)
from linear_systems import TWIN_SPEC, twin_states, twin_states_trace, walk

INF, NAN = math.inf, math.nan


def box(lower, upper, n=4):
    return Bounds([lower] * n, [upper] * n)


def positions(inputs):
    return [0.0] + list(np.cumsum(inputs))


def test_registered_and_documented():
    assert Formula.find_counterexample.__text_signature__ == (
        "($self, model, bounds, max_iters=200, smooth=None)")
    assert Formula.find_counterexample.__doc__ == (
        "Search for a violating trajectory by gradient descent on the smooth robustness.")


def test_finds_a_violation_and_reports_its_trajectory():
    spec = Formula.parse("always (x <= 2.5)")
    witness = spec.find_counterexample(walk(), box(-1, 1))
    assert isinstance(witness, Witness)
    assert isinstance(witness.input, np.ndarray) and witness.input.shape == (4,)
    assert np.all(np.abs(witness.input) <= 1)
    assert list(witness.trace["x"]) == pytest.approx(positions(witness.input), abs=1e-12)
    assert list(witness.trace.times) == [0, 1, 2, 3, 4]
    assert witness.robustness == spec.robustness(witness.trace)
    assert witness.robustness < 0
    again = spec.find_counterexample(walk(), box(-1, 1))
    assert list(again.input) == list(witness.input) and again.robustness == witness.robustness


@pytest.mark.parametrize("text, bounds, max_iters, check", [
    # No iterations: the zero input clamped into the box (its nearer edge when it excludes 0).
    ("always (x <= 2.5)", box(0.5, 1), 0, lambda w: list(w.input) == [0.5] * 4),
    ("always (x <= 2.5)", box(-1, -0.5), 0, lambda w: list(w.input) == [-0.5] * 4),
    # A box narrower than the input clamps only the coordinates it has.
    ("always (x <= 2.5)", Bounds([0.5], [1]), 0, lambda w: list(w.input) == [0.5, 0, 0, 0]),
    # A box that pins every coordinate: every trial clamps back until the step runs out.
    ("always (x <= 2.5)", box(0.3, 0.3), 200, lambda w: list(w.input) == [0.3] * 4),
    # Already violated at the zero input: the search only makes it worse.
    ("always (x >= 1)", box(-1, 1), 200, lambda w: w.robustness <= -1),
    # Holds everywhere in the box: no counterexample, and the robustness says so.
    ("always (x <= 10)", box(-1, 1), 200, lambda w: w.robustness >= 6),
])
def test_edge_cases(text, bounds, max_iters, check):
    spec = Formula.parse(text)
    witness = spec.find_counterexample(walk(), bounds, max_iters)
    assert check(witness)
    assert list(witness.trace["x"]) == pytest.approx(positions(witness.input), abs=1e-12)
    assert witness.robustness == spec.robustness(witness.trace)


TEMPERATURE = ("invalid smooth robustness configuration: temperature must be finite and "
               "positive, got {}")


@pytest.mark.parametrize("spec, args, error, message", [
    ("always (x <= 2.5)", (walk(), box(-1, 1), 10, SmoothConfig(0.0)), EvaluationError,
     TEMPERATURE.format("0")),
    ("always (x <= 2.5)", (walk(), box(-1, 1), 10, SmoothConfig(-1.0)), EvaluationError,
     TEMPERATURE.format("-1")),
    ("always (x <= 2.5)", (walk(), box(-1, 1), 10, SmoothConfig(INF)), EvaluationError,
     TEMPERATURE.format("inf")),
    ("always (x <= 2.5)", (walk(), box(-1, 1), 10, SmoothConfig(NAN)), EvaluationError,
     TEMPERATURE.format("NaN")),
    ("P>=0.9 (x < 1)", (walk(), box(-1, 1)), EvaluationError,
     "the probabilistic operator `P` needs statistical evaluation; deterministic robustness is "
     "undefined for it"),
    ("always (y < 1)", (walk(), box(-1, 1)), SemanticError,
     "no value available for variable `y`; add a signal named `y` to the trace, or include it in "
     "the streaming update"),
    ("x < 1", (walk(),), TypeError, None),
    ("x < 1", (walk(), None), TypeError,
     "argument 'bounds': 'NoneType' object cannot be cast as 'Bounds'"),
    ("x < 1", ("model", box(-1, 1)), TypeError,
     "argument 'model': 'str' object cannot be cast as 'SystemModel'"),
    ("x < 1", (walk(), box(-1, 1), -1), OverflowError, None),
    ("x < 1", (walk(), box(-1, 1), 10, 10.0), TypeError,
     "argument 'smooth': 'float' object cannot be cast as 'SmoothConfig'"),
])
def test_refusals(spec, args, error, message):
    with pytest.raises(error) as info:
        Formula.parse(spec).find_counterexample(*args)
    if message:
        assert str(info.value) == message


def test_default_smoothing_is_log_sum_exp_at_10():
    spec = Formula.parse("always (x <= 2.5) or eventually (x < -3.5)")
    wide = box(-5, 5)
    default = spec.find_counterexample(walk(), wide, 2)
    explicit = spec.find_counterexample(walk(), wide, 2, SmoothConfig(10.0, SoftKind.LogSumExp))
    mean = spec.find_counterexample(walk(), wide, 2,
                                    smooth=SmoothConfig(10.0, SoftKind.ArithmeticGeometricMean))
    assert list(default.input) == list(explicit.input)
    assert list(default.input) != list(mean.input)


def test_a_repeated_state_name_is_read_as_the_rollout_reads_it():
    witness = TWIN_SPEC.find_counterexample(twin_states(), box(-2, 2, n=3))
    assert witness.robustness < 0
    assert witness.robustness == TWIN_SPEC.robustness(twin_states_trace(witness.input))
