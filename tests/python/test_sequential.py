"""The sequential tests: Wald's test (SprtConfig, SprtResult, SprtVerdict) and the Bayesian test
(BayesConfig, BayesResult, BayesVerdict), through Formula.check_sequential and check_bayesian."""
import math

import pytest
from scipy.stats import norm

from _tolvar import (BayesConfig, BayesResult, BayesVerdict, EvaluationError, Formula,
                     LiftingRegistry, Monitor, NoiseModel as N, SemanticError, SprtConfig,
                     SprtResult, SprtVerdict, Trace)

ONE_SAMPLE = Trace([0], {"x": [1]})
HOLDS, NEVER = Formula.parse("P>=0.9(x > 0)"), Formula.parse("P>=0.9(x > 5)")


def test_settings_fields():
    sprt = SprtConfig(0.1, 0.9)
    assert (sprt.p0, sprt.p1, sprt.alpha, sprt.beta, sprt.max_samples, sprt.seed) == (
        0.1, 0.9, 0.05, 0.05, 100000, 42)
    assert SprtConfig.__text_signature__ == (
        "(p0, p1, alpha=0.05, beta=0.05, max_samples=100000, seed=42)")
    bayes = BayesConfig(0.5)
    assert (bayes.threshold, bayes.bayes_factor, bayes.max_samples, bayes.seed) == (
        0.5, 100.0, 100000, 42)
    assert BayesConfig.__text_signature__ == (
        "(threshold, bayes_factor=100.0, max_samples=100000, seed=42)")
    sprt.alpha, bayes.max_samples = 0.5, 3
    assert (sprt.alpha, bayes.max_samples) == (0.5, 3)
    assert repr(sprt).startswith("<builtins.SprtConfig object")
    for settings, name in ((sprt, "p1"), (bayes, "seed")):
        with pytest.raises(AttributeError, match="can't delete attribute"):
            delattr(settings, name)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'p1'"):
        SprtConfig(0.1)


def test_verdict_members():
    assert [int(v) for v in (SprtVerdict.AcceptH0, SprtVerdict.AcceptH1,
                             SprtVerdict.Inconclusive)] == [0, 1, 2]
    assert [repr(v) for v in (BayesVerdict.Holds, BayesVerdict.Fails,
                              BayesVerdict.Inconclusive)] == [
        "BayesVerdict.Holds", "BayesVerdict.Fails", "BayesVerdict.Inconclusive"]
    assert SprtVerdict.Inconclusive == 2 and BayesVerdict.Fails != 0
    for cls in (SprtVerdict, SprtResult, BayesVerdict, BayesResult):
        with pytest.raises(TypeError, match="cannot create"):
            cls()


@pytest.mark.parametrize("config, message", [
    (SprtConfig(0.5, 0.5), "p0 (0.5) must be below p1 (0.5)"),
    (SprtConfig(0, 0.9), "p0 must be in (0, 1), got 0"),
    (SprtConfig(0.1, math.inf), "p1 must be in (0, 1), got inf"),
    (SprtConfig(0.1, 0.9, alpha=1), "alpha must be in (0, 1), got 1"),
    (SprtConfig(0.1, 0.9, beta=math.nan), "beta must be in (0, 1), got NaN"),
    (SprtConfig(0.1, 0.9, max_samples=0), "max_samples must be positive"),
])
def test_sprt_settings_are_checked_first(config, message):
    # The formula has no P, which would be reported next.
    with pytest.raises(EvaluationError) as raised:
        Formula.parse("x > 0").check_sequential(ONE_SAMPLE, LiftingRegistry(), config)
    assert str(raised.value) == "invalid SPRT configuration: " + message


@pytest.mark.parametrize("config, message", [
    (BayesConfig(0), "threshold must be in (0, 1), got 0"),
    (BayesConfig(1.0), "threshold must be in (0, 1), got 1"),
    (BayesConfig(0.5, 1.0), "bayes_factor must exceed 1, got 1"),
    (BayesConfig(0.5, math.inf), "bayes_factor must exceed 1, got inf"),
    (BayesConfig(0.5, max_samples=0), "max_samples must be positive"),
])
def test_bayes_settings_are_checked_first(config, message):
    with pytest.raises(EvaluationError) as raised:
        Formula.parse("x > 0").check_bayesian(ONE_SAMPLE, LiftingRegistry(), config)
    assert str(raised.value) == "invalid Bayesian SMC configuration: " + message


@pytest.mark.parametrize("check, config", [("check_sequential", SprtConfig(0.1, 0.9)),
                                           ("check_bayesian", BayesConfig(0.5))])
def test_errors_after_the_settings(check, config):
    cases = [
        ("x > 0", ONE_SAMPLE, SemanticError,
         "statistical checking needs a formula wrapped in the probabilistic operator `P`"),
        ("P>=0.5(x > 0)", Trace([], {}), EvaluationError,
         "cannot evaluate robustness over an empty trace; add at least one timed sample first"),
        ("P>=0.5(z > 0)", ONE_SAMPLE, SemanticError,
         "no value available for variable `z`; add a signal named `z` to the trace, or include "
         "it in the streaming update"),
    ]
    for formula, trace, error, message in cases:
        with pytest.raises(error) as raised:
            getattr(Formula.parse(formula), check)(trace, LiftingRegistry(), config)
        assert str(raised.value) == message
    with pytest.raises(TypeError, match=r"^argument 'config': 'NoneType' object cannot be cast"):
        getattr(HOLDS, check)(ONE_SAMPLE, LiftingRegistry(), None)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'config'"):
        getattr(HOLDS, check)(ONE_SAMPLE, LiftingRegistry())


# Without noise every sample agrees: the sum moves by ln 9 a sample, past ln 19 after two.
def test_sprt_decides_after_the_fewest_samples():
    empty = LiftingRegistry()
    result = HOLDS.check_sequential(ONE_SAMPLE, empty, SprtConfig(0.1, 0.9))
    assert (result.verdict, result.samples, result.log_likelihood) == (SprtVerdict.AcceptH1, 2, 0)
    assert repr(result) == "SprtResult(verdict=SprtVerdict.AcceptH1, samples=2)"
    result = NEVER.check_sequential(ONE_SAMPLE, empty, SprtConfig(0.1, 0.9))
    assert (result.verdict, result.samples) == (SprtVerdict.AcceptH0, 2)
    result = HOLDS.check_sequential(ONE_SAMPLE, empty, SprtConfig(0.1, 0.9, max_samples=1))
    assert (result.verdict, result.samples) == (SprtVerdict.Inconclusive, 1)
    assert result.log_likelihood == 2.197224577336219


# With every sample agreeing, F after n samples is 0.5^(n + 1): a factor of 100 after 6. The
# posterior comes from the incomplete beta's continued fraction, exact to a few rounding steps.
@pytest.mark.parametrize("formula, budget, verdict, samples, posterior", [
    (HOLDS, 100000, BayesVerdict.Holds, 6, 127 / 128),
    (NEVER, 100000, BayesVerdict.Fails, 6, 1 / 128),
    (HOLDS, 1, BayesVerdict.Inconclusive, 1, 0.75),
])
def test_bayes_decides_when_the_factor_is_reached(formula, budget, verdict, samples, posterior):
    config = BayesConfig(0.5, max_samples=budget)
    result = formula.check_bayesian(ONE_SAMPLE, LiftingRegistry(), config)
    assert (result.verdict, result.samples) == (verdict, samples)
    assert result.posterior == pytest.approx(posterior, rel=1e-14)
    assert repr(result) == f"BayesResult(verdict={verdict!r}, samples={samples})"


def test_monitor_check_sequential_uses_its_argument():
    lifting = LiftingRegistry()
    lifting.register("x", N.gaussian(0, 2))
    config = SprtConfig(0.4, 0.6, seed=8)
    result = Monitor(HOLDS).check_sequential(ONE_SAMPLE, lifting, config)
    expected = HOLDS.check_sequential(ONE_SAMPLE, lifting, config)
    assert repr(result) == repr(expected) and result.log_likelihood == expected.log_likelihood
    with pytest.raises(EvaluationError, match="p0 .0.6. must be below p1 .0.4."):
        Monitor(HOLDS).check_sequential(ONE_SAMPLE, lifting, SprtConfig(0.6, 0.4))


def noisy_x(p):
    """x + N(mu, 1) > 0 with x = 0 holds with probability p exactly."""
    lifting = LiftingRegistry()
    lifting.register("x", N.gaussian(norm.ppf(p), 1))
    return lifting


def test_the_comparison_and_bound_of_p_play_no_part():
    zero = Trace([0], {"x": [0]})
    lifting = noisy_x(0.5)
    for check, config in (("check_sequential", SprtConfig(0.4, 0.6, seed=3)),
                          ("check_bayesian", BayesConfig(0.5, 50, seed=3))):
        results = {repr((r.verdict, r.samples, getattr(r, "posterior", None),
                         getattr(r, "log_likelihood", None)))
                   for r in (getattr(Formula.parse(text), check)(zero, lifting, config)
                             for text in ("P>=0.9(x > 0)", "P<0.1(x > 0)", "P>=0.9(x > 0)"))}
        assert len(results) == 1


RUNS = 2000
ZERO = Trace([0], {"x": [0]})
PHI = Formula.parse("P>=0.5(x > 0)")


def rate(outcomes, verdict):
    return sum(outcome == verdict for outcome in outcomes) / len(outcomes)


def bound(expected):
    """The bound plus three standard errors of a rate measured over RUNS runs."""
    return expected + 3 * math.sqrt(expected * (1 - expected) / RUNS)


# Wald's test: the chance of accepting H1 when p = p0 is at most alpha / (1 - beta), and of
# accepting H0 when p = p1 at most beta / (1 - alpha). Each run has seeds of its own.
def test_sprt_wrong_decisions_stay_within_walds_bounds():
    alpha, beta, budget = 0.05, 0.1, 2000
    for p, wrong, limit in ((0.3, SprtVerdict.AcceptH1, alpha / (1 - beta)),
                            (0.5, SprtVerdict.AcceptH0, beta / (1 - alpha))):
        lifting = noisy_x(p)
        outcomes = [PHI.check_sequential(ZERO, lifting,
                                         SprtConfig(0.3, 0.5, alpha, beta, budget, budget * j))
                    .verdict for j in range(RUNS)]
        assert rate(outcomes, wrong) <= bound(limit)
        assert rate(outcomes, SprtVerdict.Inconclusive) == 0


# The Bayes factor is a non-negative martingale under the prior restricted to one hypothesis,
# so with p drawn evenly from (0, theta), the chance of ever deciding Holds is at most 1 / K
# (Ville's inequality), and likewise for Fails with p in (theta, 1).
def test_bayes_wrong_decisions_stay_within_one_over_the_factor():
    factor, budget = 10.0, 2000
    for low, wrong in ((0.0, BayesVerdict.Holds), (0.5, BayesVerdict.Fails)):
        outcomes = []
        for j in range(RUNS):
            p = low + 0.5 * (j + 0.5) / RUNS
            config = BayesConfig(0.5, factor, budget, budget * j)
            outcomes.append(PHI.check_bayesian(ZERO, noisy_x(p), config).verdict)
        assert rate(outcomes, wrong) <= bound(1 / factor)
        assert rate(outcomes, BayesVerdict.Inconclusive) < 0.02
