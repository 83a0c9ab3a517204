"""Long calls stop on Ctrl-C, errors of parallel loops do not depend on the threads, and the
worker pool runs with the threads it could start. Each case runs in a child process."""
import os
import re
import selectors
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import _tolvar
from bounded_subprocess import bounded_only, module_env, run_bounded

SANITIZED = bool(os.environ.get("TOLVAR_SANITIZED"))

CHILD_PRELUDE = """
import _tolvar as tv
from _tolvar import (Backend, BayesConfig, Bounds, ChanceConstraint, Formula, LiftingRegistry,
                     MultiMonitor, NoiseModel as N, RareEventConfig, SimExpr as E, SimModel,
                     SmcConfig, SprtConfig, SystemModel, Trace, synthesis)

HUGE = 2**62
TRACE = Trace([float(t) for t in range(200)], {"x": [1.0] * 200})
GAUSSIAN = LiftingRegistry()
GAUSSIAN.register("x", N.gaussian(0, 1))
BINOMIAL = LiftingRegistry()
BINOMIAL.register("x", N.binomial(HUGE, 0.5))
ALWAYS_POSITIVE = Formula.parse("P>=0.5(always[0, 50](x > 0))")


def walk_system(horizon):
    return SimModel(["x"], 1.0, horizon, [E.constant(0.0)], [E.prev(0) + E.noise(0)],
                    [N.gaussian(0, 1)]).to_stochastic_system()


def line(horizon):
    return SystemModel.linear([[1, 1], [0, 1]], [[0], [1]], [0, 0], ["x", "v"], 1.0, horizon)


def refused(call):
    try:
        call()
    except tv.EvaluationError:
        return True
    return False
"""

# Inputs that not every child needs (large traces, monitors that both calls of a case use),
# each built before "ready" in the children whose calls name it. In LONG_TRACE and MEDIUM_TRACE
# x is 1 but at the first sample, where it is -1.
CHILD_INPUTS = {
    "LONG_TRACE": "ones_after_minus_one(4 * 10**7)",
    "MEDIUM_TRACE": "ones_after_minus_one(2 * 10**5)",
    "SINE_TRACE": "Trace(np.arange(10.0**7), {'x': np.sin(np.arange(10.0**7) / 1000)})",
    "HISTORICALLY": "tv.OnlineMonitor('historically(x > 0)')",
    "LIFTED": "tv.OnlineMonitor.with_lifting(ALWAYS_POSITIVE, GAUSSIAN)",
    "BANK": "bank_of_unbounded_windows(100)",
}
CHILD_INPUT_HELPERS = """
import numpy as np


def ones_after_minus_one(n):
    x = np.ones(n)
    x[0] = -1.0
    return Trace(np.arange(float(n)), {"x": x})


def bank_of_unbounded_windows(count):
    bank = tv.FormulaBank()
    for k in range(count):
        bank.add(str(k), f"always(x > {-k})")
    return bank
"""


def inputs_named_in(*calls):
    """The code that builds every child input the calls name."""
    lines = [f"{name} = {code}" for name, code in CHILD_INPUTS.items()
             if any(re.search(rf"\b{name}\b", call) for call in calls)]
    return CHILD_INPUT_HELPERS + "\n".join(lines) if lines else ""


def child_env(threads=None):
    return module_env() if threads is None else module_env(TOLVAR_NUM_THREADS=str(threads))


def read_line(child, selector, deadline):
    """The child's next line, or None when none came before `deadline`."""
    while time.monotonic() < deadline:
        if selector.select(timeout=max(0.0, deadline - time.monotonic())):
            return child.stdout.readline().strip()
    return None


# (name, the long call, a short call that must still work after it). Each long call runs for
# far longer than the test waits; SIGINT comes one second into it.
LONG_CALLS = [
    ("check", "ALWAYS_POSITIVE.check(TRACE, GAUSSIAN, SmcConfig(10**9))",
     "ALWAYS_POSITIVE.check(TRACE, GAUSSIAN, SmcConfig(100))"),
    # 10^9 samples: their robustness values are not filled in before the first is drawn.
    ("check_distribution", "ALWAYS_POSITIVE.check_distribution(TRACE, GAUSSIAN, SmcConfig(10**9))",
     "ALWAYS_POSITIVE.check_distribution(TRACE, GAUSSIAN, SmcConfig(100))"),
    ("mixture fit of identical values", "N.fit_gaussian_mixture([1.0] * 8, 2, HUGE)",
     "N.fit_gaussian_mixture([1.0, 2.0, 3.0], 1, 10)"),
    ("sequential test",
     "ALWAYS_POSITIVE.check_sequential(TRACE, GAUSSIAN, SprtConfig(0.5, 0.5 + 1e-15, 5e-324, "
     "5e-324, HUGE))",
     "ALWAYS_POSITIVE.check_sequential(TRACE, GAUSSIAN, SprtConfig(0.1, 0.9))"),
    ("Bayesian test",
     "Formula.parse('P>=0.5(x > 1)').check_bayesian(TRACE, GAUSSIAN, BayesConfig(0.5, 1e300, HUGE))",
     "ALWAYS_POSITIVE.check_bayesian(TRACE, GAUSSIAN, BayesConfig(0.5))"),
    ("binomial draw of 2^62 trials", "BINOMIAL.lift(TRACE)", "GAUSSIAN.lift(TRACE)"),
    ("splitting", "Formula.parse('P>=0.5(always(x < 1e9))').check_rare_event(walk_system(100000),"
     " RareEventConfig(2000))",
     "Formula.parse('P>=0.5(always(x < 1e9))').check_rare_event(walk_system(5), RareEventConfig(8))"),
    ("chance constraint", "ChanceConstraint(Formula.parse('x < 1e9'), 0.5).validate("
     "walk_system(100000), 10**9)",
     "ChanceConstraint(Formula.parse('x < 1e9'), 0.5).validate(walk_system(5), 10)"),
    ("synthesis over a long horizon",
     "synthesis.synthesize(line(3000), Formula.parse('eventually(x > 1e9)'), "
     "backend=Backend.Gradient, max_iters=HUGE)",
     "synthesis.synthesize(line(4), Formula.parse('eventually(x > 1)'), "
     "backend=Backend.Gradient, max_iters=5)"),
    ("falsification restarts",
     "Formula.parse('always(x < 1e9)').falsify(line(200), Bounds([-1] * 200, [1] * 200), "
     "restarts=HUGE)",
     "Formula.parse('always(x < 1)').falsify(line(4), Bounds([-1] * 4, [1] * 4))"),
    ("counterexample search",
     "Formula.parse('always(x < 1e9)').find_counterexample(line(3000), "
     "Bounds([-1] * 3000, [1] * 3000), HUGE)",
     "Formula.parse('always(x < 1)').find_counterexample(line(4), Bounds([-1] * 4, [1] * 4), 5)"),
    # The monitor keeps the samples the run took in: time 1 is refused as not later, and the
    # first sample's -1 still bounds historically.
    ("online run over a long trace", "HISTORICALLY.run(LONG_TRACE)",
     "assert refused(lambda: HISTORICALLY.update(1.0, {'x': 1.0})) "
     "and HISTORICALLY.update(1e12, {'x': 1.0}).value == -1"),
    ("online run of a lifted formula", "LIFTED.run(MEDIUM_TRACE)",
     "LIFTED.update(1e12, {'x': 1.0})"),
    ("dense robustness", "Formula.parse('always[0, 5](x > 0) and eventually[0, 5](x < 0.5) "
     "and once[0, 5](x > 0.2) and historically[0, 5](x < 0.9)').robustness_dense(SINE_TRACE)",
     "Formula.parse('always[0, 5](x > 0)').robustness_dense(TRACE)"),
    ("resampling", "LONG_TRACE.resample(LONG_TRACE.times + 0.5, tv.Interpolation.Linear)",
     "TRACE.resample([0.5], tv.Interpolation.Linear)"),
    ("formula bank over a long trace", "BANK.robustness(SINE_TRACE)", "BANK.robustness(TRACE)"),
    ("smooth robustness of an unbounded window",
     "Formula.parse('always(x > 0)').smooth_robustness(MEDIUM_TRACE)",
     "Formula.parse('always(x > 0)').smooth_robustness(TRACE)"),
]


@pytest.mark.skipif(SANITIZED, reason="times a response; the sanitized build is far slower")
@pytest.mark.parametrize("name, long_call, short_call", LONG_CALLS,
                         ids=[name for name, _, _ in LONG_CALLS])
def test_sigint_stops_a_long_call_and_the_module_works_after(name, long_call, short_call):
    script = CHILD_PRELUDE + inputs_named_in(long_call, short_call) + textwrap.dedent(f"""
        import sys
        print("ready", flush=True)
        try:
            {long_call}
            print("finished", flush=True)
        except KeyboardInterrupt:
            print("interrupted", flush=True)
        {short_call}
        print("works", flush=True)
        """)
    child = subprocess.Popen([sys.executable, "-c", script], env=child_env(),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        selector = selectors.DefaultSelector()
        selector.register(child.stdout, selectors.EVENT_READ)
        assert read_line(child, selector, time.monotonic() + 60) == "ready"
        time.sleep(1.0)
        child.send_signal(signal.SIGINT)
        assert read_line(child, selector, time.monotonic() + 2.0) == "interrupted"
        assert read_line(child, selector, time.monotonic() + 60) == "works"
        assert child.wait(timeout=60) == 0
    finally:
        child.kill()
        child.wait()
        child.stdout.close()
        child.stderr.close()


# Stops a probabilistic monitor's update 0.5 s into its binomial draws (a SIGALRM handler that
# raises); a second update at the same time is then still accepted (it would be refused as not
# later, had the first changed the monitor) and is stopped in turn, and no probability is known.
@pytest.mark.skipif(SANITIZED, reason="times a response; the sanitized build is far slower")
def test_a_stopped_monitor_update_leaves_the_monitor_as_it_was():
    script = CHILD_PRELUDE + textwrap.dedent("""
        import signal

        def interrupt(*_):
            raise KeyboardInterrupt

        signal.signal(signal.SIGALRM, interrupt)
        monitors = MultiMonitor()
        monitors.add_probabilistic("p", ALWAYS_POSITIVE, BINOMIAL, SmcConfig(4))
        for attempt in range(2):
            signal.setitimer(signal.ITIMER_REAL, 0.5)
            try:
                monitors.update(0.0, {"x": 1.0})
                print("finished")
            except KeyboardInterrupt:
                print("interrupted")
        print(monitors.probabilities())
        """)
    done = subprocess.run([sys.executable, "-c", script], env=child_env(), capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 0, done.stderr[-3000:]
    assert done.stdout.split("\n")[:3] == ["interrupted", "interrupted", "{'p': None}"]


# Two rare failures: a Cauchy draw beyond 179 in size overflows y to inf or -inf (the message
# names which), and a binomial draw of 8 makes 1 / (x - 8) divide by zero. Which sample fails
# first in time depends on the threads; the error reported is the lowest failing sample's.
LOWEST_FAILURE_SCRIPT = CHILD_PRELUDE + """
from _tolvar import NoiseInteraction
trace = Trace([0.0], {"x": [0.0], "y": [1e306]})
lifting = LiftingRegistry()
lifting.register("x", N.binomial(8, 0.5))
lifting.register("y", N.cauchy(0, 1), NoiseInteraction.Multiplicative)
formula = Formula.parse("P>=0.5(1 / (x - 8) > y)")
system = SimModel(["x", "y"], 1.0, 1, [E.noise(0), E.constant(1e306) * E.noise(1)],
                  [E.prev(0), E.prev(1)], [N.binomial(8, 0.5), N.cauchy(0, 1)]
                  ).to_stochastic_system()
calls = [
    lambda seed: formula.check(trace, lifting, SmcConfig(20000, seed=seed)),
    lambda seed: formula.check_distribution(trace, lifting, SmcConfig(20000, seed=seed)),
    lambda seed: ChanceConstraint(Formula.parse("1 / (x - 8) > y"), 0.5).validate(
        system, 20000, seed),
]
for call in calls:
    for seed in range(0, 8 * 10**6, 10**6):
        try:
            call(seed)
            print("no error")
        except tv.EvaluationError as error:
            print(error)
"""


def test_the_lowest_failing_sample_gives_the_error_whatever_the_threads():
    outputs = []
    for threads in (1, 3, None):
        done = subprocess.run([sys.executable, "-c", LOWEST_FAILURE_SCRIPT],
                              env=child_env(threads), capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr[-3000:]
        outputs.append(done.stdout)
    assert outputs[0] == outputs[1] == outputs[2]
    assert "no error" not in outputs[0]


@pytest.mark.parametrize("threads", [pytest.param(n, marks=bounded_only) for n in (64, 1024)])
def test_a_pool_whose_threads_cannot_all_start_gives_the_same_results(threads):
    trace = _tolvar.Trace([0.0, 1.0, 2.0], {"x": [0.5, 1.0, 1.5]})
    lifting = _tolvar.LiftingRegistry()
    lifting.register("x", _tolvar.NoiseModel.gaussian(0, 1))
    formula = _tolvar.Formula.parse("P>=0.5(always(x > 0))")
    expected = formula.check(trace, lifting, _tolvar.SmcConfig(50000)).satisfactions
    run_bounded(f"""
        import os
        os.environ["TOLVAR_NUM_THREADS"] = "{threads}"
        from _tolvar import LiftingRegistry, NoiseModel, SmcConfig
        trace = Trace([0.0, 1.0, 2.0], {{"x": [0.5, 1.0, 1.5]}})
        lifting = LiftingRegistry()
        lifting.register("x", NoiseModel.gaussian(0, 1))
        formula = Formula.parse("P>=0.5(always(x > 0))")
        bounded(256 * MiB)
        assert formula.check(trace, lifting, SmcConfig(50000)).satisfactions == {expected}
        """)
