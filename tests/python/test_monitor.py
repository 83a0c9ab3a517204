import math

import numpy as np
import pytest

import _tolvar
from _tolvar import (
    Config,
    EvaluationError,
    Formula,
    Interval,
    Monitor,
    OnlineMonitor,
    ParseError,
    Robustness,
    SemanticError,
    TimeMode,
    Trace,
)
from threads import run_in_thread

FUTURE_INSIDE = (
    "unsupported: a future-time operator nested inside a past-time operator or the operand of "
    "until, since, or next; evaluate this formula offline instead"
)
PROBABILISTIC = "unsupported: probabilistic operators need the statistical monitor"


@pytest.fixture
def trace():
    return Trace([0.0, 1.0, 2.0, 3.0], {"x": [1.0, 3.0, -2.0, 5.0], "y": [0.0, 1.0, 2.0, 3.0]})


def test_classes_are_registered_after_their_neighbours():
    names = _tolvar.__all__
    order = ["PreparedTrace", "RingBuffer", "Expr", "Formula", "Monitor", "OnlineMonitor",
             "FormulaBank"]
    assert [names.index(n) for n in order] == sorted(names.index(n) for n in order)
    assert Monitor.__doc__ == "A monitor over one formula."
    assert Monitor.__text_signature__ == "(formula, config=None)"
    assert OnlineMonitor.__doc__ == "A streaming monitor that folds one timestamped sample at a time."
    assert OnlineMonitor.__text_signature__ == "(formula)"
    assert OnlineMonitor.run.__doc__ == "Replay a whole trace, returning the per-sample verdict."
    for cls in (Monitor, OnlineMonitor):
        assert cls.last_probability.__doc__ == (
            "The satisfaction probability estimated at the last update.")


# Monitor over whole traces


def test_monitor_robustness_follows_its_time_mode(trace):
    f = Formula.parse("always[0, 1](x > 0)")
    discrete = Monitor(f)
    assert discrete.config.time == TimeMode.Discrete
    assert discrete.robustness(trace) == f.robustness(trace)
    assert list(discrete.robustness_signal(trace)) == list(f.robustness_signal(trace))
    dense = Monitor("always[0, 1](x > 0)", Config(TimeMode.Dense))
    assert dense.config.time == TimeMode.Dense
    assert dense.robustness(trace) == f.robustness_dense(trace)
    assert list(dense.robustness_signal(trace)) == list(f.robustness_dense_signal(trace))
    spans = discrete.violations(trace)
    assert all(isinstance(s, Interval) for s in spans)
    assert [(s.start, s.end) for s in spans] == [(1.0, 2.0)]
    assert [(s.start, s.end) for s in dense.violations(trace)] == [(1.0, 2.0)]
    # Between samples dense time sees the line through them.
    ramp = Trace([0.0, 1.0], {"x": [1.0, -3.0]})
    half = "always[0, 0.5](x > 0)"
    assert [(s.start, s.end) for s in Monitor(half).violations(ramp)] == [(1.0, 1.0)]
    assert [(s.start, s.end) for s in Monitor(half, Config(TimeMode.Dense)).violations(ramp)] == [
        (0.0, 1.0)]
    for m in (discrete, dense):
        for member in (m.robustness, m.robustness_signal, m.violations):
            with pytest.raises(EvaluationError, match="^cannot evaluate robustness over an empty"):
                member(Trace([], {"x": []}))


def test_monitor_keeps_copies_of_its_formula_and_config():
    config = Config(TimeMode.Dense)
    m = Monitor(Formula.parse("x > 1"), config)
    assert repr(m) == "Monitor(x > 1)"
    assert str(m.formula) == "x > 1" and m.formula is not m.formula
    assert m.config.time == TimeMode.Dense and m.config is not m.config
    assert repr(Monitor("always[0, 2](x > 0 and y < 1)")) == "Monitor(always[0, 2]((x > 0 and y < 1)))"


@pytest.mark.parametrize(
    "args, error, message",
    [
        ((5,), TypeError, "^expected a Formula or its string$"),
        (("x >",), ParseError, "^parse error"),
        (("x > 0", 3), TypeError, "^argument 'config': 'int' object cannot be cast as 'Config'$"),
        ((), TypeError, r"^Monitor.__new__\(\) missing 1 required positional argument: 'formula'$"),
    ],
)
def test_monitor_constructor_failures(args, error, message):
    with pytest.raises(error, match=message):
        Monitor(*args)


def test_the_config_is_checked_before_the_formula():
    with pytest.raises(TypeError, match="argument 'config'"):
        Monitor(5, 3)


def test_probabilistic_formula_is_accepted_until_used(trace):
    m = Monitor("P >= 0.5 (x > 0)")
    with pytest.raises(EvaluationError, match="^the probabilistic operator `P` needs statistical"):
        m.robustness(trace)
    with pytest.raises(SemanticError, match=f"^{PROBABILISTIC}$"):
        m.update(0.0, {"x": 1.0})
    # The stream stays absent: the next streaming call tries again and fails alike.
    with pytest.raises(SemanticError, match=f"^{PROBABILISTIC}$"):
        m.symbol_index("x")
    assert m.last_probability() is None


# Monitor as a streaming monitor


def test_monitor_streams_its_formula():
    m = Monitor("eventually[0, 1](x > y)")
    assert m.last_probability() is None
    m.reset()  # nothing to reset yet
    first = m.update(0.0, {"y": 0.0, "x": 2.0, "other": float("nan")})
    assert (first.resolved, first.lower, first.upper) == (False, 2.0, math.inf)
    assert m.update_packed(1.0, [5.0, 1.0]).value == 4.0
    assert m.last_probability() is None
    m.reset()
    assert m.update(0.5, {"x": 1.0, "y": 0.0}).lower == 1.0  # times start over
    many = {f"n{i}": float(i) for i in range(20)} | {"y": 1.0, "x": 4.0}
    assert m.update(0.6, many).lower == 3.0


def test_monitor_symbol_index_compiles_the_stream():
    assert Monitor("y > 0 and x < 1").symbol_index("x") == 0
    assert Monitor("y > 0 and x < 1").symbol_index("z") is None
    bad = Monitor("historically[0, 3](eventually[0, 1](x > 0))")
    bad.reset()  # compiles nothing, so no refusal
    with pytest.raises(SemanticError, match=f"^{FUTURE_INSIDE}$"):
        bad.symbol_index("x")
    with pytest.raises(TypeError, match="^argument 'name': 'int' object cannot be cast as 'str'$"):
        bad.symbol_index(3)


@pytest.mark.parametrize("cls", [Monitor, OnlineMonitor])
def test_update_argument_failures(cls):
    m = cls("x > y")
    with pytest.raises(TypeError, match="^argument 'values': 'list' object cannot be cast as 'dict'$"):
        m.update(0.0, [1.0, 2.0])
    with pytest.raises(TypeError, match="^argument 'time': must be real number, not str$"):
        m.update("0", {"x": 1.0, "y": 2.0})
    with pytest.raises(TypeError, match="^'int' object cannot be cast as 'str'$"):
        m.update(0.0, {"x": 1.0, 5: 2.0})
    with pytest.raises(TypeError, match="^must be real number, not str$"):
        m.update(0.0, {"x": 1.0, "y": "2"})
    with pytest.raises(TypeError, match="^argument 'values'"):
        m.update_packed(0.0, "12")
    # None of these reached the monitor.
    assert m.update(0.0, {"x": 3.0, "y": 1.0}).value == 2.0


@pytest.mark.parametrize("cls", [Monitor, OnlineMonitor])
def test_update_engine_failures(cls):
    m = cls("x / y > 0")
    no_x = ("no value available for variable `x`; add a signal named `x` to the trace, or include "
            "it in the streaming update")
    with pytest.raises(SemanticError, match=f"^{no_x}$"):
        m.update(0.0, {"y": 1.0})
    with pytest.raises(EvaluationError, match="^a trace value was not finite: inf$"):
        m.update(0.0, {"x": math.inf, "y": 1.0})
    with pytest.raises(EvaluationError, match="^a trace time was not finite: NaN$"):
        m.update(math.nan, {"x": 1.0, "y": 1.0})
    with pytest.raises(EvaluationError, match="^the packed update slice has 1 values but the formula needs 2$"):
        m.update_packed(0.0, [1.0])
    assert m.update_packed(1.0, np.array([4.0, 2.0, 9.0])).value == 2.0
    with pytest.raises(EvaluationError, match="^trace times must strictly increase, but time 1 does not follow 1$"):
        m.update(1.0, {"x": 1.0, "y": 1.0})
    # A failing step still takes its time.
    with pytest.raises(EvaluationError, match="^division by zero while evaluating `x / y`$"):
        m.update(2.0, {"x": 1.0, "y": 0.0})
    with pytest.raises(EvaluationError, match="does not follow 2$"):
        m.update(2.0, {"x": 1.0, "y": 1.0})
    assert m.update(3.0, {"x": 1.0, "y": 1.0}).value == 1.0


# OnlineMonitor


def test_pending_verdicts_report_their_bounds_and_midpoint():
    m = OnlineMonitor("eventually[0, 2](x > 0)")
    first = m.update(10.0, {"x": 1.0})
    assert isinstance(first, Robustness)
    assert (first.resolved, first.lower, first.upper, first.value, first.satisfied) == (
        False, 1.0, math.inf, math.inf, True)
    assert not m.update(11.0, {"x": -3.0}).resolved
    resolved = m.update(12.0, {"x": -1.0})
    assert (resolved.resolved, resolved.value, resolved.satisfied) == (True, 1.0, True)
    unknown = OnlineMonitor("eventually[1, 2](x > 0)").update(0.0, {"x": 1.0})
    assert (unknown.lower, unknown.upper) == (-math.inf, math.inf)
    assert math.isnan(unknown.value) and not unknown.satisfied


def test_online_monitor_symbols():
    m = OnlineMonitor(Formula.parse("x > 0 and y < x"))
    assert m.variable_count == 2
    assert (m.symbol_index("x"), m.symbol_index("y"), m.symbol_index("z")) == (0, 1, None)
    assert repr(m) == "OnlineMonitor(variables=2)"
    assert m.last_probability() is None
    assert OnlineMonitor("1 < 2").variable_count == 0


@pytest.mark.parametrize(
    "formula, error, message",
    [
        ("P >= 0.5 (x > 0)", SemanticError, f"^{PROBABILISTIC}$"),
        ("next(always(x > 0))", SemanticError, f"^{FUTURE_INSIDE}$"),
        ("x >", ParseError, "^parse error"),
        (1.5, TypeError, "^expected a Formula or its string$"),
    ],
)
def test_online_monitor_constructor_failures(formula, error, message):
    with pytest.raises(error, match=message):
        OnlineMonitor(formula)


def verdicts(results):
    return [(r.resolved, r.lower, r.upper) for r in results]


def test_run_replays_a_trace_from_the_monitors_state():
    trace = Trace([0.0, 1.0, 2.0], {"x": [1.0, 5.0, -1.0], "unused": [0.0, 0.0, 0.0]})
    m = OnlineMonitor("eventually[0, 1](x > 0)")
    first = m.run(trace)
    assert verdicts(first) == [(False, 1.0, math.inf), (True, 5.0, 5.0), (True, 5.0, 5.0)]
    with pytest.raises(EvaluationError, match="^trace times must strictly increase, but time 0 does not follow 2$"):
        m.run(trace)
    m.reset()
    assert verdicts(m.run(trace)) == verdicts(first)
    # The run continues from the last sample it took.
    assert m.update(3.0, {"x": 7.0}).value == 7.0
    assert m.last_probability() is None


def test_run_checks_every_symbol_before_any_sample():
    m = OnlineMonitor("x > y")
    no_y = "no value available for variable `y`"
    with pytest.raises(SemanticError, match=f"^{no_y}"):
        m.run(Trace([5.0], {"x": [1.0]}))
    assert m.update(0.0, {"x": 1.0, "y": 0.0}).value == 1.0  # time 5 was never taken
    assert m.run(Trace([], {"x": [], "y": []})) == []


def test_run_keeps_the_samples_before_a_failure():
    m = OnlineMonitor("once[0, 10](x > 0) or x / y > 0")
    with pytest.raises(EvaluationError, match="^division by zero"):
        m.run(Trace([0.0, 1.0, 2.0], {"x": [1.0, 100.0, 2.0], "y": [1.0, 0.0, 1.0]}))
    # Samples 0 and 1 were taken (1 failed in its step), sample 2 was not.
    assert m.update(2.0, {"x": 2.0, "y": 1.0}).value == 100.0


def test_reentrant_update_is_refused():
    m = OnlineMonitor("x > 0")

    class Sneaky:
        def __float__(self):
            m.update(5.0, {"x": 1.0})
            return 1.0

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        m.update(0.0, {"x": Sneaky()})
    assert m.update(0.0, {"x": 2.0}).value == 2.0


@pytest.mark.parametrize("cls, name", [(Monitor, "Monitor"), (OnlineMonitor, "OnlineMonitor")])
def test_monitors_stay_on_their_creating_thread(cls, name):
    m = cls("x > 0")
    error = run_in_thread(lambda: m.update(0.0, {"x": 1.0}))["error"]
    assert not isinstance(error, Exception)
    assert str(error) == f"_tolvar::monitor::{name} is unsendable, but sent to another thread"
    assert m.update(0.0, {"x": 1.0}).value == 1.0  # untouched, usable on its own thread
