"""SimExpr, SimModel and StochasticSystem: building terms, checking models, simulating them."""
import gc
import math

import pytest

from _tolvar import (EvaluationError, NoiseModel, SimExpr as E, SimModel, StochasticSystem,
                     Trace)
from test_small_stack import on_small_stack
from threads import run_in_thread

NAN, INF = math.nan, math.inf
DEPTH_LIMIT = 10000


@pytest.mark.parametrize("build, text", [
    (lambda: E.prev(0) + 1, "Add(Prev(0), Const(1.0))"),
    (lambda: 2 * E.time(), "Mul(Const(2.0), Time)"),
    (lambda: 2 - E.time(), "Sub(Const(2.0), Time)"),
    (lambda: 1 / E.time(), "Div(Const(1.0), Time)"),
    (lambda: E.time() / E.prev(1) - E.noise(0), "Sub(Div(Time, Prev(1)), Noise(0))"),
    (lambda: E.noise(1).sin(), 'Call("sin", [Noise(1)])'),
    (lambda: E.prev(0).max(0.5), 'Call("max", [Prev(0), Const(0.5)])'),
    (lambda: E.prev(0).min(E.time()), 'Call("min", [Prev(0), Time])'),
    (lambda: abs(E.constant(-2)), 'Call("abs", [Const(-2.0)])'),
    (lambda: E.time().call("pow"), 'Call("pow", [Time])'),
    (lambda: E.time().call('a"b\\\t\u0301'), 'Call("a\\"b\\\\\\t\u0301", [Time])'),
    (lambda: E.constant(1e-5), "Const(1e-5)"),
    (lambda: E.constant(0.0001), "Const(0.0001)"),
    (lambda: E.constant(1e16), "Const(1e16)"),
    (lambda: E.constant(-0.0), "Const(-0.0)"),
    (lambda: E.constant(NAN), "Const(NaN)"),
    (lambda: E.constant(-INF), "Const(-inf)"),
    (lambda: E.constant(True), "Const(1.0)"),
    (lambda: E.prev(2**64 - 1), "Prev(18446744073709551615)"),
] + [(lambda name=name: getattr(E.prev(0), name)(), f'Call("{name}", [Prev(0)])')
     for name in ["sin", "cos", "tan", "sqrt", "exp", "log", "ln", "floor", "ceil"]])
def test_sim_expr_printed_form(build, text):
    assert repr(build()) == f"SimExpr({text})"


@pytest.mark.parametrize("call", [
    lambda: E.prev(0) + "a",
    lambda: "a" + E.prev(0),
    lambda: E.prev(0) * None,
    lambda: E.prev(0).min(None),
    lambda: E.prev(0).max("1"),
    lambda: E.prev(0) + 10**400,
])
def test_sim_expr_operands_are_terms_or_numbers(call):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == "expected a sim expression or a number"


@pytest.mark.parametrize("call, error, message", [
    (lambda: E.prev(-1), OverflowError, None),
    (lambda: E.noise(1.5), TypeError, None),
    (lambda: E.constant("x"), TypeError, "argument 'value': must be real number, not str"),
    (lambda: E.time().call(1), TypeError, "argument 'name': 'int' object cannot be cast as 'str'"),
    (lambda: E.time(1), TypeError, None),
    (lambda: E(), TypeError, "cannot create 'builtins.SimExpr' instances"),
    (lambda: -E.time(), TypeError, None),
    (lambda: E.time() ** 2, TypeError, None),
    (lambda: E.time() % 2, TypeError, None),
    (lambda: E.time() // 2, TypeError, None),
])
def test_sim_expr_refusals(call, error, message):
    with pytest.raises(error) as info:
        call()
    if message:
        assert str(info.value) == message


def test_sim_expr_identity_and_independence():
    t1 = E.prev(0)
    t2 = t1 + 1
    assert repr(t1) == "SimExpr(Prev(0))" and repr(t2) == "SimExpr(Add(Prev(0), Const(1.0)))"
    assert t1 == t1 and E.time() != E.time()
    assert E.prev(7) is not None and E.noise(3) is not None  # no model to check against yet
    assert E.__doc__ == "A term in a declarative stochastic update."
    assert E.prev.__text_signature__ == "(index)"
    assert E.sin.__text_signature__ == "($self)"
    assert E.max.__doc__ == "The larger of this term and another."


def test_sim_expr_depth_limit_and_deep_trees_on_a_small_stack():
    def work():
        term = E.prev(0)
        for i in range(DEPTH_LIMIT - 1):
            term = term + E.noise(0) if i % 2 else term.sin()
        with pytest.raises(EvaluationError) as info:
            term.cos()
        text = repr(term)
        model = SimModel(["x"], 1, 2, [E.constant(0.5)], [term], [NoiseModel.gaussian(0, 1)])
        trace = model.simulate(1)
        del term, model
        gc.collect()
        return str(info.value), text, trace
    message, text, trace = on_small_stack(work)
    assert message == ("invalid sim model configuration: the expression nests deeper than the "
                       "limit of 10000 levels")
    assert text.startswith('SimExpr(Call("sin", [Add(Call(') and text.endswith("Noise(0))]))")
    assert len(trace) == 3


def model(variables=("x",), dt=0.1, horizon=10, init=None, advance=None, noise=None):
    init = [E.constant(0.0)] * len(variables) if init is None else init
    advance = [E.prev(0) + E.noise(0)] * len(variables) if advance is None else advance
    noise = [NoiseModel.gaussian(0, 1)] if noise is None else noise
    return SimModel(list(variables), dt, horizon, init, advance, noise)


def test_sim_model_accepted():
    m = model()
    assert repr(m) == 'SimModel(variables=["x"], horizon=10)'
    assert (m.variables, m.dt, m.horizon) == (["x"], 0.1, 10)
    names = m.variables
    names.append("y")
    assert m.variables == ["x"] and m.variables is not m.variables
    assert model(dt=5e-324).dt == 5e-324
    assert SimModel.__doc__ == "A declarative stochastic model."
    assert SimModel.__text_signature__ == "(variables, dt, horizon, init, advance, noise)"
    assert SimModel.simulate.__doc__ == "Draw one realization of the model as a trace."
    keyword = SimModel(variables=["a"], dt=1, horizon=1, init=[E.constant(1)],
                       advance=[E.prev(0)], noise=[])
    assert repr(keyword) == 'SimModel(variables=["a"], horizon=1)'


def invalid(message):
    return "invalid sim model configuration: " + message


@pytest.mark.parametrize("build, message", [
    (lambda: model(dt=0.0), invalid("dt must be finite and positive, got 0")),
    (lambda: model(dt=NAN), invalid("dt must be finite and positive, got NaN")),
    (lambda: model(dt=-INF), invalid("dt must be finite and positive, got -inf")),
    (lambda: model((), horizon=0, init=[], advance=[]), invalid("horizon must be positive")),
    (lambda: model((), init=[], advance=[]), invalid("at least one variable is required")),
    (lambda: model(("x", "y", "x")), invalid("variable names must be unique, but `x` is repeated")),
    (lambda: model(("a", "b", "a", "b")),
     invalid("variable names must be unique, but `a` is repeated")),
    (lambda: model(("x", "y"), init=[E.constant(0)]),
     invalid("init and advance each need one expression per variable, got 1 and 2 for 2 "
             "variables")),
    (lambda: model(init=[E.prev(0)]),
     invalid("an init expression cannot read Prev; the initial state has no previous step")),
    (lambda: model(("x", "y"), advance=[E.prev(0), E.prev(2)]),
     invalid("Prev(2) is out of range for 2 variables")),
    (lambda: model(noise=[]), invalid("Noise(0) is out of range for 0 noise sources")),
    (lambda: model(advance=[E.prev(0).call("pow")]), invalid("`pow` takes 2 argument(s), got 1")),
    (lambda: model(advance=[E.prev(0).call("log2")]), invalid("unknown function `log2`")),
    (lambda: model(advance=[E.prev(0).call("Sin")]), invalid("unknown function `Sin`")),
    (lambda: model(advance=[E.prev(5) / E.prev(0).call("nope")]),
     invalid("Prev(5) is out of range for 1 variables")),
    (lambda: model(init=[E.noise(4)], advance=[E.prev(9)]),
     invalid("Noise(4) is out of range for 1 noise sources")),
])
def test_sim_model_checks(build, message):
    with pytest.raises(EvaluationError) as info:
        build()
    assert str(info.value) == message


@pytest.mark.parametrize("call, error, message", [
    (lambda: SimModel("x", 1, 1, [], [], []), TypeError,
     "argument 'variables': Can't extract `str` to `Vec`"),
    (lambda: SimModel(["x"], "1", 1, [], [], []), TypeError, None),
    (lambda: SimModel(["x"], 1, -1, [], [], []), OverflowError, None),
    (lambda: SimModel(["x"], 1, 1, [1.0], [], []), TypeError,
     "argument 'init': 'float' object cannot be cast as 'SimExpr'"),
    (lambda: SimModel(["x"], 1, 1, [E.time()], [E.time()], [1]), TypeError,
     "argument 'noise': 'int' object cannot be cast as 'NoiseModel'"),
    (lambda: SimModel(["x"], 1, 1, [E.time()]), TypeError, None),
])
def test_sim_model_argument_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    if message:
        assert str(info.value) == message


def column(trace, name):
    return list(trace[name])


@pytest.mark.parametrize("init, advance, dt, horizon, times, xs", [
    (0.0, E.prev(0) + 1, 0.5, 3, [0, 0.5, 1.0, 1.5], [0, 1, 2, 3]),
    (7, E.time(), 1, 3, [0, 1, 2, 3], [7, 0, 1, 2]),
    (2, E.prev(0), 4, 1, [0, 4], [2, 2]),
    (0, E.prev(0), 0.1, 3, [0, 0.1, 0.2, 0.30000000000000004], [0, 0, 0, 0]),
    (1, E.constant(1) / 0, 1, 1, [0, 1], [1, 1e38]),
    (1, E.constant(0).ln() + E.constant(-5).log() * 0, 1, 1, [0, 1], [1, -87.49823353377374]),
    (1, E.constant(1000).exp(), 1, 1, [0, 1], [1, 6.076030225056872e37]),
    (1, E.constant(NAN).min(3) + E.constant(-4).sqrt(), 1, 1, [0, 1], [1, 3]),
])
def test_simulate_steps(init, advance, dt, horizon, times, xs):
    m = SimModel(["x"], dt, horizon, [E.constant(init)], [advance], [])
    trace = m.simulate()
    assert isinstance(trace, Trace)
    assert list(trace.times) == times
    assert column(trace, "x") == xs


def test_simulate_failures_return_no_trace():
    doubling = SimModel(["x"], 1, 30, [E.constant(1e300)], [E.prev(0) * 2], [])
    with pytest.raises(EvaluationError) as info:
        doubling.simulate()
    assert str(info.value) == "a trace value was not finite: inf"
    late = SimModel(["x"], 1e308, 2, [E.constant(0)], [E.prev(0)], [])
    with pytest.raises(EvaluationError) as info:
        late.simulate()
    assert str(info.value) == "a trace time was not finite: inf"


def test_simulate_is_seeded_and_matches_the_system():
    noisy = model(horizon=20)
    system = noisy.to_stochastic_system()
    for seed in (0, 42, 43, 2**64 - 1):
        a, b = noisy.simulate(seed), system.simulate(seed=seed)
        assert column(a, "x") == column(b, "x") == column(noisy.simulate(seed), "x")
        assert list(a.times) == list(b.times)
    assert column(noisy.simulate(42), "x") == column(noisy.simulate(), "x")
    assert column(noisy.simulate(42), "x") != column(noisy.simulate(43), "x")
    quiet = model(advance=[E.prev(0) + 1])
    assert column(quiet.simulate(1), "x") == column(quiet.simulate(2), "x")
    twice = model(horizon=200, advance=[E.noise(0) - E.noise(0)])
    assert any(v != 0 for v in column(twice.simulate(), "x")[1:])


def test_stochastic_system_outlives_its_model():
    noise = [NoiseModel.gaussian(0, 1)]
    init, advance = [E.constant(1.5)], [E.prev(0) + E.noise(0)]
    m = SimModel(["x", "v"], 0.25, 4, init * 2, advance * 2, noise)
    expected = m.simulate(7)
    system = m.to_stochastic_system()
    del m, noise, init, advance
    gc.collect()
    assert repr(system) == 'StochasticSystem(variables=["x", "v"])'
    assert (system.variables, system.dt, system.horizon) == (["x", "v"], 0.25, 4)
    assert system.variables is not system.variables
    assert column(system.simulate(7), "v") == column(expected, "v")
    assert StochasticSystem.__doc__ == "A stochastic system ready for sampling."
    with pytest.raises(TypeError) as info:
        StochasticSystem()
    assert str(info.value) == "cannot create 'builtins.StochasticSystem' instances"


def test_stochastic_system_is_bound_to_its_thread():
    system = model().to_stochastic_system()
    gc.collect()  # earlier tests' systems in reference cycles must not be collected there
    box = run_in_thread(system.simulate)
    assert not isinstance(box["error"], Exception)
    assert str(box["error"]) == ("_tolvar::stats::StochasticSystem is unsendable, but sent to "
                                 "another thread")
    assert len(system.simulate()) == 11


def test_horizons_beyond_memory_raise_memory_error():
    for horizon in (2**64 - 1, 2**40):
        with pytest.raises(MemoryError):
            SimModel(["x"], 1, horizon, [E.constant(0)], [E.prev(0)], []).simulate()


def test_shared_terms_mean_separate_copies_and_are_bounded_by_memory():
    t = E.time()
    for _ in range(16):
        t = t + t
    trace = SimModel(["x"], 0.5, 2, [E.constant(0)], [t], []).simulate()
    assert column(trace, "x") == [0, 0, 2**16 * 0.5]
    with pytest.raises(MemoryError):
        for _ in range(60):
            t = t + t
