"""NoiseInteraction and LiftingRegistry: noisy realisations of a trace."""
import numpy as np
import pytest

from _tolvar import EvaluationError, LiftingRegistry, NoiseInteraction, NoiseModel as N, Trace


def trace():
    return Trace([0, 1, 2], {"a": [1, 2, 3], "b": [-1, 0.5, 4]})


def registry(entries, interaction=NoiseInteraction.Additive):
    lifting = LiftingRegistry()
    for name, model in entries.items():
        lifting.register(name, model, interaction)
    return lifting


def signals(t):
    return {name: list(t[name]) for name in t.variables}


def test_interaction_members():
    assert (int(NoiseInteraction.Additive), int(NoiseInteraction.Multiplicative)) == (0, 1)
    assert repr(NoiseInteraction.Multiplicative) == "NoiseInteraction.Multiplicative"
    assert NoiseInteraction.Additive == 0 and NoiseInteraction.Multiplicative != 0
    assert NoiseInteraction.Multiplicative == 1
    with pytest.raises(TypeError):
        NoiseInteraction.Additive < NoiseInteraction.Multiplicative
    with pytest.raises(TypeError, match="cannot create"):
        NoiseInteraction()


def test_registry_names_and_repr():
    lifting = LiftingRegistry()
    assert repr(lifting) == "LiftingRegistry(variables=[])"
    assert lifting.is_empty and lifting.variables == []
    lifting.register("a", N.gaussian(0, 1))
    lifting.register("B", N.dirac(1), NoiseInteraction.Multiplicative)
    lifting.register('q"\\\t', N.dirac(0))
    lifting.register("a", N.dirac(5), interaction=NoiseInteraction.Multiplicative)
    assert lifting.variables == ["B", "a", 'q"\\\t']
    assert not lifting.is_empty
    assert repr(lifting) == r'LiftingRegistry(variables=["B", "a", "q\"\\\t"])'
    # The second registration of "a" replaced the first: 5 times each reading.
    assert list(lifting.lift(trace())["a"]) == [5, 10, 15]


@pytest.mark.parametrize("lifting", [
    LiftingRegistry(),
    registry({"a": N.dirac(0), "b": N.dirac(0)}),
    registry({"a": N.dirac(1), "b": N.dirac(1)}, NoiseInteraction.Multiplicative),
], ids=["empty", "dirac-0-added", "dirac-1-multiplied"])
def test_identity_lifts_copy_the_trace(lifting):
    original = trace()
    lifted = lifting.lift(original, seed=3)
    assert lifted is not original
    assert list(lifted.times) == [0, 1, 2]
    assert signals(lifted) == signals(original)


def test_seeds_decide_the_draws():
    lifting = registry({"a": N.gaussian(0, 1)})
    first, again, other = (signals(lifting.lift(trace(), seed)) for seed in (42, 42, 43))
    assert first == again
    assert first["a"] != other["a"]
    assert first["b"] == [-1, 0.5, 4]
    assert signals(lifting.lift(trace())) == first  # seed 42 by default


def test_absent_names_draw_nothing():
    plain = registry({"b": N.gaussian(0, 1)})
    with_absent = registry({"a0": N.gaussian(0, 1), "b": N.gaussian(0, 1), "zz": N.uniform(0, 1)})
    t = Trace([0, 1, 2], {"b": [-1, 0.5, 4]})
    assert signals(with_absent.lift(t, 9)) == signals(plain.lift(t, 9))


def test_lifted_column_follows_the_model():
    n = 200_000
    t = Trace(np.arange(n, dtype=float), {"x": np.full(n, 2.0)})
    additive = registry({"x": N.gaussian(1, 0.5)}).lift(t)["x"]
    assert additive.mean() == pytest.approx(3, abs=0.01)
    assert additive.std() == pytest.approx(0.5, rel=0.01)
    scaled = registry({"x": N.uniform(0.5, 1.5)}, NoiseInteraction.Multiplicative).lift(t)["x"]
    assert scaled.min() >= 1 and scaled.max() <= 3
    assert scaled.mean() == pytest.approx(2, abs=0.01)


def test_lift_errors():
    overflow = registry({"x": N.uniform(10, 20)}, NoiseInteraction.Multiplicative)
    with pytest.raises(EvaluationError, match=r"^a trace value was not finite: inf$"):
        overflow.lift(Trace([0, 1], {"x": [1, 1e308]}))
    with pytest.raises(OverflowError):
        overflow.lift(trace(), seed=-1)
    with pytest.raises(TypeError, match=r"^argument 'trace': 'list' object cannot be cast as "
                                        r"'Trace'$"):
        overflow.lift([1, 2])
    with pytest.raises(TypeError, match=r"^argument 'model': "):
        LiftingRegistry().register("x", 1.0)
    with pytest.raises(TypeError, match=r"^argument 'interaction': "):
        LiftingRegistry().register("x", N.dirac(0), 0)
