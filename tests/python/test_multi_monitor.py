import math

import pytest

import _tolvar
from _tolvar import (
    EvaluationError,
    Formula,
    LiftingRegistry,
    MultiMonitor,
    NoiseModel,
    ParseError,
    Robustness,
    SemanticError,
    SmcConfig,
)
from threads import run_in_thread

PROBABILISTIC = "unsupported: probabilistic operators need the statistical monitor"
NO_Y = ("no value available for variable `y`; add a signal named `y` to the trace, or include it "
        "in the streaming update")


def exact(value):
    return (value, value, value, True)


def fields(verdicts):
    return {k: (v.value, v.lower, v.upper, v.resolved) for k, v in verdicts.items()}


def test_class_documentation():
    names = _tolvar.__all__
    assert names.index("OnlineMonitor") + 1 == names.index("MultiMonitor")
    assert MultiMonitor.__doc__ == "Several streaming formulas under one clock."
    assert MultiMonitor.__text_signature__ == "()"
    assert MultiMonitor.add_probabilistic.__doc__ == (
        "Add a P~p(phi) formula tracked through a lifted particle ensemble.")
    assert MultiMonitor.update.__doc__ == (
        "Advance every formula to `time` and return each verdict keyed by id.")
    assert MultiMonitor.probability.__doc__ == (
        "The last satisfaction probability for the formula with this id.")
    assert MultiMonitor.probabilities.__doc__ == "Each formula's last probability keyed by id."
    with pytest.raises(TypeError):
        MultiMonitor(1)


def test_an_empty_monitor():
    m = MultiMonitor()
    assert len(m) == 0 and not m
    assert m.ids == []
    assert repr(m) == "MultiMonitor(formulas=0)"
    assert m.update(0.0, {}) == {}
    assert m.probabilities() == {}
    assert m.probability("a") is None
    assert m.remove("a") is False
    # The arguments are still read.
    with pytest.raises(TypeError, match="^argument 'values': 'list' object cannot be cast as 'dict'$"):
        m.update(0.0, [("x", 1.0)])


def test_update_answers_by_id_and_ignores_other_names():
    m = MultiMonitor()
    m.add("a", "x > 0")
    m.add("b", Formula.parse("y < 3"))
    verdicts = m.update(0.0, {"x": 1.0, "y": 5.0, "z": math.nan})
    assert list(verdicts) == ["a", "b"]
    assert all(type(v) is Robustness for v in verdicts.values())
    assert fields(verdicts) == {"a": exact(1.0), "b": exact(-2.0)}
    assert len(m) == 2 and repr(m) == "MultiMonitor(formulas=2)"


def test_every_entry_keeps_its_own_clock():
    m = MultiMonitor()
    m.add("a", "x > 0")
    m.add("b", "y > 0")
    with pytest.raises(SemanticError, match=f"^{NO_Y}$"):
        m.update(1.0, {"x": 1.0})
    # a took time 1, b did not: a's error is the one raised, and b takes the sample.
    with pytest.raises(EvaluationError,
                       match="^trace times must strictly increase, but time 1 does not follow 1$"):
        m.update(1.0, {"x": 1.0, "y": 1.0})
    assert fields(m.update(2.0, {"x": 2.0, "y": 3.0})) == {"a": exact(2.0), "b": exact(3.0)}
    # A late entry accepts a time before what the others have seen; they refuse it.
    m.add("c", "once[0, 10](x > 0)")
    with pytest.raises(EvaluationError, match="time 0 does not follow 2$"):
        m.update(0.0, {"x": 7.0, "y": 1.0})
    assert fields(m.update(3.0, {"x": -1.0, "y": 1.0}))["c"] == exact(7.0)


def test_repeated_ids():
    m = MultiMonitor()
    m.add("a", "x > 0")
    m.add("b", "x > 1")
    m.add("a", "x > 2")
    assert m.ids == ["a", "b", "a"]
    # First position, last value.
    assert fields(m.update(0.0, {"x": 5.0})) == {"a": exact(3.0), "b": exact(4.0)}
    assert m.remove("a") is True
    assert m.ids == ["b", "a"]
    assert fields(m.update(1.0, {"x": 5.0})) == {"b": exact(4.0), "a": exact(3.0)}


def test_reset_lets_the_same_times_come_again():
    m = MultiMonitor()
    m.add("a", "historically[0, 5](x > 0)")
    m.update(0.0, {"x": -4.0})
    m.update(1.0, {"x": 3.0})
    m.reset()
    assert m.ids == ["a"]
    assert fields(m.update(0.0, {"x": 3.0})) == {"a": exact(3.0)}


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda m: m.add(1, "x > 0"), TypeError, "^argument 'id': 'int' object cannot be cast as 'str'$"),
        (lambda m: m.add("a", 5), TypeError, "^'int' object cannot be cast as 'Formula'$"),
        (lambda m: m.add("a", "x >"), ParseError, None),
        (lambda m: m.add("a", "P>=0.9(x > 0)"), SemanticError, f"^{PROBABILISTIC}$"),
        (lambda m: m.remove(None), TypeError, "^argument 'id'"),
        (lambda m: m.probability(2), TypeError, "^argument 'id'"),
        (lambda m: m.update("0", {}), TypeError, "^argument 'time': must be real number, not str$"),
        (lambda m: m.update(0.0, {1: 1.0}), TypeError, "^'int' object cannot be cast as 'str'$"),
        (lambda m: m.update(0.0, {"x": "1"}), TypeError, "^must be real number, not str$"),
        (lambda m: m.update(math.inf, {"x": 1.0}), EvaluationError, "^a trace time was not finite: inf$"),
    ],
)
def test_failures_change_nothing(call, error, message):
    m = MultiMonitor()
    m.add("x", "x > 0")
    with pytest.raises(error, match=message):
        call(m)
    assert m.ids == ["x"]
    assert fields(m.update(0.0, {"x": 1.0})) == {"x": exact(1.0)}


def test_probabilistic_entries_report_their_probability():
    lifting = LiftingRegistry()
    lifting.register("x", NoiseModel.gaussian(0, 0.01))
    m = MultiMonitor()
    m.add("plain", "x > 0")
    m.add_probabilistic("p", "P>=0.9(x > 0)", lifting, SmcConfig(50))
    m.add_probabilistic("q", Formula.parse("x < 1"), lifting, SmcConfig(5))
    assert m.probability("p") is None
    assert m.probabilities() == {"plain": None, "p": None, "q": None}
    verdicts = m.update(0.0, {"x": 5.0})
    assert fields(verdicts) == {"plain": exact(5.0), "p": exact(math.inf), "q": exact(-4.0)}
    assert m.probability("p") == 1.0
    assert m.probabilities() == {"plain": None, "p": 1.0, "q": None}
    m.update(1.0, {"x": -5.0})
    assert m.probability("p") == 0.0
    m.reset()
    assert m.probability("p") is None


@pytest.mark.parametrize(
    "args, error, message",
    [
        (("p", 5, "registry"), TypeError,
         "^argument 'lifting': 'str' object cannot be cast as 'LiftingRegistry'$"),
        (("p", 5, None, 5), TypeError, "^argument 'lifting'"),
        (("p", 5, LiftingRegistry(), 5), TypeError,
         "^argument 'config': 'int' object cannot be cast as 'SmcConfig'$"),
        (("p", 5, LiftingRegistry()), TypeError, "^expected a Formula or its string$"),
        ((3, 5, LiftingRegistry()), TypeError, "^argument 'id'"),
        (("p", "P>=", LiftingRegistry()), ParseError, None),
        (("p", "P>=0.5(x > 0)", LiftingRegistry(), SmcConfig(0)), EvaluationError,
         "^invalid statistical model checking configuration: samples must be at least 1"),
        (("p", "P>=0.5(P>=0.5(x > 0))", LiftingRegistry(), SmcConfig(2)), SemanticError,
         f"^{PROBABILISTIC}$"),
    ],
)
def test_add_probabilistic_failures_add_nothing(args, error, message):
    m = MultiMonitor()
    with pytest.raises(error, match=message):
        m.add_probabilistic(*args)
    assert len(m) == 0


def test_a_monitor_stays_on_its_creating_thread():
    m = MultiMonitor()
    error = run_in_thread(lambda: len(m))["error"]
    assert str(error) == "_tolvar::monitor::MultiMonitor is unsendable, but sent to another thread"
    assert len(m) == 0
