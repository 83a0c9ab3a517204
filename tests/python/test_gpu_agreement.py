"""Formula.check of 100000 samples or more on the device gives the processor's answer within
sampling error, raises the processor's error, or declines and gives the processor's own count.
The distribution check never goes to the device: at the same n and seed its count is the
processor's, which a declined check reproduces exactly and a device run almost never does."""
import math
import os

import numpy as np
import pytest

from _tolvar import (EvaluationError, Formula, LiftingRegistry, NoiseInteraction, NoiseModel as N,
                     SmcConfig, Trace, gpu)

pytestmark = [
    pytest.mark.skipif(not gpu.is_available(), reason="no GPU adapter"),
    pytest.mark.skipif("TOLVAR_SANITIZED" in os.environ,
                       reason="device runs are tested in the plain build"),
]

SAMPLES = 100_000
CONFIG = SmcConfig(SAMPLES, seed=42)
TIMES = np.arange(16) * 0.5
DIVISION = "division by zero while evaluating `{}`"

# formula; noise per variable (a model, or a model and its interaction); trace values at one
# time point (x and y are 0 unless given); route: "device" (the device counts), "declines" (the
# processor counts), None (either: p is 0 or 1, or a sample may fall within the device's rounding
# of a literal, which leaves a small count unresolved), or the processor's error.
ATEMPORAL = [
    # the rows of the report
    ("x > 3.2", {"x": N.truncated_normal(0, 1, 3, 4)}, {}, "device"),
    ("x > 6.2", {"x": N.truncated_normal(0, 1, 6, 7)}, {}, "device"),
    ("x >= 40", {"x": N.poisson(40)}, {}, "device"),
    ("ln(x) < -50", {"x": N.uniform(-1, 1)}, {}, None),
    ("sqrt(x) >= 0", {"x": N.uniform(-1, 1)}, {}, "device"),
    ("x / (y - 1) > 0", {"x": N.uniform(-1, 1)}, {"y": 1}, DIVISION.format("x / (y - 1)")),
    ("x > 0.1 + 1e-9", {"x": N.uniform(0.1, 0.1 + 2e-9)}, {}, "declines"),
    ("x > 1000000.5", {"x": N.gaussian(1000000.5, 0.001)}, {}, "declines"),
    # every family the device samples
    ("x > 0.5", {"x": N.gaussian(0, 1)}, {}, "device"),
    ("x * 1000000 > 500000", {"x": N.uniform(0, 1)}, {}, "device"),
    ("x > 1.5", {"x": N.log_normal(0, 1)}, {}, "device"),
    ("x > 1", {"x": N.exponential(1)}, {}, "device"),
    ("x > 2", {"x": N.gamma(2, 1)}, {}, "device"),
    ("x > 0.4", {"x": N.beta(2, 3)}, {}, "device"),
    ("x > 1", {"x": N.weibull(1.5, 1)}, {}, "device"),
    ("x > 1", {"x": N.rayleigh(1)}, {}, "device"),
    ("x > 1", {"x": N.gumbel(0, 1)}, {}, "device"),
    ("x > 1", {"x": N.cauchy(0, 1)}, {}, "device"),
    ("x > 1", {"x": N.student_t(3, 0, 1)}, {}, "device"),
    ("x > 0.3", {"x": N.truncated_normal(0, 1, -1, 1.5)}, {}, "device"),
    ("x > 20.5", {"x": N.truncated_normal(0, 1, 20, 21)}, {}, "declines"),
    ("x >= 3", {"x": N.poisson(3)}, {}, "device"),
    ("x >= 5", {"x": N.binomial(10, 0.5)}, {}, "device"),
    ("x >= 10", {"x": N.binomial(10, 0.999)}, {}, "device"),
    ("x + y > 0.5", {"x": N.dirac(0.5), "y": N.gaussian(0, 1)}, {}, "device"),
    ("x * y > 2.1", {"x": (N.uniform(0.9, 1.2), NoiseInteraction.Multiplicative)},
     {"x": 1, "y": 2}, "device"),
    # every function, NaN where the processor's would be
    ("abs(x) > 1", {"x": N.gaussian(0, 1)}, {}, "device"),
    ("exp(x) > 2", {"x": N.gaussian(0, 1)}, {}, "device"),
    ("log(x) > 0.2", {"x": N.gaussian(1, 2)}, {}, "device"),
    ("sin(x) > 0.5", {"x": N.gaussian(1, 2)}, {}, "device"),
    ("cos(x) > 0.5", {"x": N.gaussian(1, 2)}, {}, "device"),
    ("tan(x) > 1", {"x": N.gaussian(1, 2)}, {}, "device"),
    ("floor(x) >= 1 and ceil(x) <= 2", {"x": N.gaussian(0.5, 1)}, {}, "device"),
    ("min(ln(x), 1) > 0", {"x": N.gaussian(0.5, 1)}, {}, "device"),
    ("max(sqrt(x), -1) > 0.5 or x < -1.5", {"x": N.gaussian(0.5, 1)}, {}, "device"),
    ("x ^ 0.5 > 0.5", {"x": N.gaussian(0.5, 1)}, {}, "device"),
    ("x ^ 2 >= 1600", {"x": N.poisson(40)}, {}, "device"),
    ("x % 2 == 0", {"x": N.poisson(7)}, {}, "device"),
    ("x % 1.5 > 0.7", {"x": N.gaussian(0, 3)}, {}, "device"),
    ("x / y > 1 implies not (x > 2)", {"x": N.gaussian(1, 1), "y": N.uniform(0.5, 2)}, {},
     "device"),
    # a truncated normal far wider than its interval is uniform on it; beta shapes so small that
    # the device's gamma draws underflow decline
    ("x > 0.5", {"x": N.truncated_normal(0, 1e12, -1, 1)}, {}, "device"),
    ("x > 5.5", {"x": N.truncated_normal(0, 1e12, 5, 6)}, {}, "device"),
    ("x > 3.5", {"x": N.truncated_normal(3, 1e8, 2, 4)}, {}, "device"),
    ("x > 0.2 and x < 0.3", {"x": N.truncated_normal(-2, 1e9, 0, 1)}, {}, "device"),
    ("x > 0.9", {"x": N.truncated_normal(0, 1e6, -1, 1)}, {}, "device"),
    ("x > 0.999", {"x": N.truncated_normal(0, 1e5, -1, 1)}, {}, None),
    ("x > 0.5", {"x": N.truncated_normal(0, 1e3, -1, 1)}, {}, "declines"),
    ("x > 0.4 and x < 0.6", {"x": N.beta(1e-3, 1e-3)}, {}, "declines"),
    ("x < 0.01", {"x": N.beta(1e-4, 1e-4)}, {}, "declines"),
    # a divisor that is zero for some samples only
    ("x / y > 0", {"x": N.gaussian(0, 1), "y": N.poisson(1)}, {}, DIVISION.format("x / y")),
    ("x % y > 0", {"x": N.gaussian(0, 1), "y": N.binomial(1, 0.5)}, {}, DIVISION.format("x % y")),
]

# over a trace of x plus the noise
SINE = Trace(TIMES, {"x": np.sin(TIMES)})
ZEROS = Trace([0.0, 1.0, 2.0, 3.0], {"x": [0.0] * 4})
TEMPORAL = [
    ("always[0, 2](x > 0.6)", N.gaussian(0, 0.3), SINE, "device"),
    ("eventually[0, 1](x > 1.2)", N.gaussian(0, 0.5), SINE, "device"),
    ("historically[0, 1](x > 0.5) or once[0.5, 1.5](x > 0.8)", N.gaussian(0, 0.5), SINE,
     "device"),
    ("x > 0.5 until[0, 3] x > 1.5", N.truncated_normal(0, 1, -1, 1.5), SINE, "device"),
    ("x > 0.5 since[0, 3] x > 1.5", N.gaussian(0, 1), SINE, "device"),
    ("next (x > 1)", N.gaussian(0, 1), SINE, "device"),
    ("always[0, 2](sqrt(x) > 0.3)", N.gaussian(0.5, 1), SINE, "device"),
    ("sqrt(x) > 0.3 until[0.5, 2] ln(x) > 0", N.gaussian(0.5, 1), SINE, "device"),
    ("always[0, 2](x > -0.9)", N.truncated_normal(0, 1e12, -1, 1), ZEROS, "device"),
]


def compare(formula, trace, lifting, route):
    phi = Formula.parse(f"P >= 0.5 ({formula})")
    if route not in ("device", "declines", None):
        for check in (lambda: phi.check(trace, lifting, CONFIG),
                      lambda: phi.check_distribution(trace, lifting, CONFIG)):
            with pytest.raises(EvaluationError) as info:
                check()
            assert str(info.value) == route
        return
    processor = phi.check_distribution(trace, lifting, CONFIG)[0].satisfactions
    counted = phi.check(trace, lifting, CONFIG).satisfactions
    p = processor / SAMPLES
    # Two independent estimates: their difference has variance 2 n p (1 - p).
    assert abs(counted - processor) <= 5 * math.sqrt(2 * SAMPLES * max(p * (1 - p), 1 / SAMPLES))
    if route == "device":
        assert counted != processor
    elif route == "declines":
        assert counted == processor


@pytest.mark.parametrize("formula, noise, values, route", ATEMPORAL)
def test_one_time_point(formula, noise, values, route):
    lifting = LiftingRegistry()
    for name, model in noise.items():
        lifting.register(name, *(model if isinstance(model, tuple) else (model,)))
    trace = Trace([0.0], {"x": [values.get("x", 0.0)], "y": [values.get("y", 0.0)]})
    compare(formula, trace, lifting, route)


@pytest.mark.parametrize("formula, model, trace, route", TEMPORAL)
def test_temporal(formula, model, trace, route):
    lifting = LiftingRegistry()
    lifting.register("x", model)
    compare(formula, trace, lifting, route)


def test_a_window_that_32_bit_times_would_draw_otherwise_declines():
    # The processor's slack takes the sample at 1 into [0, 1 - 5e-10]; the bound's 32-bit
    # float may fall just below 1 and leave it out.
    lifting = LiftingRegistry()
    lifting.register("x", N.gaussian(0, 1))
    compare("eventually[0, 0.9999999995](x > 1)", Trace([0.0, 1.0], {"x": [0.0, 0.5]}), lifting,
            "declines")
