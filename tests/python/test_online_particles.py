"""OnlineMonitor.with_lifting: a P formula followed over a cloud of noisy particles."""
import math

import pytest

from _tolvar import (
    EvaluationError,
    Formula,
    LiftingRegistry,
    NoiseInteraction,
    NoiseModel as N,
    OnlineMonitor,
    ParseError,
    SemanticError,
    SmcConfig,
    Trace,
)

PROBABILISTIC = "unsupported: probabilistic operators need the statistical monitor"
INF = math.inf


def registry(**models):
    lifting = LiftingRegistry()
    for name, model in models.items():
        lifting.register(name, model)
    return lifting


def test_with_lifting_is_a_static_constructor():
    assert OnlineMonitor.with_lifting.__doc__ == (
        "A streaming monitor for a P~p(phi) formula lifted through the registry.")
    m = OnlineMonitor.with_lifting("P>=0.5(x > y)", LiftingRegistry(), SmcConfig(3))
    assert type(m) is OnlineMonitor
    assert repr(m) == "OnlineMonitor(variables=2)"
    assert m.symbol_index("y") == 1


def test_a_small_spread_decides_every_particle():
    m = OnlineMonitor.with_lifting(Formula.parse("P>=0.9(x > 0)"),
                                   registry(x=N.gaussian(0, 0.01)), SmcConfig(200))
    assert m.last_probability() is None
    holds = m.update(0.0, {"x": 5.0})
    assert (holds.value, holds.resolved) == (INF, True)
    assert m.last_probability() == 1.0
    assert m.update_packed(1.0, [-5.0]).value == -INF
    assert m.last_probability() == 0.0
    m.reset()
    assert m.last_probability() is None
    assert [v.value for v in m.run(Trace([0.0], {"x": [5.0]}))] == [INF]
    assert m.last_probability() == 1.0


def test_default_settings_are_ten_thousand_particles_from_seed_42():
    lifting = registry(x=N.gaussian(0, 1))
    default = OnlineMonitor.with_lifting("P>=0.5(x > 0)", lifting)
    explicit = OnlineMonitor.with_lifting("P>=0.5(x > 0)", lifting, SmcConfig(10000, 0.95, 42))
    for m in (default, explicit):
        m.update(0.0, {"x": 0.1})
    assert default.last_probability() == explicit.last_probability()


def stream(m, samples):
    out = []
    for t, x in samples:
        v = m.update(t, {"x": x})
        out.append((v.lower, v.upper, v.resolved, m.last_probability()))
    return out


SAMPLES = [(0.0, -0.5), (0.5, -0.2), (1.0, 0.1), (2.5, -0.3), (3.0, 0.4), (4.0, -1.0)]
EVENTUALLY = "P>=0.5(eventually[0, 2](x > 0))"


def test_monitors_built_alike_agree_and_seeds_decide():
    lifting = registry(x=N.gaussian(0, 0.5))
    a, b, c = (OnlineMonitor.with_lifting(EVENTUALLY, lifting, SmcConfig(300, seed=s))
               for s in (5, 5, 500))
    first = stream(a, SAMPLES)
    assert first == stream(b, SAMPLES)
    assert first != stream(c, SAMPLES)
    # The window is open at first: pending particles leave the verdict open or decided.
    assert first[0][:3] == (-INF, INF, False)
    # A reset keeps the random streams going, so a replay draws other noise.
    a.reset()
    assert [s[3] for s in stream(a, SAMPLES)] != [s[3] for s in first]


def test_the_fraction_agrees_with_the_fixed_sample_check():
    # One sample, an atemporal body: each particle is one lifted realisation of the sample.
    lifting = registry(x=N.gaussian(0, 1), y=N.uniform(0, 1))
    lifting.register("z", N.dirac(2), NoiseInteraction.Multiplicative)
    text, n = "P>=0.5(x + z > y)", 4000
    values = {"x": 0.3, "y": 0.5, "z": 0.1}
    m = OnlineMonitor.with_lifting(text, lifting, SmcConfig(n, seed=11))
    m.update(0.0, values)
    streamed = m.last_probability()
    trace = Trace([0.0], {k: [v] for k, v in values.items()})
    checked = Formula.parse(text).check(trace, lifting, SmcConfig(n, seed=1234)).probability
    # Both estimate P(G > U) for G standard normal, U uniform on [0, 1] (about 0.32), from
    # independent draws: four standard deviations of their difference at worst.
    assert abs(streamed - checked) <= 4 * math.sqrt(2 * 0.25 / n)
    assert 0.25 < streamed < 0.4


def test_the_registry_is_copied_when_built():
    lifting = registry(x=N.dirac(0))
    m = OnlineMonitor.with_lifting("P>=1(x > 0)", lifting, SmcConfig(4))
    lifting.register("x", N.dirac(-10))
    assert m.update(0.0, {"x": 1.0}).value == INF


def test_without_p_the_monitor_is_ordinary():
    m = OnlineMonitor.with_lifting("x > 1", registry(x=N.dirac(100)), SmcConfig(1, 0.5))
    assert m.update(0.0, {"x": 3.0}).value == 2.0
    assert m.last_probability() is None


def test_a_plain_online_monitor_refuses_p():
    with pytest.raises(SemanticError, match=f"^{PROBABILISTIC}$"):
        OnlineMonitor("P>=0.9(x > 0)")


@pytest.mark.parametrize(
    "args, error, message",
    [
        ((5, "registry", 5), TypeError,
         "^argument 'lifting': 'str' object cannot be cast as 'LiftingRegistry'$"),
        ((5, LiftingRegistry(), 5), TypeError,
         "^argument 'config': 'int' object cannot be cast as 'SmcConfig'$"),
        ((5, LiftingRegistry()), TypeError, "^expected a Formula or its string$"),
        (("P>=", LiftingRegistry()), ParseError, None),
        (("P>=0.5(x > 0)", LiftingRegistry(), SmcConfig(0)), EvaluationError,
         "^invalid statistical model checking configuration: samples must be at least 1; a "
         "verdict from zero draws has no evidence behind it$"),
        (("P>=0.5(x > 0)", LiftingRegistry(), SmcConfig(1, 1.0)), EvaluationError,
         "^invalid statistical model checking configuration: confidence 1 must lie between 0 "
         "and 1, exclusive; for a 95% interval use 0.95$"),
        (("P>=0.5(P>=0.5(x > 0))", LiftingRegistry(), SmcConfig(2)), SemanticError,
         f"^{PROBABILISTIC}$"),
        (("P>=0.5(x > 0)", LiftingRegistry(), SmcConfig(2**62)), MemoryError, None),
    ],
)
def test_with_lifting_failures(args, error, message):
    with pytest.raises(error, match=message):
        OnlineMonitor.with_lifting(*args)
