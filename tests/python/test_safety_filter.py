"""SafetyFilter: the least-changed input inside an actuator box that meets barrier rows."""
import math

import numpy as np
import pytest

from _tolvar import Bounds, EvaluationError, SafetyFilter

INF = math.inf
NAN = math.nan


def test_class_documentation():
    assert SafetyFilter.__doc__ == "A least-restrictive safety shield."
    assert SafetyFilter.__text_signature__ == "(bounds)"
    assert SafetyFilter.filter.__doc__ == (
        "Project `nominal` into the bounds and the barriers `a . u >= b`.")
    assert SafetyFilter.filter.__text_signature__ == "($self, nominal, barriers=...)"
    shield = SafetyFilter(Bounds([0.0], [1.0]))
    assert repr(shield).startswith("<") and not hasattr(shield, "bounds")


@pytest.mark.parametrize("lower, upper, nominal, barriers, expected", [
    ([-INF, -INF], [INF, INF], [3.5, -2.0], [], [3.5, -2.0]),
    # Safe already, one barrier active: unchanged to the last bit.
    ([0.0, -INF], [1.0, INF], [0.1, 0.7], [([1.0, 1.0], 0.8), ([0.0, 3.0], 0.0)], [0.1, 0.7]),
    # No barriers and a finite box: the clamp.
    ([0.0, 0.0], [1.0, 1.0], [-3.0, 0.5], [], [0.0, 0.5]),
    # The nominal input on the wrong side of one barrier moves along a onto it.
    ([-INF, -INF], [INF, INF], [0.0, 0.0], [([1.0, 2.0], 5.0)], [1.0, 2.0]),
    ([-INF, -INF], [0.5, INF], [0.0, 0.0], [([1.0, 1.0], 2.0)], [0.5, 1.5]),
])
def test_filter_examples(lower, upper, nominal, barriers, expected):
    shield = SafetyFilter(Bounds(lower, upper))
    got = shield.filter(nominal, barriers)
    assert isinstance(got, np.ndarray) and got.dtype == np.float64 and got.shape == (len(lower),)
    # The dual ascent ends a few parts in a billion past the barrier.
    np.testing.assert_allclose(got, expected, rtol=0, atol=1e-7)
    if not barriers:
        assert shield.filter(nominal).tolist() == got.tolist()
    # An array works as a list does, and nothing is kept between calls.
    assert shield.filter(np.array(nominal), barriers=barriers).tolist() == got.tolist()


def test_safe_nominal_is_returned_exactly():
    shield = SafetyFilter(Bounds([-1.0, -1.0], [1.0, 1.0]))
    nominal = [0.1 + 0.2, -1.0]  # an inexact sum, on the box's lower edge
    assert shield.filter(nominal, [([1.0, 0.0], 0.1 + 0.2)]).tolist() == nominal


@pytest.mark.parametrize("call, error, message", [
    (lambda s: SafetyFilter([0.0]), TypeError,
     "argument 'bounds': 'list' object cannot be cast as 'Bounds'"),
    (lambda s: s.filter("ab"), TypeError, "argument 'nominal': Can't extract `str` to `Vec`"),
    (lambda s: s.filter([0.5, "x"]), TypeError, "argument 'nominal': must be real number, not str"),
    (lambda s: s.filter([0.5, 0.5], "ab"), TypeError,
     "argument 'barriers': Can't extract `str` to `Vec`"),
    (lambda s: s.filter([0.5, 0.5], None), TypeError,
     "argument 'barriers': 'NoneType' object cannot be cast as 'Sequence'"),
    (lambda s: s.filter([0.5, 0.5], [[[1.0, 0.0], 1.0]]), TypeError,
     "argument 'barriers': 'list' object cannot be cast as 'tuple'"),
    (lambda s: s.filter([0.5, 0.5], [([1.0, 0.0], 1.0, 2.0)]), TypeError,
     "argument 'barriers': expected tuple of length 2, but got tuple of length 3"),
    (lambda s: s.filter([0.5, 0.5], [([1.0, 0.0], "b")]), TypeError,
     "argument 'barriers': must be real number, not str"),
    (lambda s: s.filter([0.5, 0.5], [(1.0, 1.0)]), TypeError,
     "argument 'barriers': 'float' object cannot be cast as 'Sequence'"),
    (lambda s: s.filter([0.5, 0.5, NAN]), EvaluationError,
     "invalid safety filter configuration: the nominal input has width 3 but the filter's "
     "bounds have width 2; pass a nominal input of width 2, or build the filter with bounds of "
     "width 3"),
    (lambda s: s.filter([0.5, -INF]), EvaluationError,
     "invalid safety filter configuration: the nominal input is -inf at index 1; every "
     "coordinate must be finite"),
    (lambda s: s.filter([0.5, 0.5], [([1.0, 0.0], 0.0), ([1.0], 0.0)]), EvaluationError,
     "invalid safety filter configuration: barrier 1 has 1 coefficients but the input has "
     "width 2"),
    (lambda s: s.filter([0.5, 0.5], [([1.0, NAN], INF)]), EvaluationError,
     "invalid safety filter configuration: barrier 0 is NaN at coefficient 1; every coefficient "
     "and bound must be finite"),
    (lambda s: s.filter([0.5, 0.5], [([1.0, 0.0], NAN)]), EvaluationError,
     "invalid safety filter configuration: barrier 0 has a bound of NaN; every coefficient and "
     "bound must be finite"),
    (lambda s: s.filter([0.5, 0.5], [([1.0, 0.0], 2.0)]), EvaluationError,
     "invalid safety filter configuration: the barriers and the actuator box have no common "
     "feasible input"),
])
def test_refusals(call, error, message):
    shield = SafetyFilter(Bounds([0.0, 0.0], [1.0, 1.0]))
    with pytest.raises(error) as info:
        call(shield)
    assert type(info.value) is error and str(info.value) == message
    assert shield.filter([2.0, 0.5]).tolist() == [1.0, 0.5]  # still usable
