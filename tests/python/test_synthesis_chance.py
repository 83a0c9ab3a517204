"""ChanceConstraint and ChanceReport: checks, the Wilson bound, seeding and the worker pool."""
import gc
import math
import os
import subprocess
import sys

import pytest

from _tolvar import (ChanceConstraint, ChanceReport, EvaluationError, Formula, NoiseModel,
                     SemanticError, SimExpr as E, SimModel)
from bounded_subprocess import bounded_only, run_bounded
from threads import run_in_thread

NAN, INF = math.nan, math.inf


def walk(horizon=4, advance=None):
    """x(0) = 0, x(k+1) = x(k) + a standard normal draw (or `advance`), unit steps."""
    advance = E.prev(0) + E.noise(0) if advance is None else advance
    model = SimModel(["x"], 1.0, horizon, [E.constant(0.0)], [advance],
                     [NoiseModel.gaussian(0, 1)])
    return model.to_stochastic_system()


ALWAYS = Formula.parse("x >= 0")  # x(0) = 0: robustness exactly 0, a success every time
NEVER = Formula.parse("x > 1")
# lower_bound for 1000 successes in 1000 at 0.95: n / (n + z^2).
ALL_OF_1000 = "0.996173241514445"


def invalid(message):
    return "invalid chance constraint configuration: " + message


def test_documented():
    assert ChanceConstraint.__text_signature__ == (
        "(spec, probability, confidence=0.0, tightening=0.0)")
    assert ChanceConstraint.__doc__.endswith(
        "A probabilistic satisfaction requirement validated against a stochastic system.")
    assert ChanceConstraint.validate.__text_signature__ == "($self, system, samples=1000, seed=42)"
    assert ChanceConstraint.validate.__doc__ == (
        "Estimate satisfaction over `samples` realizations and report the bound.")
    assert ChanceReport.__doc__ == "A chance-constraint report."


def test_constraint_keeps_no_readable_fields_and_reports_are_read_only():
    constraint = ChanceConstraint(ALWAYS, 0.5)
    for name in ("spec", "probability", "confidence", "tightening"):
        assert not hasattr(constraint, name)
    report = constraint.validate(walk(), samples=10)
    for name in ("estimate", "lower_bound", "samples", "holds"):
        with pytest.raises(AttributeError):
            setattr(report, name, 0)
    with pytest.raises(TypeError) as info:
        ChanceReport()
    assert str(info.value) == "cannot create 'builtins.ChanceReport' instances"


@pytest.mark.parametrize("args, error, message", [
    ((ALWAYS, 1.5), EvaluationError, invalid("target probability 1.5 must be in [0, 1]")),
    ((ALWAYS, -0.1), EvaluationError, invalid("target probability -0.1 must be in [0, 1]")),
    ((ALWAYS, NAN), EvaluationError, invalid("target probability NaN must be in [0, 1]")),
    ((ALWAYS, INF), EvaluationError, invalid("target probability inf must be in [0, 1]")),
    (("x >= 0", 0.5), TypeError, "argument 'spec': 'str' object cannot be cast as 'Formula'"),
    ((ALWAYS, "0.5"), TypeError, "argument 'probability': must be real number, not str"),
    ((ALWAYS, 0.5, None), TypeError, "argument 'confidence': must be real number, not NoneType"),
    ((ALWAYS, 0.5, 0.9, "x"), TypeError, "argument 'tightening': must be real number, not str"),
    ((ALWAYS,), TypeError, None),
])
def test_construction_refusals(args, error, message):
    with pytest.raises(error) as info:
        ChanceConstraint(*args)
    if message:
        assert str(info.value) == message


@pytest.mark.parametrize("constraint, call, error, message", [
    (ChanceConstraint(ALWAYS, 0.5), lambda c, s: c.validate(s, samples=0), EvaluationError,
     invalid("samples must be positive")),
    # The sample count is checked before the confidence.
    (ChanceConstraint(ALWAYS, 0.5, 1.0), lambda c, s: c.validate(s, 0), EvaluationError,
     invalid("samples must be positive")),
    (ChanceConstraint(ALWAYS, 0.5, 1.0), lambda c, s: c.validate(s), EvaluationError,
     invalid("confidence level 1 must be in (0, 1)")),
    (ChanceConstraint(ALWAYS, 0.5, 2.5), lambda c, s: c.validate(s), EvaluationError,
     invalid("confidence level 2.5 must be in (0, 1)")),
    (ChanceConstraint(ALWAYS, 0.5, INF), lambda c, s: c.validate(s), EvaluationError,
     invalid("confidence level inf must be in (0, 1)")),
    (ChanceConstraint(ALWAYS, 0.5), lambda c, s: c.validate("system"), TypeError,
     "argument 'system': 'str' object cannot be cast as 'StochasticSystem'"),
    (ChanceConstraint(ALWAYS, 0.5), lambda c, s: c.validate(s, -1), OverflowError, None),
    (ChanceConstraint(ALWAYS, 0.5), lambda c, s: c.validate(s, seed=2**64), OverflowError, None),
    (ChanceConstraint(Formula.parse("y > 0"), 0.5), lambda c, s: c.validate(s), SemanticError,
     "no value available for variable `y`; add a signal named `y` to the trace, or include it "
     "in the streaming update"),
    (ChanceConstraint(Formula.parse("P>=0.5 (x > 0)"), 0.5), lambda c, s: c.validate(s),
     EvaluationError, "the probabilistic operator `P` needs statistical evaluation; "
     "deterministic robustness is undefined for it"),
])
def test_validation_refusals(constraint, call, error, message):
    with pytest.raises(error) as info:
        call(constraint, walk())
    if message:
        assert str(info.value) == message


@pytest.mark.parametrize("spec, probability, tightening, estimate, lower, holds", [
    (ALWAYS, 0.99, 0.0, 1, ALL_OF_1000, True),
    (ALWAYS, 0.999, 0.0, 1, ALL_OF_1000, False),
    (ALWAYS, 0.99, 0.01, 1, ALL_OF_1000, False),
    (ALWAYS, 0.999, -0.01, 1, ALL_OF_1000, True),
    (NEVER, 0.0, 0.0, 0, "0", True),
    (NEVER, 0.0, 0.1, 0, "0", False),
    (NEVER, 0.1, -0.1, 0, "0", True),
    (NEVER, 1.0, 0.0, 0, "0", False),
])
def test_estimate_bound_and_verdict(spec, probability, tightening, estimate, lower, holds):
    report = ChanceConstraint(spec, probability, tightening=tightening).validate(walk())
    assert (report.estimate, report.samples, report.holds) == (estimate, 1000, holds)
    assert report.lower_bound == float(lower)
    assert repr(report) == (f"ChanceReport(estimate={estimate}, lower_bound={lower}, "
                            f"holds={str(holds).lower()})")


def test_confidence_defaults_and_levels():
    spec = Formula.parse("eventually[4, 4] (x > 0)")

    def bound(*confidence):
        return ChanceConstraint(spec, 0.5, *confidence).validate(walk(), 400).lower_bound

    def wilson_lower(k, n, c):
        z = {0.95: 1.959963984540054, 0.5: 0.6744897501960817}[c]
        p = k / n
        return ((p + z * z / (2 * n)) / (1 + z * z / n)
                - z / (1 + z * z / n) * math.sqrt(p * (1 - p) / n + z * z / (4 * n * n)))

    k = round(ChanceConstraint(spec, 0.5).validate(walk(), 400).estimate * 400)
    assert 0 < k < 400
    for unset in ((), (0.0,), (-1.0,), (NAN,), (-INF,), (0.95,)):
        assert bound(*unset) == pytest.approx(wilson_lower(k, 400, 0.95), rel=1e-9), unset
    assert bound(0.5) == pytest.approx(wilson_lower(k, 400, 0.5), rel=1e-9)
    assert bound(0.5) > bound()


def test_one_sample_is_the_trajectory_of_the_seed():
    system = walk()
    spec = Formula.parse("eventually[4, 4] (x > 0)")
    for seed in range(20):
        report = ChanceConstraint(spec, 0.5).validate(system, samples=1, seed=seed)
        holds = spec.robustness(system.simulate(seed)) >= 0
        assert report.estimate == holds
        assert (report.lower_bound > 0) == holds


def test_sample_i_uses_seed_plus_i_wrapping_on_64_bits():
    system = walk()
    spec = Formula.parse("eventually[4, 4] (x > 0)")
    start = 2**64 - 20
    outcomes = [spec.robustness(system.simulate((start + i) % 2**64)) >= 0 for i in range(40)]
    assert 0 < sum(outcomes) < 40
    report = ChanceConstraint(spec, 0.5).validate(system, samples=40, seed=start)
    assert report.estimate * 40 == sum(outcomes)


def test_repeatable_for_a_seed_and_different_across_seeds():
    constraint = ChanceConstraint(Formula.parse("always[1, 4] (x < 1.5)"), 0.5)
    system = walk()
    first = constraint.validate(system, 500, 7)
    assert repr(constraint.validate(system, 500, 7)) == repr(first)
    estimates = {constraint.validate(system, 500, seed).estimate for seed in range(8)}
    assert len(estimates) > 1


def test_estimate_agrees_with_the_exact_probability_of_a_gaussian_model():
    # x(4) is normal with variance 4: P(x(4) >= 1) = 1 - Phi(1/2).
    n = 20000
    exact = 0.5 * math.erfc(0.5 / math.sqrt(2))
    report = ChanceConstraint(Formula.parse("eventually[4, 4] (x >= 1)"), 0.3).validate(walk(), n)
    assert abs(report.estimate - exact) <= 4.5 * math.sqrt(exact * (1 - exact) / n)
    assert report.lower_bound < report.estimate
    assert report.holds == (report.lower_bound >= 0.3)


@pytest.mark.parametrize("text, estimate", [
    # psi is NaN at x = 0 and x = 1 (sqrt of a negative): no witness there, the witness at x = 2
    # gives min(sqrt(0.5), x(0) - 0, x(1) - 0) = 0, a success.
    ("(x >= 0) until[0, 3] (sqrt(x - 1.5) > 0)", 1),
    # Seen from x = 3: psi is NaN at x = 3 and x = 2; the witness at x = 0 gives
    # min(sqrt(1.5), x(1), x(2), x(3)) = 1.
    ("eventually[3, 3] ((x >= 0) since[0, 3] (sqrt(1.5 - x) > 0))", 1),
    # A NaN robustness is no success.
    ("sqrt(x - 1) > 0", 0),
])
def test_nan_right_operands_are_dropped_and_nan_fails(text, estimate):
    counting = walk(horizon=3, advance=E.prev(0) + 1)
    report = ChanceConstraint(Formula.parse(text), 0.5).validate(counting, samples=3)
    assert report.estimate == estimate


def test_system_stays_on_its_thread_and_is_checked_before_the_counts():
    system = walk()
    constraint = ChanceConstraint(ALWAYS, 0.5)
    gc.collect()  # earlier tests' systems in reference cycles must not be collected there
    for call in (lambda: constraint.validate(system), lambda: constraint.validate(system, -1)):
        box = run_in_thread(call)
        assert not isinstance(box["error"], Exception)
        assert str(box["error"]) == ("_tolvar::stats::StochasticSystem is unsendable, but sent "
                                     "to another thread")
    # The constraint itself may move between threads.
    made = run_in_thread(lambda: ChanceConstraint(ALWAYS, 0.5))["result"]
    assert made.validate(system, 10).estimate == 1


COUNT = """
import sys
from _tolvar import *
model = SimModel(["x"], 1.0, 6, [SimExpr.constant(0.0)], [SimExpr.prev(0) + SimExpr.noise(0)],
                 [NoiseModel.gaussian(0, 1)])
system = model.to_stochastic_system()
constraint = ChanceConstraint(Formula.parse("always[1, 6] (x < 2)"), 0.5)
for seed in (1, 42, 2**64 - 5):
    report = constraint.validate(system, 3001, seed)
    print(report.estimate, report.lower_bound, report.holds)
"""


def count_with(threads):
    env = dict(os.environ)
    env.pop("TOLVAR_NUM_THREADS", None)
    if threads is not None:
        env["TOLVAR_NUM_THREADS"] = str(threads)
    done = subprocess.run([sys.executable, "-c", COUNT], env=env, capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_counts_do_not_depend_on_the_number_of_threads():
    single = count_with(1)
    assert count_with(None) == single
    assert count_with(3) == single


@pytest.mark.parametrize("samples", [pytest.param(n, marks=bounded_only)
                                     for n in (2**64 - 1, 2**40, 10**9)])
def test_sample_counts_beyond_memory_raise_memory_error(samples):
    # 2^40 outcomes exceed any machine; 10^9 (8 GB) exceed the bound set here.
    run_bounded(f"""
        from _tolvar import ChanceConstraint, NoiseModel, SimExpr as E, SimModel
        model = SimModel(["x"], 1.0, 2, [E.constant(0.0)], [E.prev(0) + E.noise(0)],
                         [NoiseModel.gaussian(0, 1)])
        system = model.to_stochastic_system()
        constraint = ChanceConstraint(Formula.parse("x >= 0"), 0.5)
        bounded(512 * MiB)
        try:
            constraint.validate(system, {samples})
        except MemoryError:
            pass
        else:
            raise SystemExit("no MemoryError")
    """)
