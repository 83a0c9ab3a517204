"""NoiseModel: the seventeen factories with their checks, the printed form and the moments."""
import math

import numpy as np
import pytest
from scipy import stats as st

from _tolvar import EvaluationError, NoiseModel as N
from test_small_stack import on_small_stack

NAN, INF = math.nan, math.inf
DEPTH_LIMIT = 10000


@pytest.mark.parametrize("model, text", [
    (N.dirac(2), "Dirac { value: 2.0 }"),
    (N.dirac(1e-5), "Dirac { value: 1e-5 }"),
    (N.dirac(-0.0), "Dirac { value: -0.0 }"),
    (N.dirac(0.0001), "Dirac { value: 0.0001 }"),
    (N.dirac(9.99e15), "Dirac { value: 9990000000000000.0 }"),
    (N.gaussian(1e16, 1.5e-5), "Gaussian { mean: 1e16, std_dev: 1.5e-5 }"),
    (N.gaussian(0, 1), "Gaussian { mean: 0.0, std_dev: 1.0 }"),
    (N.uniform(-1, 0.25), "Uniform { low: -1.0, high: 0.25 }"),
    (N.log_normal(0.5, 2.5e-7), "LogNormal { mu: 0.5, sigma: 2.5e-7 }"),
    (N.exponential(3), "Exponential { lambda: 3.0 }"),
    (N.gamma(2, 0.5), "Gamma { shape: 2.0, scale: 0.5 }"),
    (N.beta(0.5, 3), "Beta { alpha: 0.5, beta: 3.0 }"),
    (N.weibull(1.5, 2), "Weibull { shape: 1.5, scale: 2.0 }"),
    (N.rayleigh(4), "Rayleigh { scale: 4.0 }"),
    (N.gumbel(-1, 2), "Gumbel { location: -1.0, scale: 2.0 }"),
    (N.cauchy(0, 1), "Cauchy { location: 0.0, scale: 1.0 }"),
    (N.student_t(3, 0, 1), "StudentT { df: 3.0, location: 0.0, scale: 1.0 }"),
    (N.truncated_normal(0, 1, -1, 1),
     "TruncatedNormal { mean: 0.0, std_dev: 1.0, lower: -1.0, upper: 1.0 }"),
    (N.poisson(3.5), "Poisson { lambda: 3.5 }"),
    (N.binomial(10, 0.5), "Binomial { n: 10, p: 0.5 }"),
    (N.binomial(2**64 - 1, 1), "Binomial { n: 18446744073709551615, p: 1.0 }"),
    (N.bootstrap([0.1, -0.2]), "Bootstrap { residuals: [0.1, -0.2] }"),
    (N.mixture([2, 6], [N.dirac(0), N.mixture([1], [N.poisson(3)])]),
     "Mixture { weights: [2.0, 6.0], total: 8.0, components: [NoiseModel { kind: Dirac "
     "{ value: 0.0 } }, NoiseModel { kind: Mixture { weights: [1.0], total: 1.0, components: "
     "[NoiseModel { kind: Poisson { lambda: 3.0 } }] } }] }"),
    (N.mixture([-0.0, 1], [N.dirac(0), N.dirac(1)]),
     "Mixture { weights: [-0.0, 1.0], total: 1.0, components: [NoiseModel { kind: Dirac "
     "{ value: 0.0 } }, NoiseModel { kind: Dirac { value: 1.0 } }] }"),
    # Zero spreads and an empty interval of one point are accepted.
    (N.gaussian(0, 0), "Gaussian { mean: 0.0, std_dev: 0.0 }"),
    (N.log_normal(0, 0), "LogNormal { mu: 0.0, sigma: 0.0 }"),
    (N.uniform(1, 1), "Uniform { low: 1.0, high: 1.0 }"),
    (N.binomial(5, 0.0), "Binomial { n: 5, p: 0.0 }"),
])
def test_printed_form(model, text):
    assert repr(model) == "NoiseModel { kind: " + text + " }"
    assert str(model) == repr(model)


def invalid(kind, message):
    return f"invalid {kind} noise model: {message}"


A, B = N.dirac(0), N.dirac(1)


@pytest.mark.parametrize("call, message", [
    (lambda: N.dirac(NAN), invalid("Dirac", "value must be finite, got NaN")),
    (lambda: N.gaussian(INF, -1), invalid("Gaussian", "mean must be finite, got inf")),
    (lambda: N.gaussian(0, -INF),
     invalid("Gaussian", "standard deviation must be finite, got -inf")),
    (lambda: N.gaussian(0, -1),
     invalid("Gaussian", "standard deviation must be non-negative, got -1")),
    (lambda: N.uniform(NAN, NAN), invalid("Uniform", "lower bound must be finite, got NaN")),
    (lambda: N.uniform(0, INF), invalid("Uniform", "upper bound must be finite, got inf")),
    (lambda: N.uniform(2, 1), invalid("Uniform", "lower bound 2 exceeds upper bound 1")),
    (lambda: N.log_normal(NAN, -1), invalid("LogNormal", "log-mean must be finite, got NaN")),
    (lambda: N.log_normal(0, INF),
     invalid("LogNormal", "log-standard-deviation must be finite, got inf")),
    (lambda: N.log_normal(0, -0.5),
     invalid("LogNormal", "log-standard-deviation must be non-negative, got -0.5")),
    (lambda: N.exponential(NAN), invalid("Exponential", "rate must be finite, got NaN")),
    (lambda: N.exponential(0), invalid("Exponential", "rate must be positive, got 0")),
    # Gamma and Beta test both parameters for finiteness first; Weibull and StudentT finish
    # each parameter before the next.
    (lambda: N.gamma(-1, NAN), invalid("Gamma", "scale must be finite, got NaN")),
    (lambda: N.gamma(-1, 2), invalid("Gamma", "shape must be positive, got -1")),
    (lambda: N.gamma(1, 0), invalid("Gamma", "scale must be positive, got 0")),
    (lambda: N.beta(INF, 1), invalid("Beta", "alpha must be finite, got inf")),
    (lambda: N.beta(-1, NAN), invalid("Beta", "beta must be finite, got NaN")),
    (lambda: N.beta(0, 1), invalid("Beta", "alpha must be positive, got 0")),
    (lambda: N.beta(1, -2), invalid("Beta", "beta must be positive, got -2")),
    (lambda: N.weibull(-1, NAN), invalid("Weibull", "shape must be positive, got -1")),
    (lambda: N.weibull(1, NAN), invalid("Weibull", "scale must be finite, got NaN")),
    (lambda: N.weibull(1, 0), invalid("Weibull", "scale must be positive, got 0")),
    (lambda: N.rayleigh(-INF), invalid("Rayleigh", "scale must be finite, got -inf")),
    (lambda: N.rayleigh(-3), invalid("Rayleigh", "scale must be positive, got -3")),
    (lambda: N.gumbel(NAN, 0), invalid("Gumbel", "location must be finite, got NaN")),
    (lambda: N.gumbel(0, 0), invalid("Gumbel", "scale must be positive, got 0")),
    (lambda: N.cauchy(0, INF), invalid("Cauchy", "scale must be finite, got inf")),
    (lambda: N.cauchy(0, -1), invalid("Cauchy", "scale must be positive, got -1")),
    (lambda: N.student_t(NAN, 0, 1),
     invalid("StudentT", "degrees of freedom must be finite, got NaN")),
    (lambda: N.student_t(0, NAN, 1),
     invalid("StudentT", "degrees of freedom must be positive, got 0")),
    (lambda: N.student_t(1, NAN, -1), invalid("StudentT", "location must be finite, got NaN")),
    (lambda: N.student_t(1, 0, -1), invalid("StudentT", "scale must be positive, got -1")),
    (lambda: N.truncated_normal(NAN, 1, -1, 1),
     invalid("TruncatedNormal", "mean must be finite, got NaN")),
    (lambda: N.truncated_normal(0, 0, -1, 1),
     invalid("TruncatedNormal", "standard deviation must be positive, got 0")),
    (lambda: N.truncated_normal(0, 1, -INF, 1),
     invalid("TruncatedNormal", "lower bound must be finite, got -inf")),
    (lambda: N.truncated_normal(0, 1, 2, INF),
     invalid("TruncatedNormal", "upper bound must be finite, got inf")),
    (lambda: N.truncated_normal(0, 1, 1, 1),
     invalid("TruncatedNormal", "lower bound 1 must be strictly below upper bound 1")),
    (lambda: N.poisson(INF), invalid("Poisson", "rate must be finite, got inf")),
    (lambda: N.poisson(-0.5), invalid("Poisson", "rate must be positive, got -0.5")),
    (lambda: N.binomial(0, NAN), invalid("Binomial", "number of trials must be positive")),
    (lambda: N.binomial(5, NAN),
     invalid("Binomial", "success probability must be finite, got NaN")),
    (lambda: N.binomial(5, 1.5),
     invalid("Binomial", "success probability must be in [0, 1], got 1.5")),
    (lambda: N.binomial(5, -0.0001),
     invalid("Binomial", "success probability must be in [0, 1], got -0.0001")),
    (lambda: N.bootstrap([]), invalid("Bootstrap", "residuals must be non-empty")),
    (lambda: N.bootstrap([1, NAN, INF]),
     invalid("Bootstrap", "every residual must be finite, found NaN")),
    (lambda: N.mixture([], []), invalid("Mixture", "a mixture needs at least one component")),
    (lambda: N.mixture([1, 2], []), invalid("Mixture", "a mixture needs at least one component")),
    (lambda: N.mixture([1], [A, B]),
     invalid("Mixture", "weights length (1) must equal components length (2)")),
    (lambda: N.mixture([1, NAN], [A, B]),
     invalid("Mixture", "weight at index 1 must be finite and non-negative, got NaN")),
    (lambda: N.mixture([-1, INF], [A, B]),
     invalid("Mixture", "weight at index 0 must be finite and non-negative, got -1")),
    (lambda: N.mixture([0, 0], [A, B]), invalid("Mixture", "weights must sum to a positive value")),
    # Weights whose sum overflows would always draw the last component: refused.
    (lambda: N.mixture([1e308, 1e308], [A, B]),
     invalid("Mixture", "weights must sum to a finite positive value")),
])
def test_checks_report_the_first_failure(call, message):
    with pytest.raises(EvaluationError) as info:
        call()
    assert str(info.value) == message


class Number:
    """An object that converts to a float only through __float__."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


@pytest.mark.parametrize("call, error, message", [
    (lambda: N.gaussian("x", "y"), TypeError, "argument 'mean': must be real number, not str"),
    (lambda: N.gaussian(0, None), TypeError,
     "argument 'std_dev': must be real number, not NoneType"),
    (lambda: N.truncated_normal(0, 1, -1, "1"), TypeError,
     "argument 'upper': must be real number, not str"),
    (lambda: N.exponential(10**400), OverflowError, "int too large to convert to float"),
    (lambda: N.binomial(-1, "p"), OverflowError, "can't convert negative int to unsigned"),
    (lambda: N.binomial(2**64, 0.5), OverflowError, "int too big to convert"),
    (lambda: N.binomial(2.0, 0.5), TypeError,
     "argument 'trials': 'float' object cannot be interpreted as an integer"),
    (lambda: N.bootstrap("123"), TypeError, "argument 'residuals': Can't extract `str` to `Vec`"),
    (lambda: N.bootstrap(1.0), TypeError,
     "argument 'residuals': 'float' object cannot be cast as 'Sequence'"),
    (lambda: N.bootstrap([1, "2"]), TypeError,
     "argument 'residuals': must be real number, not str"),
    (lambda: N.mixture("1", [A]), TypeError, "argument 'weights': Can't extract `str` to `Vec`"),
    (lambda: N.mixture([1], [A, 2]), TypeError,
     "argument 'components': 'int' object cannot be cast as 'NoiseModel'"),
    (lambda: N.mixture([1], A), TypeError,
     "argument 'components': 'NoiseModel' object cannot be cast as 'Sequence'"),
    (lambda: N.gaussian(0), TypeError,
     "NoiseModel.gaussian() missing 1 required positional argument: 'std_dev'"),
    (lambda: N.dirac(1, 2), TypeError,
     "NoiseModel.dirac() takes 1 positional arguments but 2 were given"),
    (lambda: N.poisson(lam=1), TypeError,
     "NoiseModel.poisson() got an unexpected keyword argument 'lam'"),
    (lambda: N(), TypeError, "cannot create 'builtins.NoiseModel' instances"),
])
def test_argument_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == message


def test_arguments_by_keyword_and_by_any_float_or_sequence_form():
    assert repr(N.student_t(scale=2, df=3, location=Number(-1.5))) == repr(N.student_t(3, -1.5, 2))
    assert repr(N.binomial(trials=np.uint64(7), probability=np.float32(0.5))) == \
        repr(N.binomial(7, 0.5))
    assert repr(N.uniform(True, 3)) == "NoiseModel { kind: Uniform { low: 1.0, high: 3.0 } }"
    residuals = np.array([0.5, -1.0, 2.0])
    assert repr(N.bootstrap(residuals)) == repr(N.bootstrap((0.5, -1, 2)))
    assert repr(N.mixture(np.array([1.0, 3.0]), (A, B))) == repr(N.mixture([1, 3], [A, B]))


def test_documentation():
    assert N.__doc__ == "A fitted or declared sensor noise distribution."
    assert N.gaussian.__text_signature__ == "(mean, std_dev)"
    assert N.binomial.__text_signature__ == "(trials, probability)"
    assert N.mixture.__text_signature__ == "(weights, components)"
    assert N.binomial.__doc__ == (
        "A binomial distribution over `trials` with success probability `probability`.")
    assert N.mean.__doc__ == "The mean of the distribution."
    assert N.variance.__doc__ == "The variance of the distribution."


@pytest.mark.parametrize("model, mean, variance", [
    (N.dirac(5), 5.0, 0.0),
    (N.uniform(0, 12), 6.0, 12.0),
    (N.binomial(10, 0.5), 5.0, 2.5),
    (N.poisson(3.5), 3.5, 3.5),
    (N.weibull(1, 2), 2.0, 4.0),
    (N.bootstrap([1, 2, 3, 4]), 2.5, 1.25),
    (N.student_t(2, 3, 1), 3.0, None),
    (N.student_t(3, 0, 2), 0.0, 12.0),
    (N.student_t(1, 0, 1), None, None),
    (N.cauchy(0, 1), None, None),
    (N.mixture([1, 1], [N.gaussian(0, 1), N.cauchy(0, 1)]), None, None),
    (N.mixture([1, 1], [N.gaussian(0, 1), N.student_t(1.5, 0, 1)]), 0.0, None),
    (N.mixture([1, 3], [N.dirac(0), N.dirac(4)]), 3.0, 3.0),
])
def test_moments_stated_exactly(model, mean, variance):
    assert model.mean() == mean and model.variance() == variance


@pytest.mark.parametrize("model, distribution", [
    (N.gaussian(-1, 3), st.norm(-1, 3)),
    (N.uniform(-2, 5), st.uniform(-2, 7)),
    (N.log_normal(0.3, 0.7), st.lognorm(0.7, scale=math.exp(0.3))),
    (N.exponential(2.5), st.expon(scale=1 / 2.5)),
    (N.gamma(2.5, 1.5), st.gamma(2.5, scale=1.5)),
    (N.beta(0.5, 3), st.beta(0.5, 3)),
    (N.weibull(1.7, 2), st.weibull_min(1.7, scale=2)),
    (N.rayleigh(1.5), st.rayleigh(scale=1.5)),
    (N.gumbel(-1, 2), st.gumbel_r(-1, 2)),
    (N.student_t(5, 1, 2), st.t(5, 1, 2)),
    (N.truncated_normal(1, 2, -1, 4), st.truncnorm(-1, 1.5, 1, 2)),
    (N.poisson(150.25), st.poisson(150.25)),
    (N.binomial(20, 0.3), st.binom(20, 0.3)),
])
def test_moments_against_scipy(model, distribution):
    assert model.mean() == pytest.approx(distribution.mean(), rel=1e-12)
    assert model.variance() == pytest.approx(distribution.var(), rel=1e-12)


def test_truncated_normal_far_in_a_tail_has_finite_moments():
    # Both bounds 40 deviations out: the distribution function rounds to 1 at both.
    for model, lower, upper in ((N.truncated_normal(0, 1, 40, 41), 40, 41),
                                (N.truncated_normal(5, 0.5, -100, -90), -100, -90)):
        mean, variance = model.mean(), model.variance()
        assert lower < mean < upper and 0 < variance < (upper - lower) ** 2 / 12
    assert N.truncated_normal(0, 1, 40, 41).mean() == pytest.approx(40.024968847207264,
                                                                    rel=1e-13)


@pytest.mark.parametrize("model, mean, variance", [
    # Exact values from 100-digit arithmetic.
    (N.truncated_normal(0, 1, -3, -2.9999), -2.9999499975000416, 8.3333332930919776e-10),
    (N.truncated_normal(0, 1, 3 - 5e-10, 3 + 5e-10), 3.0, 8.3333347123395737e-20),
    (N.truncated_normal(0, 1e6, -1, 1), 0.0, 0.33333333333328889),
    (N.truncated_normal(0, 1e20, -1, 1), 0.0, 1 / 3),
    (N.truncated_normal(-1e10, 1, 0, 1), 1e-10, 1e-20),
    (N.beta(1e308, 1e308), 0.5, 1.25e-309),
    (N.beta(1e155, 1e155), 0.5, 1.25e-156),
])
def test_moments_keep_their_digits_at_extreme_parameters(model, mean, variance):
    assert model.mean() == pytest.approx(mean, rel=1e-12, abs=1e-12 * math.sqrt(variance))
    assert model.variance() == pytest.approx(variance, rel=1e-9)


def chain(depth, component=None):
    """A mixture chain `depth` models deep: each level a mixture of the level below."""
    model = component or N.dirac(1)
    for _ in range(depth - 1):
        model = N.mixture([1], [model])
    return model


def test_mixtures_nest_up_to_the_depth_limit():
    deepest = chain(DEPTH_LIMIT)
    with pytest.raises(EvaluationError) as info:
        N.mixture([1, 1], [N.dirac(0), deepest])
    assert str(info.value) == invalid(
        "Mixture", "mixtures nest deeper than the limit of 10000 levels")
    # The limit counts the longest path, not the number of models.
    wide = N.mixture([1, 1, 2], [N.dirac(3), chain(DEPTH_LIMIT - 1), chain(DEPTH_LIMIT - 1)])
    assert wide.mean() == 1.5


def test_deepest_mixture_prints_and_summarises_on_a_small_stack():
    def work():
        model = chain(DEPTH_LIMIT, N.gaussian(2, 3))
        return repr(model), model.mean(), model.variance()

    text, mean, variance = on_small_stack(work)
    level = "NoiseModel { kind: Mixture { weights: [1.0], total: 1.0, components: ["
    inner = "NoiseModel { kind: Gaussian { mean: 2.0, std_dev: 3.0 } }"
    assert text == level * (DEPTH_LIMIT - 1) + inner + "] } }" * (DEPTH_LIMIT - 1)
    assert (mean, variance) == (2.0, 9.0)


@pytest.mark.parametrize("release_order", [list, lambda levels: levels[::-1]])
def test_deep_mixtures_release_on_a_small_stack(release_order):
    # Every level kept alive, then released from the top or from the bottom: each level
    # shares the ones below it, and whichever release comes last must not recurse.
    def work():
        levels = [N.dirac(1)]
        for _ in range(DEPTH_LIMIT - 1):
            levels.append(N.mixture([1, 1], [levels[-1], N.dirac(0)]))
        ordered = release_order(levels)
        del levels
        while ordered:
            ordered.pop(0)
        return True

    assert on_small_stack(work)


def test_moments_of_a_mixture_reusing_itself_visit_each_model_once():
    # 60 levels of m = mixture([m, m]) hold 2^60 paths over 61 distinct models.
    m = N.gaussian(1.0, 2.0)
    for _ in range(60):
        m = N.mixture([1, 3], [m, m])
    assert m.mean() == 1.0
    assert m.variance() == pytest.approx(4.0)
