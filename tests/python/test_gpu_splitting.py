"""GpuSplittingEstimate and Formula.check_rare_event_gpu: fixed-effort multilevel splitting of a
SimModel on a WebGPU device. The checks before the device run everywhere; the runs themselves
need an adapter (Mesa's software device on machines without a GPU)."""
import pytest

import _tolvar
from _tolvar import (EvaluationError, Expr, Formula, GpuSplittingEstimate, NoiseModel,
                     RareEventConfig, SemanticError, SimExpr as E, SimModel, gpu)

needs_gpu = pytest.mark.skipif(not gpu.is_available(), reason="no GPU adapter")


def walk(sigma=0.3, horizon=20, noise=None):
    return SimModel(["x"], 1, horizon, [E.constant(0)], [E.prev(0) + sigma * E.noise(0)],
                    [noise or NoiseModel.gaussian(0, 1)])


def test_class_and_method():
    assert GpuSplittingEstimate.__doc__ == (
        "A fixed-effort multilevel-splitting estimate produced on the GPU.")
    with pytest.raises(TypeError) as info:
        GpuSplittingEstimate()
    assert str(info.value) == "cannot create 'builtins.GpuSplittingEstimate' instances"
    assert Formula.check_rare_event_gpu.__text_signature__ == "($self, model, config=None)"
    assert Formula.check_rare_event_gpu.__doc__ == (
        "Estimate a rare violation probability on the GPU by multilevel splitting.")
    assert _tolvar.__all__[-2:] == ["GpuSplittingEstimate", "gpu"]


TRANSPILE = "could not transpile to a GPU shader: "


@pytest.mark.parametrize("formula, model, particles, error, message", [
    ("always[0, 5](x < 8)", walk(), 8, SemanticError,
     "statistical checking needs a formula wrapped in the probabilistic operator `P`"),
    ("P >= 0.9 (eventually[0, 5](x > 0))", walk(), 8, EvaluationError,
     TRANSPILE + "the GPU splitter needs an always-shaped inner formula; run check_rare_event on "
     "the CPU"),
    ("P >= 0.9 (always[2, 5](x < 8))", walk(), 8, EvaluationError,
     TRANSPILE + "the GPU splitter needs an always window starting at 0, got lower bound 2; run "
     "check_rare_event on the CPU"),
    ("P >= 0.9 (always[0, 5](eventually[0, 1](x > 0)))", walk(), 8, EvaluationError,
     TRANSPILE + "the GPU splitter needs an atemporal inner predicate; run check_rare_event on "
     "the CPU"),
    ("P >= 0.9 (always[0, 5](x < 8))", walk(noise=NoiseModel.bootstrap([1.0, 2.0])), 15,
     EvaluationError,
     "invalid gpu splitting configuration: at least 16 particles are required, got 15"),
    ("P >= 0.9 (always[0, 5](x < 8))", walk(noise=NoiseModel.bootstrap([1.0, 2.0])), 16,
     EvaluationError,
     "GPU run failed: the bootstrap noise family has no GPU sampler; this runs on the CPU"),
    ("P >= 0.9 (always[0, 5](x < 8))",
     walk(noise=NoiseModel.mixture([0.5, 0.5], [NoiseModel.gaussian(0, 1)] * 2)), 16,
     EvaluationError,
     "GPU run failed: the mixture noise family has no GPU sampler; this runs on the CPU"),
    ("P >= 0.9 (always[0, 5](y < 8))", walk(), 16, SemanticError,
     "no value available for variable `y`; add a signal named `y` to the trace, or include it in "
     "the streaming update"),
])
def test_errors_in_order_before_any_device(formula, model, particles, error, message):
    with pytest.raises(error) as info:
        Formula.parse(formula).check_rare_event_gpu(model, RareEventConfig(particles))
    assert str(info.value) == message


INF = float("inf")


@pytest.mark.parametrize("where, value, name", [
    ("init", INF, "inf"), ("init", -INF, "inf"), ("init", float("nan"), "NaN"),
    ("advance", INF, "inf"), ("advance", -INF, "inf"), ("advance", float("nan"), "NaN"),
    ("predicate", INF, "inf"), ("predicate", -INF, "inf"), ("predicate", float("nan"), "NaN"),
])
def test_non_finite_constants_fail_the_shaders_parse_stage(where, value, name):
    init = [E.constant(value if where == "init" else 0)]
    advance = [E.prev(0) + (E.constant(value) if where == "advance" else E.noise(0))]
    model = SimModel(["x"], 1, 5, init, advance, [NoiseModel.gaussian(0, 1)])
    bound = Expr.constant(value if where == "predicate" else 8)
    formula = (Expr.var("x") < bound).always().probability(0.9)
    with pytest.raises(EvaluationError) as info:
        formula.check_rare_event_gpu(model, RareEventConfig(16))
    assert str(info.value).startswith(
        TRANSPILE + f"generated shader did not parse: no definition in scope for `{name}` at line ")


def wide_walk(width):
    return SimModel([f"x{i}" for i in range(width)], 1, 16, [E.constant(0)] * width,
                    [E.prev(i) + 0.25 * E.noise(i) for i in range(width)],
                    [NoiseModel.gaussian(0, 1)] * width)


def test_models_past_the_private_memory_bound_are_refused_before_any_device():
    formula = Formula.parse("P >= 0.9 (always (x0 < 3))")
    with pytest.raises(EvaluationError) as info:
        formula.check_rare_event_gpu(wide_walk(65), RareEventConfig(256))
    assert str(info.value) == (
        TRANSPILE + "the splitting kernels would keep 325 floats per particle in private memory, "
        "past the limit of 320; use fewer model variables or fewer noise draws in `init` and "
        "`advance`")


@needs_gpu
def test_the_widest_model_within_the_bound_runs():
    estimate = Formula.parse("P >= 0.9 (always (x0 < 3))").check_rare_event_gpu(
        wide_walk(64), RareEventConfig(64, seed=3))
    assert 0 < estimate.violation_probability < 0.05 and estimate.particles == 64


@pytest.mark.parametrize("call, message", [
    (lambda f, m: f.check_rare_event_gpu(m, 5),
     "argument 'config': 'int' object cannot be cast as 'RareEventConfig'"),
    (lambda f, m: f.check_rare_event_gpu(m.to_stochastic_system()),
     "argument 'model': 'StochasticSystem' object cannot be cast as 'SimModel'"),
    (lambda f, m: f.check_rare_event_gpu(),
     "Formula.check_rare_event_gpu() missing 1 required positional argument: 'model'"),
])
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call(Formula.parse("P >= 0.9 (always x < 1)"), walk())
    assert str(info.value) == message


@needs_gpu
def test_estimate_repeats_for_a_seed_and_reads_the_models_slots():
    # The model's variables are not in name order: the predicate reads y by name.
    model = SimModel(["y", "a"], 1, 20, [E.constant(0), E.constant(5)],
                     [E.prev(0) + 0.3 * E.noise(0), E.prev(1)], [NoiseModel.gaussian(0, 1)])
    formula = Formula.parse("P >= 0.9 (always[0, 20](y < a - 2))")
    first = formula.check_rare_event_gpu(model, RareEventConfig(256, seed=7))
    again = formula.check_rare_event_gpu(model, config=RareEventConfig(256, seed=7))
    assert (first.violation_probability, first.levels) == (again.violation_probability,
                                                           again.levels)
    assert first.particles == 256 and 0 < first.levels <= 64
    assert 0 < first.violation_probability < 0.2
    assert repr(first) == (f"GpuSplittingEstimate(violation_probability="
                           f"{first.violation_probability!r}, particles=256, "
                           f"levels={first.levels})")
    with pytest.raises(AttributeError):
        first.levels = 1


@needs_gpu
def test_default_settings_and_a_margin_already_reached():
    formula = Formula.parse("P >= 0.9 (always (x < 100))")
    settled = formula.check_rare_event_gpu(walk(), RareEventConfig(64, margin=-200))
    assert (settled.violation_probability, settled.levels) == (1, 0)
    default = formula.check_rare_event_gpu(walk(), None)
    assert default.particles == 4096
    assert default.violation_probability < 1e-12
