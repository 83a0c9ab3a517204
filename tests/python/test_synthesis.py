"""The synthesis classes: enumerations, settings, results, input boxes and models."""
import math

import numpy as np
import pytest

import _tolvar
from _tolvar import (Backend, Bounds, CmaConfig, EvaluationError, SmoothConfig, SoftKind,
                     SynthesisResult, SystemModel, Witness)

INF = math.inf
NAN = math.nan


def test_registered_in_order_before_the_submodule():
    names = _tolvar.__all__
    start = names.index("SoftKind")
    assert names[start:start + 13] == [
        "SoftKind", "SmoothConfig", "Backend", "Bounds", "SystemModel", "SynthesisResult",
        "SafetyFilter", "ChanceConstraint", "ChanceReport", "Witness", "CmaConfig", "Controller",
        "synthesis",
    ]
    assert names.index("FormulaBank") < start


@pytest.mark.parametrize("member, value, text", [
    (SoftKind.LogSumExp, 0, "SoftKind.LogSumExp"),
    (SoftKind.ArithmeticGeometricMean, 1, "SoftKind.ArithmeticGeometricMean"),
    (Backend.Auto, 0, "Backend.Auto"),
    (Backend.Gradient, 1, "Backend.Gradient"),
    (Backend.CmaEs, 2, "Backend.CmaEs"),
    (Backend.Milp, 3, "Backend.Milp"),
])
def test_enum_members(member, value, text):
    assert int(member) == value and member == value
    assert repr(member) == text
    assert member == member and not (member != member)


def test_enums_do_not_order_hash_or_construct():
    with pytest.raises(TypeError):
        Backend.Auto < Backend.Milp
    with pytest.raises(TypeError):
        {SoftKind.LogSumExp}
    with pytest.raises(TypeError):
        Backend(0)
    assert Backend.Auto != SoftKind.LogSumExp


@pytest.mark.parametrize("config, text", [
    (SmoothConfig(), "SmoothConfig(temperature=10, kind=SoftKind.LogSumExp)"),
    (SmoothConfig(0.5, SoftKind.ArithmeticGeometricMean),
     "SmoothConfig(temperature=0.5, kind=SoftKind.ArithmeticGeometricMean)"),
    (SmoothConfig(kind=SoftKind.LogSumExp, temperature=1e-7),
     "SmoothConfig(temperature=0.0000001, kind=SoftKind.LogSumExp)"),
    # Any value is stored; the operation that uses it checks it.
    (SmoothConfig(-1.0), "SmoothConfig(temperature=-1, kind=SoftKind.LogSumExp)"),
    (SmoothConfig(NAN), "SmoothConfig(temperature=NaN, kind=SoftKind.LogSumExp)"),
])
def test_smooth_config_repr(config, text):
    assert repr(config) == text


def test_smooth_config_fields():
    config = SmoothConfig()
    assert config.temperature == 10.0 and config.kind == SoftKind.LogSumExp
    assert config.kind is not config.kind
    config.temperature = 3
    config.kind = SoftKind.ArithmeticGeometricMean
    assert (config.temperature, int(config.kind)) == (3.0, 1)
    with pytest.raises(TypeError, match="^argument 'temperature': "):
        config.temperature = "hot"
    with pytest.raises(TypeError, match="^argument 'kind': 'Backend' object cannot be cast as "
                                        "'SoftKind'$"):
        config.kind = Backend.Auto
    for name in ("temperature", "kind"):
        with pytest.raises(AttributeError, match="can't delete attribute"):
            delattr(config, name)
    with pytest.raises(TypeError, match="^argument 'kind': "):
        SmoothConfig(1.0, Backend.Gradient)


def test_cma_config():
    config = CmaConfig()
    assert (config.population, config.max_generations, config.initial_step, config.tol_step,
            config.seed) == (0, 300, 0.3, 1e-11, 42)
    config = CmaConfig(8, 10, 0.5, 0.0, seed=7)
    assert (config.population, config.max_generations, config.initial_step, config.tol_step,
            config.seed) == (8, 10, 0.5, 0.0, 7)
    config.seed = 2**64 - 1
    assert config.seed == 2**64 - 1
    with pytest.raises(OverflowError):
        CmaConfig(population=-1)
    with pytest.raises(OverflowError):
        config.seed = -1
    with pytest.raises(TypeError, match="^argument 'initial_step': "):
        CmaConfig(initial_step="big")
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del config.population
    assert repr(config).startswith("<builtins.CmaConfig object at ")


def test_docstrings_and_signatures():
    assert SmoothConfig.__doc__ == "Smooth-robustness settings."
    assert SmoothConfig.__text_signature__ == "(temperature=10.0, kind=...)"
    assert CmaConfig.__text_signature__ == (
        "(population=0, max_generations=300, initial_step=0.3, tol_step=1e-11, seed=42)")
    assert CmaConfig.__doc__ == "CMA-ES settings used by the falsifier and the black-box backend."
    assert SoftKind.__doc__ == "The soft minimum and maximum kind used by the smooth interpreter."
    assert Backend.__doc__ == "The optimization backend the synthesizer uses."
    assert Bounds.__doc__ == "Per-coordinate input bounds for synthesis."
    assert Bounds.__text_signature__ == "(lower, upper)"
    assert SystemModel.__doc__ == "A dynamical system the synthesizer drives."
    assert SynthesisResult.__doc__ == "The synthesized input and its robustness."
    assert Witness.__doc__ == "A witnessing trajectory."
    assert SystemModel.linear.__doc__ == (
        "A linear time-invariant model x_{t+1} = A x_t + B u_t over `horizon` steps.")
    assert SystemModel.linear.__text_signature__ == "(a, b, x0, variables, dt, horizon)"
    assert Bounds.unbounded.__doc__ == "Open bounds over `dimension` coordinates."
    assert Bounds.clamp.__doc__ == "Project a point into the box, returning the clamped copy."


@pytest.mark.parametrize("cls", [SystemModel, SynthesisResult, Witness, SoftKind, Backend])
def test_classes_without_constructor(cls):
    with pytest.raises(TypeError, match=f"^cannot create 'builtins.{cls.__name__}' instances$"):
        cls()


def test_bounds():
    box = Bounds([0, 0], [1, 1])
    assert box.lower == [0.0, 0.0] and box.upper == [1.0, 1.0] and box.dimension == 2
    assert box.clamp([NAN, 5, 7]) == [0.0, 1.0, 7.0]
    assert box.clamp(np.array([-1.0])) == [0.0]
    assert box.clamp([]) == []
    # Each read is a fresh list.
    box.lower.append(3)
    assert box.lower == [0.0, 0.0]
    assert Bounds([INF], [INF]).dimension == 1
    assert Bounds.unbounded(0).dimension == 0
    assert Bounds.unbounded(3).lower == [-INF] * 3 and Bounds.unbounded(3).upper == [INF] * 3
    assert repr(box).startswith("<builtins.Bounds object at ")
    with pytest.raises(AttributeError):
        box.lower = [2.0]


@pytest.mark.parametrize("lower, upper, message", [
    ([0, 1], [1], "lower and upper bounds must have the same length"),
    ([0, 2], [NAN, 1],
     "bound at coordinate 0 is NaN (lower 0, upper NaN); use a finite value or an infinity"),
    ([0, 2], [1, 1], "every lower bound must be at most its upper bound"),
])
def test_bounds_refused(lower, upper, message):
    with pytest.raises(EvaluationError) as info:
        Bounds(lower, upper)
    assert str(info.value) == "invalid synthesis configuration: " + message


def test_bounds_argument_errors():
    with pytest.raises(TypeError, match="^argument 'lower': "):
        Bounds("01", [1, 1])
    with pytest.raises(TypeError, match="^argument 'point': "):
        Bounds([0], [1]).clamp(None)
    with pytest.raises(OverflowError):
        Bounds.unbounded(-1)


def integrator(horizon=3):
    return SystemModel.linear([[1, 1], [0, 1]], [[0], [1]], [0, 0], ["p", "v"], 0.5, horizon)


def test_system_model():
    assert integrator().input_dimension == 3
    assert SystemModel.linear([[1]], [[]], [0], ["x"], 0.1, 5).input_dimension == 0
    assert SystemModel.linear([[1]], [[1, 2]], [0], ["x"], 5e-324, 4).input_dimension == 8
    with pytest.raises(AttributeError):
        integrator().input_dimension = 4


@pytest.mark.parametrize("args, message", [
    (([[1]], [[1]], [], ["x"], 0.1, 5), "the initial state must have at least one component"),
    (([], [], [], [], 0.0, 0), "the initial state must have at least one component"),
    (([[1, 0], [0]], [[0], [0]], [0, 0], ["x", "y"], 0.1, 5),
     "A must be 2x2 to match the 2-component state, but row 1 has 1 entries"),
    (([[1, 0, 0], [0, 1, 0]], [[0], [0]], [0, 0], ["x", "y"], 0.1, 5),
     "A must be 2x2 to match the 2-component state, but it is 2x3"),
    (([[1]], [[1], [1]], [0], ["x"], 0.1, 5),
     "B must have 1 rows, one per state, each the same width, but it has 2 rows"),
    (([[1, 0], [0, 1]], [[0], [0, 1]], [0, 0], ["x", "y"], 0.1, 5),
     "B must have 2 rows, one per state, each the same width, but row 1 has 2 entries and row 0 "
     "has 1"),
    (([[1]], [[1]], [0], ["x", "y"], 0.1, 5),
     "there must be one variable name per state component: 1 expected, 2 given"),
    (([[1]], [[1]], [0], ["x"], -0.0, 5), "dt must be finite and positive"),
    (([[1]], [[1]], [0], ["x"], INF, 0), "dt must be finite and positive"),
    (([[1]], [[1]], [0], ["x"], 0.1, 0), "horizon must be positive"),
])
def test_system_model_refused(args, message):
    with pytest.raises(EvaluationError) as info:
        SystemModel.linear(*args)
    assert str(info.value) == "invalid synthesis configuration: " + message


def test_system_model_argument_errors():
    with pytest.raises(TypeError, match="^argument 'variables': "):
        SystemModel.linear([[1]], [[1]], [0], "x", 0.1, 5)
    with pytest.raises(TypeError, match="^argument 'variables': 'int' object cannot be cast as "
                                        "'str'$"):
        SystemModel.linear([[1]], [[1]], [0], [1], 0.1, 5)
    with pytest.raises(TypeError, match="^argument 'x0': "):
        SystemModel.linear([[1]], [[1]], "0", ["x"], 0.1, 5)
    with pytest.raises(TypeError, match="^argument 'a': "):
        SystemModel.linear(1, [[1]], [0], ["x"], 0.1, 5)
    with pytest.raises(OverflowError):
        SystemModel.linear([[1]], [[1]], [0], ["x"], 0.1, -1)
