"""RareEventConfig, RareEventResult, Formula.check_rare_event and Monitor.check_rare: adaptive
splitting of rare violations over a StochasticSystem."""
import gc
import math
import os
import subprocess
import sys

import pytest

from _tolvar import (EvaluationError, Formula, Monitor, NoiseModel, RareEventConfig,
                     RareEventResult, SemanticError, SimExpr as E, SimModel)
from threads import run_in_thread

SANITIZED = bool(os.environ.get("TOLVAR_SANITIZED"))


def walk(sigma=0.25, steps=16):
    """A Gaussian walk s, and r, the steps still to come."""
    return SimModel(["s", "r"], 1, steps, [E.constant(0), E.constant(steps)],
                    [E.prev(0) + sigma * E.noise(0), E.prev(1) - 1],
                    [NoiseModel.gaussian(0, 1)]).to_stochastic_system()


def end_point(level, sigma, bound=">= 0.99"):
    """Violated when the walk ends at or above `level`; the body scores a state by how likely the
    walk is to end there."""
    return Formula.parse(f"P {bound} (always (exp(({level} - s) / sqrt(r * {sigma**2} + 1e-300)) "
                         "> 0))")


def counter(horizon=5):
    return SimModel(["x"], 1, horizon, [E.constant(0)], [E.prev(0) + 1],
                    []).to_stochastic_system()


def test_config_fields():
    c = RareEventConfig()
    assert (c.particles, c.margin, c.seed) == (4096, 0.0, 42)
    c = RareEventConfig(10, margin=-1.5, seed=2**64 - 1)
    assert (c.particles, c.margin, c.seed) == (10, -1.5, 2**64 - 1)
    c.particles, c.margin, c.seed = 0, math.nan, 7  # stored as given, checked when used
    assert c.particles == 0 and math.isnan(c.margin) and c.seed == 7
    with pytest.raises(AttributeError) as info:
        del c.seed
    assert str(info.value) == "can't delete attribute"
    with pytest.raises(OverflowError):
        c.particles = -1
    with pytest.raises(TypeError):
        c.margin = "x"
    assert RareEventConfig.__doc__ == ("Adaptive multilevel splitting settings for rare-event "
                                       "estimation.")
    assert RareEventConfig.__text_signature__ == "(particles=4096, margin=0.0, seed=42)"
    assert repr(c).startswith("<builtins.RareEventConfig object at ")


def test_result():
    r = Formula.parse("P >= 0.99 (always x < 10)").check_rare_event(counter(),
                                                                     RareEventConfig(16))
    assert (r.probability, r.violation_probability, r.holds, r.simulations) == (1, 0, True, 80)
    assert repr(r) == "RareEventResult(probability=1, holds=true)"
    with pytest.raises(AttributeError):
        r.holds = False
    with pytest.raises(TypeError) as info:
        RareEventResult()
    assert str(info.value) == "cannot create 'builtins.RareEventResult' instances"
    assert RareEventResult.__doc__ == "The outcome of a rare-event estimate."
    assert Formula.check_rare_event.__text_signature__ == "($self, system, config=None)"
    assert Formula.check_rare_event.__doc__ == ("Estimate a rare violation probability by "
                                                "adaptive multilevel splitting.")


SHAPE = ("invalid rare-event splitting configuration: the inner formula must be safety shaped, so "
         "its robustness can only fall as a trajectory grows and a violated prefix settles the "
         "run, but `{}` does not qualify; write a shape like `always[0, 10](x < 8)`, or score "
         "trajectories from `StochasticSystem::simulate` directly to estimate a liveness formula")
PARTICLES = ("invalid adaptive splitting configuration: particle count must be at least two, "
             "since a level branches a survivor")


@pytest.mark.parametrize("formula, particles, error, message", [
    ("always x < 1", 8, SemanticError,
     "statistical checking needs a formula wrapped in the probabilistic operator `P`"),
    ("P >= 0.9 (eventually x > 1)", 1, EvaluationError, SHAPE.format("eventually")),
    ("P >= 0.9 (x < 1 until x > 2)", 8, EvaluationError, SHAPE.format("until")),
    ("P >= 0.9 (next x > 1)", 8, EvaluationError, SHAPE.format("next")),
    ("P >= 0.9 (P >= 0.5 (x > 1))", 8, EvaluationError, SHAPE.format("P")),
    ("P >= 0.9 (not (always x > 1))", 8, EvaluationError, SHAPE.format("not")),
    ("P >= 0.9 ((always x > 1) -> x > 0)", 8, EvaluationError, SHAPE.format("implies")),
    ("P >= 0.9 (always x < 1)", 1, EvaluationError, PARTICLES),
    ("P >= 0.9 (always x < 1)", 0, EvaluationError, PARTICLES),
    ("P >= 0.9 (always z < 1)", 8, SemanticError,
     "no value available for variable `z`; add a signal named `z` to the trace, or include it in "
     "the streaming update"),
])
def test_check_errors(formula, particles, error, message):
    with pytest.raises(error) as info:
        Formula.parse(formula).check_rare_event(counter(), RareEventConfig(particles))
    assert str(info.value) == message


@pytest.mark.parametrize("call, message", [
    (lambda f, s: f.check_rare_event(s, 5),
     "argument 'config': 'int' object cannot be cast as 'RareEventConfig'"),
    (lambda f, s: f.check_rare_event("system"),
     "argument 'system': 'str' object cannot be cast as 'StochasticSystem'"),
    (lambda f, s: f.check_rare_event(),
     "Formula.check_rare_event() missing 1 required positional argument: 'system'"),
])
def test_check_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call(Formula.parse("P >= 0.9 (always x < 1)"), counter())
    assert str(info.value) == message


def test_noise_free_systems_and_margins():
    safe = Formula.parse("P >= 0.99 (always x < 10)")
    for config in (None, RareEventConfig(16)):
        r = safe.check_rare_event(counter(), config)
        assert (r.violation_probability, r.probability, r.holds) == (0, 1, True)
    r = Formula.parse("P >= 0.99 (always x < 3)").check_rare_event(counter(), RareEventConfig(16))
    assert (r.violation_probability, r.probability, r.holds) == (1, 0, False)
    r = safe.check_rare_event(counter(), RareEventConfig(16, margin=-1e13))
    assert (r.violation_probability, r.simulations) == (1, 0)


def test_seeded_and_close_to_the_normal_tail():
    sigma, level = 0.25, 4.75  # 16 steps of 0.25 end as a standard normal: p = Q(4.75)
    system, formula = walk(sigma), end_point(level, sigma)
    first = formula.check_rare_event(system, RareEventConfig(1000, seed=3))
    again = formula.check_rare_event(system, config=RareEventConfig(1000, seed=3))
    other = formula.check_rare_event(system, RareEventConfig(1000, seed=4))
    assert (first.violation_probability, first.simulations) == (again.violation_probability,
                                                                again.simulations)
    assert other.violation_probability != first.violation_probability
    p = 0.5 * math.erfc(level / math.sqrt(2))
    # The relative error of 1000 particles is about 0.15 here.
    assert abs(first.violation_probability / p - 1) < 0.5
    assert first.probability == 1 - first.violation_probability
    assert first.holds == (first.probability >= 0.99)


def test_system_from_another_thread_fails_before_simulating():
    system, formula = walk(), end_point(4.0, 0.25)
    gc.collect()  # earlier tests' systems in reference cycles must not be collected there
    box = run_in_thread(lambda: formula.check_rare_event(system, RareEventConfig(64)))
    assert str(box["error"]) == ("_tolvar::stats::StochasticSystem is unsendable, but sent to "
                                 "another thread")
    assert formula.check_rare_event(system, RareEventConfig(64)).simulations > 0


def test_populations_beyond_memory_raise_memory_error():
    formula = Formula.parse("P >= 0.9 (always x < 1)")
    for particles in (2**64 - 1, 2**40):
        with pytest.raises(MemoryError):
            formula.check_rare_event(counter(1000), RareEventConfig(particles))


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer reserves far more address space")
def test_horizon_1000_with_4096_particles_fits_in_a_few_hundred_megabytes():
    code = """
import resource
resource.setrlimit(resource.RLIMIT_AS, (300 << 20, 300 << 20))
from _tolvar import Formula, NoiseModel, RareEventConfig, SimExpr as E, SimModel
model = SimModel(["x"], 0.01, 1000, [E.constant(0)], [E.prev(0) + 0.01 * E.noise(0)],
                 [NoiseModel.gaussian(0, 1)])
for bound in ("", "[0, 2]"):
    result = Formula.parse(f"P >= 0.5 (always{bound} x < 0.4)").check_rare_event(
        model.to_stochastic_system(), RareEventConfig(4096))
    assert 0 < result.violation_probability < 1, result
    assert result.simulations >= 4096 * 1000
print("ok")
"""
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "ok"


def test_shared_subformulas_are_checked_once():
    body = Formula.parse("x < 10")
    for _ in range(60):  # 2^60 paths through 61 distinct nodes
        body = body & body
    formula = body.always().probability(0.9)
    r = formula.check_rare_event(counter(), RareEventConfig(8))
    assert (r.violation_probability, r.holds) == (0, True)
    unsafe = (body & Formula.parse("eventually x > 1")).probability(0.9)
    with pytest.raises(EvaluationError) as info:
        unsafe.check_rare_event(counter(), RareEventConfig(8))
    assert str(info.value) == SHAPE.format("eventually")


def test_monitor_check_rare_uses_the_monitors_formula_and_settings():
    system, formula = walk(0.25, 8), end_point(2.5, 0.25)
    by_monitor = Monitor(formula).check_rare(system)
    by_formula = formula.check_rare_event(system)  # the same default settings: 4096, 0.0, 42
    assert by_monitor.violation_probability == by_formula.violation_probability
    assert by_monitor.simulations == by_formula.simulations
    assert Monitor.check_rare.__text_signature__ == "($self, system)"
    assert Monitor.check_rare.__doc__ == ("The rare-event estimate under the monitor's splitting "
                                          "settings.")
    with pytest.raises(SemanticError):
        Monitor("always x < 1").check_rare(counter())
    with pytest.raises(TypeError) as info:
        Monitor(formula).check_rare(system, RareEventConfig())
    assert str(info.value) == "Monitor.check_rare() takes 1 positional arguments but 2 were given"


def test_monitor_check_rare_checks_the_monitors_thread_then_the_systems():
    formula = Formula.parse("P >= 0.9 (always x < 10)")
    monitor, system = Monitor(formula), counter()
    gc.collect()
    box = {name: str(run_in_thread(work)["error"])
           for name, work in (("monitor", lambda: monitor.check_rare(system)),
                              ("system", lambda: Monitor(formula).check_rare(system)))}
    assert box == {
        "monitor": "_tolvar::monitor::Monitor is unsendable, but sent to another thread",
        "system": "_tolvar::stats::StochasticSystem is unsendable, but sent to another thread",
    }
