"""Binomial confidence intervals, the normal critical value and sample sizes (the `stats`
submodule), with the ConfidenceInterval and IntervalMethod classes."""
import math

import pytest
from scipy.stats import beta, binomtest, norm

import _tolvar
from _tolvar import ConfidenceInterval, EvaluationError, IntervalMethod, stats

U64_MAX = 2**64 - 1
COUNTS = [(0, 10), (1, 1), (3, 7), (50, 100), (1, 1000), (999, 1000)]
LEVELS = [0.5, 0.9, 0.95, 0.99]


def z(level):
    return norm.ppf((1 + level) / 2)


def scipy_clopper_pearson(k, n, level):
    alpha = 1 - level
    lower = 0.0 if k == 0 else beta.ppf(alpha / 2, k, n - k + 1)
    upper = 1.0 if k >= n else beta.ppf(1 - alpha / 2, k + 1, n - k)
    return lower, upper


def scipy_jeffreys(k, n, level):
    alpha = 1 - level
    lower = 0.0 if k == 0 else beta.ppf(alpha / 2, k + 0.5, n - k + 0.5)
    upper = 1.0 if k >= n else beta.ppf(1 - alpha / 2, k + 0.5, n - k + 0.5)
    return lower, upper


def wilson(k, n, level):
    zz = z(level) ** 2
    p = k / n
    centre = (p + zz / (2 * n)) / (1 + zz / n)
    half = z(level) / (1 + zz / n) * math.sqrt(p * (1 - p) / n + zz / (4 * n * n))
    return max(centre - half, 0.0), min(centre + half, 1.0)


def agresti_coull(k, n, level):
    zz = z(level) ** 2
    n_adjusted = n + zz
    p = (k + zz / 2) / n_adjusted
    half = z(level) * math.sqrt(p * (1 - p) / n_adjusted)
    return max(p - half, 0.0), min(p + half, 1.0)


ESTIMATORS = [
    (stats.clopper_pearson, IntervalMethod.ClopperPearson, scipy_clopper_pearson),
    (stats.jeffreys_interval, IntervalMethod.Jeffreys, scipy_jeffreys),
    (stats.wilson_interval, IntervalMethod.Wilson, wilson),
    (stats.agresti_coull, IntervalMethod.AgrestiCoull, agresti_coull),
]


def assert_interval(interval, expected, rel):
    # An end that is 0 in exact arithmetic may come out as a rounding residue on either side.
    assert (interval.lower, interval.upper) == pytest.approx(expected, rel=rel, abs=1e-15)


@pytest.mark.parametrize("function, method, reference", ESTIMATORS)
@pytest.mark.parametrize("k, n", COUNTS)
@pytest.mark.parametrize("level", LEVELS)
def test_intervals_against_scipy(function, method, reference, k, n, level):
    expected = reference(k, n, level)
    for interval in (function(k, n, level), stats.interval(k, n, level, method)):
        assert_interval(interval, expected, 1e-12)
        assert interval.level == level


# Far out (an end at a quantile q with 1 - q about 1e-7, or 10^5 trials) the beta quantile's
# fixed method keeps about 11 digits: the incomplete beta above the mean is 1 minus the lower
# tail, so its absolute precision is a few parts in 1e-16 of 1, not of 1 - q.
@pytest.mark.parametrize("function, method, reference", ESTIMATORS)
@pytest.mark.parametrize("k, n, level", [(0, 10, 0.999999), (50, 100, 0.999999),
                                         (1, 1000, 0.999999), (12345, 100000, 0.5),
                                         (12345, 100000, 0.95)])
def test_far_intervals_against_scipy(function, method, reference, k, n, level):
    assert_interval(function(k, n, level), reference(k, n, level), 1e-11)


@pytest.mark.parametrize("k, n, level", [(50, 100, 0.95), (3, 7, 0.9), (0, 10, 0.95)])
def test_clopper_pearson_and_wilson_match_binomtest(k, n, level):
    # binomtest finds its exact ends by its own root search, good to about 1e-11.
    exact = binomtest(k, n).proportion_ci(level, method="exact")
    interval = stats.clopper_pearson(k, n, level)
    assert (interval.lower, interval.upper) == pytest.approx((exact.low, exact.high), rel=1e-11)
    score = binomtest(k, n).proportion_ci(level, method="wilson")
    interval = stats.wilson_interval(k, n, level)
    assert (interval.lower, interval.upper) == pytest.approx((score.low, score.high), rel=1e-12)


@pytest.mark.parametrize("function, expected", [
    (stats.wilson_interval, (0.4038, 0.5962)),
    (stats.agresti_coull, (0.4038, 0.5962)),
    (stats.clopper_pearson, (0.3983, 0.6017)),
    (stats.jeffreys_interval, (0.4032, 0.5968)),
])
def test_fifty_of_a_hundred(function, expected):
    interval = function(50, 100, 0.95)
    assert (round(interval.lower, 4), round(interval.upper, 4)) == expected


@pytest.mark.parametrize("function", [f for f, _, _ in ESTIMATORS])
@pytest.mark.parametrize("successes, trials, level", [
    (5, 0, 0.95), (3, 10, 0.0), (3, 10, 1.0), (3, 10, 1.5), (3, 10, -0.5), (3, 10, math.nan),
    (3, 10, math.inf),
])
def test_zero_trials_or_a_level_out_of_range_give_the_whole_range(function, successes, trials,
                                                                  level):
    interval = function(successes, trials, level)
    assert (interval.lower, interval.upper) == (0.0, 1.0)
    assert interval.level == level or math.isnan(level) and math.isnan(interval.level)


def test_exact_ends_of_the_beta_intervals():
    for function in (stats.clopper_pearson, stats.jeffreys_interval):
        assert function(0, 10, 0.95).lower == 0.0
        assert function(10, 10, 0.95).upper == 1.0
    assert stats.clopper_pearson(0, 10, 0.95).upper == pytest.approx(0.3085, abs=5e-5)


def test_more_successes_than_trials():
    for function in (stats.wilson_interval, stats.agresti_coull):
        over, full = function(12, 10, 0.9), function(10, 10, 0.9)
        assert (over.lower, over.upper) == (full.lower, full.upper)
    for function, reference in ((stats.clopper_pearson, scipy_clopper_pearson),
                                (stats.jeffreys_interval, scipy_jeffreys)):
        over = function(12, 10, 0.9)
        assert over.lower == pytest.approx(reference(10, 10, 0.9)[0], rel=1e-12)
        assert over.upper == 1.0
    assert stats.clopper_pearson(U64_MAX, U64_MAX, 0.9).upper == 1.0


# Levels whose p = (1 + level) / 2 lies in every region of the quantile's approximation. Above
# p = 0.97575 the refinement step subtracts two numbers near 1, so the upper tail keeps about
# 12 digits up to level 1 - 1e-6 and fewer beyond.
@pytest.mark.parametrize("level", [0.95, 0.5, 0.1, 1e-6, -0.3, -0.9515, -0.96, -0.999999,
                                   -1 + 1e-100, -1 + 1e-300, 0.9515, 0.99, 0.999999])
def test_z_score_against_scipy(level):
    assert stats.z_score(level) == pytest.approx(z(level), rel=1e-12)


@pytest.mark.parametrize("level, expected", [
    (0.0, 0.0), (1.0, math.inf), (2.0, math.inf), (-1.0, -math.inf), (-3.0, -math.inf),
])
def test_z_score_at_and_beyond_the_ends(level, expected):
    assert stats.z_score(level) == expected
    assert stats.z_score(level=level) == expected


def test_z_score_of_nan_is_nan():
    assert math.isnan(stats.z_score(math.nan))
    assert stats.z_score(0.95) == pytest.approx(1.95996, abs=1e-5)


@pytest.mark.parametrize("call, expected", [
    (lambda: stats.wilson_samples(0.01, 0.95), 9604),
    (lambda: stats.wilson_samples(epsilon=0.05, level=0.99), 664),
    (lambda: stats.chernoff_hoeffding_samples(0.01, 0.05), 18445),
    (lambda: stats.chernoff_hoeffding_samples(delta=0.5, epsilon=1.0), 1),
    (lambda: stats.chernoff_hoeffding_samples(0.01, 1e-7),
     math.ceil(math.log(2 / 1e-7) / (2 * 0.01**2))),
    (lambda: stats.wilson_samples(1e-200, 0.95), U64_MAX),
    (lambda: stats.chernoff_hoeffding_samples(1e-200, 0.5), U64_MAX),
])
def test_sample_sizes(call, expected):
    count = call()
    assert type(count) is int and count == expected


@pytest.mark.parametrize("call, message", [
    (lambda: stats.wilson_samples(0, 0.95),
     "invalid Wilson sample sizing configuration: epsilon must be finite and positive, got 0"),
    (lambda: stats.wilson_samples(math.nan, 2),
     "invalid Wilson sample sizing configuration: epsilon must be finite and positive, got NaN"),
    (lambda: stats.wilson_samples(-0.5, 0.95),
     "invalid Wilson sample sizing configuration: epsilon must be finite and positive, got -0.5"),
    (lambda: stats.wilson_samples(0.1, 1),
     "invalid Wilson sample sizing configuration: level must be in (0, 1), got 1"),
    (lambda: stats.wilson_samples(0.1, 0),
     "invalid Wilson sample sizing configuration: level must be in (0, 1), got 0"),
    (lambda: stats.wilson_samples(0.1, math.nan),
     "invalid Wilson sample sizing configuration: level must be in (0, 1), got NaN"),
    (lambda: stats.chernoff_hoeffding_samples(math.inf, 0.05),
     "invalid Chernoff-Hoeffding configuration: epsilon must be finite and positive, got inf"),
    (lambda: stats.chernoff_hoeffding_samples(0.01, 1),
     "invalid Chernoff-Hoeffding configuration: delta must be in (0, 1), got 1"),
    (lambda: stats.chernoff_hoeffding_samples(0.01, -math.inf),
     "invalid Chernoff-Hoeffding configuration: delta must be in (0, 1), got -inf"),
])
def test_sample_size_checks(call, message):
    with pytest.raises(EvaluationError) as info:
        call()
    assert str(info.value) == message


@pytest.mark.parametrize("call, error, message", [
    (lambda: stats.interval(1, 2, 0.9, method=1), TypeError,
     "argument 'method': 'int' object cannot be cast as 'IntervalMethod'"),
    (lambda: stats.interval(1, 2, 0.9, None), TypeError,
     "argument 'method': 'NoneType' object cannot be cast as 'IntervalMethod'"),
    (lambda: stats.wilson_interval(-1, 2, 0.9), OverflowError,
     "can't convert negative int to unsigned"),
    (lambda: stats.wilson_interval(1, 2**64, 0.9), OverflowError, "int too big to convert"),
    (lambda: stats.clopper_pearson(1.0, 2, 0.9), TypeError,
     "argument 'successes': 'float' object cannot be interpreted as an integer"),
    (lambda: stats.jeffreys_interval(1, 2, "0.9"), TypeError,
     "argument 'level': must be real number, not str"),
    (lambda: stats.agresti_coull(1, 2), TypeError,
     "agresti_coull() missing 1 required positional argument: 'level'"),
    (lambda: stats.z_score(0.9, level=0.9), TypeError,
     "z_score() got multiple values for argument 'level'"),
    (lambda: stats.wilson_samples(0.1, confidence=0.9), TypeError,
     "wilson_samples() got an unexpected keyword argument 'confidence'"),
])
def test_argument_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == message


def test_interval_takes_keywords_and_defaults_to_wilson():
    by_keyword = stats.interval(level=0.9, trials=20, successes=7)
    default = stats.wilson_interval(7, 20, 0.9)
    assert (by_keyword.lower, by_keyword.upper) == (default.lower, default.upper)
    jeffreys = stats.interval(7, 20, 0.9, method=IntervalMethod.Jeffreys)
    assert jeffreys.lower == stats.jeffreys_interval(7, 20, 0.9).lower


def test_stats_submodule_layout_and_documentation():
    assert stats.__all__ == ["wilson_interval", "clopper_pearson", "jeffreys_interval",
                             "agresti_coull", "interval", "z_score",
                             "chernoff_hoeffding_samples", "wilson_samples"]
    assert "stats" in _tolvar.__all__
    docs = {
        "wilson_interval": ("(successes, trials, level)",
                            "The Wilson score interval for `successes` out of `trials` at "
                            "`level`."),
        "clopper_pearson": ("(successes, trials, level)", "The Clopper-Pearson exact interval."),
        "jeffreys_interval": ("(successes, trials, level)", None),
        "agresti_coull": ("(successes, trials, level)", None),
        "interval": ("(successes, trials, level, method=...)",
                     "A confidence interval by the chosen estimator."),
        "z_score": ("(level)", "The standard normal quantile at `level`."),
        "chernoff_hoeffding_samples": ("(epsilon, delta)",
                                       "The Chernoff-Hoeffding sample count for error `epsilon` "
                                       "at confidence `1 - delta`."),
        "wilson_samples": ("(epsilon, level)",
                           "The Wilson sample count for a half-width `epsilon` at the given "
                           "level."),
    }
    for name, (signature, doc) in docs.items():
        function = getattr(stats, name)
        assert (function.__text_signature__, function.__doc__) == (signature, doc)


def test_confidence_interval_fields_and_printed_form():
    interval = stats.interval(5, 0, 0.95)
    assert repr(interval) == "ConfidenceInterval(lower=0, upper=1, level=0.95)"
    assert interval.width == 1.0
    narrow = stats.wilson_interval(50, 100, 0.95)
    assert narrow.width == narrow.upper - narrow.lower
    assert repr(narrow) == ("ConfidenceInterval(lower=0.4038315303659956, "
                            "upper=0.5961684696340044, level=0.95)")
    assert repr(stats.interval(1, 2, 1e-7)).endswith("level=0.0000001)")
    for name in ("lower", "upper", "level", "width"):
        with pytest.raises(AttributeError):
            setattr(narrow, name, 0.5)
    assert ConfidenceInterval.__doc__ == (
        "A binomial proportion confidence interval at a stated level.")
    with pytest.raises(TypeError) as info:
        ConfidenceInterval()
    assert str(info.value) == "cannot create 'builtins.ConfidenceInterval' instances"


@pytest.mark.parametrize("member, value, text", [
    (IntervalMethod.Wilson, 0, "IntervalMethod.Wilson"),
    (IntervalMethod.ClopperPearson, 1, "IntervalMethod.ClopperPearson"),
    (IntervalMethod.Jeffreys, 2, "IntervalMethod.Jeffreys"),
    (IntervalMethod.AgrestiCoull, 3, "IntervalMethod.AgrestiCoull"),
])
def test_interval_method_members(member, value, text):
    assert int(member) == value and repr(member) == text and str(member) == text
    assert member == value and not member != value and member != value + 1
    assert member == getattr(IntervalMethod, text.split(".")[1])


def test_interval_method_class():
    assert IntervalMethod.__doc__ == "The estimator a confidence interval is built with."
    assert IntervalMethod.Jeffreys != IntervalMethod.Wilson
    assert (IntervalMethod.Wilson == "Wilson") is False
    for operation in (lambda: IntervalMethod.Wilson < IntervalMethod.Jeffreys,
                      lambda: hash(IntervalMethod.Wilson), lambda: IntervalMethod(0)):
        with pytest.raises(TypeError):
            operation()


def test_registration_order():
    names = _tolvar.__all__
    order = [names.index(name) for name in ("FormulaBank", "ConfidenceInterval",
                                            "IntervalMethod", "NoiseModel", "stats")]
    assert order == sorted(order)
