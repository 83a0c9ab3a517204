"""Fixed-sample statistical checking: SmcConfig, SmcResult, RobustnessDistribution and
Formula.check, check_conservative and check_distribution on the worker pool."""
import math
import os
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

from _tolvar import (ConfidenceInterval, EvaluationError, Formula, IntervalMethod,
                     LiftingRegistry, Monitor, NoiseInteraction, NoiseModel as N, SemanticError,
                     SmcConfig, SmcResult, Trace, stats)

INF = math.inf


def noisy_pair(n=60):
    t = np.arange(n) * 0.5
    trace = Trace(t, {"x": np.sin(t * 0.6), "y": 0.2 * t / n})
    lifting = LiftingRegistry()
    lifting.register("x", N.gaussian(0, 0.3))
    lifting.register("y", N.uniform(0.9, 1.2), NoiseInteraction.Multiplicative)
    return trace, lifting


FORMULA = Formula.parse("P>=0.6(always[0, 3](x > y))")
INNER = Formula.parse("always[0, 3](x > y)")


def test_config_fields():
    config = SmcConfig()
    assert (config.samples, config.confidence, config.seed, config.method) == (
        10000, 0.95, 42, IntervalMethod.Wilson)
    assert repr(config) == "SmcConfig(samples=10000, confidence=0.95, seed=42)"
    assert SmcConfig.__text_signature__ == "(samples=10000, confidence=0.95, seed=42, method=...)"
    config.samples, config.confidence, config.seed = 5, 1.0, 2**64 - 1
    config.method = IntervalMethod.Jeffreys
    assert repr(config) == "SmcConfig(samples=5, confidence=1, seed=18446744073709551615)"
    assert config.method == IntervalMethod.Jeffreys
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del config.seed
    with pytest.raises(OverflowError):
        config.samples = -1
    with pytest.raises(TypeError):
        SmcConfig(method=1)


# Sample i is the trace lifted with seed + i: the values the pool computed, one by one here.
def one_by_one(trace, lifting, seed, n):
    return [INNER.robustness(lifting.lift(trace, (seed + i) % 2**64)) for i in range(n)]


@pytest.mark.parametrize("seed", [42, 2**64 - 50])
def test_check_agrees_with_samples_lifted_one_by_one(seed):
    trace, lifting = noisy_pair()
    values = one_by_one(trace, lifting, seed, 300)
    k = sum(v >= 0 for v in values)
    assert 0 < k < 300
    config = SmcConfig(300, 0.9, seed, IntervalMethod.AgrestiCoull)
    result = FORMULA.check(trace, lifting, config)
    assert (result.satisfactions, result.samples, result.probability) == (k, 300, k / 300)
    assert result.holds == (k / 300 >= 0.6)
    expected = stats.agresti_coull(k, 300, 0.9)
    assert (result.interval.lower, result.interval.upper) == (expected.lower, expected.upper)
    assert isinstance(result.interval, ConfidenceInterval) and result.interval is result.interval

    same, distribution = FORMULA.check_distribution(trace, lifting, config)
    assert same.satisfactions == k
    mean = sum(values) / 300  # added in index order, as the check does
    assert distribution.count == 300
    assert distribution.mean == mean
    assert distribution.variance == sum((v - mean) ** 2 for v in values) / 300
    assert distribution.std_dev == math.sqrt(distribution.variance)
    assert (distribution.min, distribution.max) == (min(values), max(values))

    conservative = FORMULA.check_conservative(trace, lifting, config)
    exact = stats.clopper_pearson(k, 300, 0.9)
    assert (conservative.interval.lower, conservative.interval.upper) == (exact.lower, exact.upper)
    assert (conservative.probability, conservative.holds) == (result.probability, result.holds)


# A monitor checks its formula with the sampling settings it holds: the defaults.
def test_monitor_check_uses_its_own_settings():
    trace, lifting = noisy_pair(20)
    monitor = Monitor(FORMULA)
    result = monitor.check(trace, lifting)
    expected = FORMULA.check(trace, lifting)
    assert (result.samples, result.satisfactions, result.interval.lower) == (
        10000, expected.satisfactions, expected.interval.lower)
    with pytest.raises(SemanticError):
        Monitor("x > y").check(trace, lifting)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'lifting'"):
        monitor.check(trace)
    failures = []
    thread = threading.Thread(target=lambda: failures.append(
        pytest.raises(BaseException, monitor.check, trace, lifting).value))
    thread.start()
    thread.join()
    assert str(failures[0]) == "_tolvar::monitor::Monitor is unsendable, but sent to another thread"


def test_defaults_and_an_empty_registry():
    trace = Trace([0, 1], {"x": [1, 2]})
    for config in ({}, {"config": None}):
        result = Formula.parse("P>=0.5(x > 0)").check(trace, LiftingRegistry(), **config)
        assert (result.samples, result.satisfactions, result.probability) == (10000, 10000, 1.0)
        assert result.interval.level == 0.95
        assert repr(result) == "SmcResult(probability=1, holds=true)"
    result = Formula.parse("P>=0.5(x > 5)").check(trace, LiftingRegistry(), SmcConfig(100))
    assert repr(result) == "SmcResult(probability=0, holds=false)"


@pytest.mark.parametrize("formula, trace, config, error, message", [
    ("x > 0", Trace([], {}), SmcConfig(0, math.nan), SemanticError,
     "statistical checking needs a formula wrapped in the probabilistic operator `P`"),
    ("P>=0.5(x > 0)", Trace([], {}), SmcConfig(0, math.nan), EvaluationError,
     "invalid statistical model checking configuration: samples must be at least 1; a verdict "
     "from zero draws has no evidence behind it"),
    ("P>=0.5(x > 0)", Trace([], {}), SmcConfig(1, 1.0), EvaluationError,
     "invalid statistical model checking configuration: confidence 1 must lie between 0 and 1, "
     "exclusive; for a 95% interval use 0.95"),
    ("P>=0.5(x > 0)", Trace([0], {"x": [1]}), SmcConfig(1, math.nan), EvaluationError,
     "invalid statistical model checking configuration: confidence NaN must lie between 0 and 1, "
     "exclusive; for a 95% interval use 0.95"),
    ("P>=0.5(x > 0)", Trace([], {}), SmcConfig(1), EvaluationError,
     "cannot evaluate robustness over an empty trace; add at least one timed sample first"),
    ("P>=0.5(z > 0)", Trace([0], {"x": [1]}), SmcConfig(50), SemanticError,
     "no value available for variable `z`; add a signal named `z` to the trace, or include it in "
     "the streaming update"),
])
def test_errors_in_order(formula, trace, config, error, message):
    for check in ("check", "check_conservative", "check_distribution"):
        with pytest.raises(error) as raised:
            getattr(Formula.parse(formula), check)(trace, LiftingRegistry(), config)
        assert str(raised.value) == message


def test_argument_errors_name_the_argument():
    trace, lifting = noisy_pair()
    with pytest.raises(TypeError, match=r"^argument 'trace': 'int' object cannot be cast as "
                                        r"'Trace'$"):
        FORMULA.check(1, lifting)
    with pytest.raises(TypeError, match=r"^argument 'lifting': "):
        FORMULA.check(trace, trace)
    with pytest.raises(TypeError, match=r"^argument 'config': 'dict' object cannot be cast as "
                                        r"'SmcConfig'$"):
        FORMULA.check_distribution(trace, lifting, {})


def test_nan_robustness_is_no_success():
    trace, lifting = noisy_pair()
    result, distribution = Formula.parse("P>=0.5(sqrt(-1 - abs(x)) > 0)").check_distribution(
        trace, lifting, SmcConfig(40))
    assert result.probability == 0
    assert math.isnan(distribution.mean) and math.isnan(distribution.variance)
    assert (distribution.min, distribution.max) == (INF, -INF)
    assert repr(distribution) == "RobustnessDistribution(count=40, mean=NaN, std_dev=NaN)"


def test_comparison_decides_only_the_verdict():
    trace = Trace([0], {"x": [0]})
    coin = LiftingRegistry()
    coin.register("x", N.bootstrap([-1, 1]))
    seed = next(s for s in range(100)
                if Formula.parse("P>=0.5(x > 0)").check(trace, coin, SmcConfig(2, seed=s))
                .satisfactions == 1)
    verdicts = {op: Formula.parse(f"P{op}0.5(x > 0)").check(trace, coin, SmcConfig(2, seed=seed))
                for op in (">=", ">", "<=", "<")}
    assert {op: r.holds for op, r in verdicts.items()} == {
        ">=": True, ">": False, "<=": True, "<": False}
    assert {r.probability for r in verdicts.values()} == {0.5}


# No GPU path is built in: 100000 samples and more run on the processor, with the processor's
# draws, exactly as the distribution check (which never goes to a GPU) counts them.
def test_large_runs_take_the_processor_path():
    trace = Trace([0, 0.1, 0.2], {"x": [0, 0, 0]})
    lifting = LiftingRegistry()
    lifting.register("x", N.gaussian(0, 1))
    formula = Formula.parse("P>=0.5(eventually[0, 0.2](x > 1))")
    config = SmcConfig(100_000, seed=7)
    assert (formula.check(trace, lifting, config).satisfactions ==
            formula.check_distribution(trace, lifting, config)[0].satisfactions)


def test_too_many_samples_for_memory_raise_memory_error():
    trace, lifting = noisy_pair()
    with pytest.raises(MemoryError):
        FORMULA.check_distribution(trace, lifting, SmcConfig(2**62))


def test_results_have_no_constructor():
    for cls in (SmcResult, type(FORMULA.check_distribution(*noisy_pair(), SmcConfig(1))[1])):
        with pytest.raises(TypeError, match="cannot create"):
            cls()


# Every check, run in a fresh process with 1, 3 and all threads, and in a child forked after the
# pool ran: the same seed gives the same counts, values and statistics everywhere.
RUN_CHECKS = textwrap.dedent("""
    import os, sys
    import numpy as np
    from _tolvar import *

    t = np.arange(400) * 0.25
    trace = Trace(t, {"x": np.sin(t), "y": np.cos(t) * 0.5})
    lifting = LiftingRegistry()
    lifting.register("x", NoiseModel.gaussian(0, 0.4))
    lifting.register("y", NoiseModel.student_t(3, 0, 0.2))
    formula = Formula.parse("P>=0.5(always[0, 10](x > y - 1.2))")
    config = SmcConfig(3000, 0.9, 11)

    def report():
        result, distribution = formula.check_distribution(trace, lifting, config)
        check = formula.check(trace, lifting, config)
        sprt = formula.check_sequential(trace, lifting, SprtConfig(0.4, 0.6, seed=5))
        bayes = formula.check_bayesian(trace, lifting, BayesConfig(0.5, seed=5))
        return repr((check.satisfactions, check.interval.lower, result.satisfactions,
                     distribution.mean.hex(), distribution.variance.hex(), distribution.min,
                     distribution.max, repr(sprt), sprt.log_likelihood, repr(bayes),
                     bayes.posterior))

    print(report())
    if sys.argv[1:] == ["fork"]:
        read, write = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.write(write, report().encode())
            os._exit(0)
        os.close(write)
        child = os.read(read, 1 << 16).decode()
        os.waitpid(pid, 0)
        print(child)
        print(report())
""")


def run_checks(threads, *args):
    env = dict(os.environ)
    env.pop("TOLVAR_NUM_THREADS", None)
    if threads is not None:
        env["TOLVAR_NUM_THREADS"] = str(threads)
    done = subprocess.run([sys.executable, "-c", RUN_CHECKS, *args], env=env, capture_output=True,
                          text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def test_results_do_not_depend_on_the_number_of_threads():
    [single] = run_checks(1)
    assert run_checks(3) == [single]
    assert run_checks(None, "fork") == [single] * 3


@pytest.mark.skipif("TOLVAR_SANITIZED" in os.environ,
                    reason="device runs are tested in the plain build")
def test_large_checks_offered_to_the_gpu_keep_the_processor_result_when_declined():
    # check_distribution never goes to the GPU, so its count is the processor's.
    lifting = LiftingRegistry()
    lifting.register("x", N.gaussian(0, 0.5))
    formula = Formula.parse("P>=0.5(eventually(x > 1.2))")
    config = SmcConfig(100000, seed=5)
    # 0.1 has no exact 32-bit float: the GPU declines.
    inexact = Trace([0, 0.1, 0.2], {"x": [1.0, 1.0, 1.0]})
    expected = formula.check_distribution(inexact, lifting, config)[0].satisfactions
    assert formula.check(inexact, lifting, config).satisfactions == expected
    exact = Trace([0, 0.5, 1.0], {"x": [1.0, 1.0, 1.0]})
    processor = formula.check_distribution(exact, lifting, config)[0].satisfactions
    counted = formula.check(exact, lifting, config).satisfactions
    p = processor / 100000
    assert abs(counted - processor) <= 5 * math.sqrt(2 * 100000 * p * (1 - p))
