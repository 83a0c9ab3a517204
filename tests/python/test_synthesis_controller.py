"""Controller: the receding-horizon controller, its two planners, its warm start and its thread."""
import gc
import math
import sys

import numpy as np
import pytest

from _tolvar import Bounds, Controller, EvaluationError, Formula, SmoothConfig, SoftKind
from linear_systems import TWIN_SPEC, box, double_integrator, twin_states, twin_states_trace
from threads import run_in_thread

INF, NAN = math.inf, math.nan


BAND = Formula.parse("always[1, 8] (x <= 1 and x >= -1)")
# abs is not affine, so this band goes to the anytime planner.
ABS_BAND = Formula.parse("always[1, 8] (abs(x) <= 1)")


def test_documented_with_no_members_but_control():
    assert Controller.__doc__ == (
        "A receding-horizon controller that emits a control input within a deadline.")
    assert Controller.__text_signature__ == (
        "(model, spec, input_width, budget_ns, bounds=None, smooth=None)")
    assert Controller.control.__text_signature__ == "($self, state)"
    assert Controller.control.__doc__ == (
        "Emit the next control input for the measured `state`, within the deadline.")
    controller = Controller(double_integrator(4), BAND, 1, 0)
    assert repr(controller).startswith("<builtins.Controller object at ")
    assert not [name for name in dir(controller) if not name.startswith("__")
                and name != "control"]


def test_argument_errors():
    model = double_integrator(4)
    with pytest.raises(TypeError, match="^argument 'model': "):
        Controller(BAND, BAND, 1, 0)
    with pytest.raises(TypeError, match="^argument 'spec': 'str' object cannot be cast as "
                                        "'Formula'"):
        Controller(model, "x <= 1", 1, 0)
    with pytest.raises(TypeError, match="^argument 'input_width': "):
        Controller(model, BAND, "1", 0)
    with pytest.raises(TypeError, match="^argument 'budget_ns': "):
        Controller(model, BAND, 1, 0.5)
    with pytest.raises(TypeError, match="^argument 'bounds': "):
        Controller(model, BAND, 1, 0, bounds=[1])
    with pytest.raises(TypeError, match="^argument 'smooth': "):
        Controller(model, BAND, 1, 0, smooth=SoftKind.LogSumExp)
    with pytest.raises(TypeError, match="^argument 'state': "):
        Controller(model, BAND, 1, 0).control(["x", 1])


@pytest.mark.parametrize("temperature, shown", [(0.0, "0"), (-1.0, "-1"), (NAN, "NaN"),
                                                (INF, "inf")])
def test_smoothing_needs_a_finite_positive_temperature(temperature, shown):
    with pytest.raises(EvaluationError) as info:
        Controller(double_integrator(4), BAND, 1, 0, smooth=SmoothConfig(temperature))
    assert str(info.value) == ("invalid smooth robustness configuration: temperature must be "
                               f"finite and positive, got {shown}")


@pytest.mark.parametrize("spec", [BAND, ABS_BAND])
@pytest.mark.parametrize("width, state, message", [
    (0, [0, 0], "invalid controller configuration: input width 0 must be in 1..=8"),
    (9, [0, 0], "invalid controller configuration: input width 9 must be in 1..=8"),
    (1, [0], "invalid synthesis configuration: the state has 1 components but the model has 2"),
    (1, [0, 0, 0],
     "invalid synthesis configuration: the state has 3 components but the model has 2"),
])
def test_control_refuses_widths_and_states_that_do_not_fit(spec, width, state, message):
    controller = Controller(double_integrator(8), spec, width, 0, box(8, 1))
    with pytest.raises(EvaluationError) as info:
        controller.control(state)
    assert str(info.value) == message


def test_a_state_of_the_wrong_length_is_refused_as_the_smooth_gradient_refuses_it():
    model = double_integrator(8)
    with pytest.raises(EvaluationError) as gradient:
        BAND.smooth_gradient(model, [0], [0.0] * 8)
    with pytest.raises(EvaluationError) as control:
        Controller(model, BAND, 1, 0).control([0])
    assert str(control.value) == str(gradient.value)


@pytest.mark.parametrize("spec", [BAND, ABS_BAND])
def test_answers_are_arrays_of_the_input_width_inside_the_box(spec):
    for width in (1, 3, 8):
        controller = Controller(double_integrator(8), spec, width, 0, box(8, 0.5))
        for state in ([0.9, 0.5], [-2, 0], [0, 0]):
            u = controller.control(state)
            assert isinstance(u, np.ndarray) and u.dtype == np.float64 and u.shape == (width,)
            assert np.all(np.abs(u) <= 0.5)


@pytest.mark.parametrize("spec", [BAND, ABS_BAND])
def test_keeps_a_double_integrator_inside_a_band(spec):
    """A closed loop of 50 steps from a state heading out of the band. The quadratic program reads
    no clock; the anytime planner's ascent on this small problem stalls within milliseconds, far
    inside its 10-second budget, so the clock decides nothing here either."""
    controller = Controller(double_integrator(8), spec, 1, 10**10, box(8, 0.5))
    x, v = 0.5, 0.4
    positions = []
    for _ in range(50):
        (u,) = controller.control([x, v])
        assert abs(u) <= 0.5
        x, v = x + v, v + u
        positions.append(x)
    assert max(abs(p) for p in positions) <= 1


def test_convex_plans_depend_on_the_state_alone():
    reach = Formula.parse("always[8, 8] (x >= 3)")
    convex = Controller(double_integrator(8), reach, 1, 0, box(8, 10))
    first = convex.control([0, 0])
    assert convex.control([0, 0]).tolist() == first.tolist()
    # A box of another width sends even this formula to the anytime planner, whose warm start
    # makes the second answer differ from the first.
    anytime = Controller(double_integrator(8), reach, 1, 0, box(9, 10))
    assert anytime.control([0, 0]).tolist() != anytime.control([0, 0]).tolist()


# A box of the plan's width lets the quadratic program plan; another width leaves it to the
# anytime planner, whose ascent stalls within milliseconds here.
@pytest.mark.parametrize("bounds", [box(3, 2), box(4, 2)])
def test_a_repeated_state_name_is_read_as_the_rollout_reads_it(bounds):
    plan = Controller(twin_states(), TWIN_SPEC, 3, 10**10, bounds).control([5, 0])
    assert TWIN_SPEC.robustness(twin_states_trace(plan)) > 0.5


def test_the_anytime_planner_starts_from_the_rotated_plan():
    """With no budget each call makes one gradient step from the warm start: the first from zeros
    clamped into the box, the next from the previous plan rotated by the input width."""
    model = double_integrator(4)
    spec = Formula.parse("eventually[4, 4] (x >= 3)")  # outside the quadratic program's reach
    bounds = Bounds([0.25] * 4, [10] * 4)
    controller = Controller(model, spec, 4, 0, bounds)
    start = [0.25] * 4
    _, gradient = spec.smooth_gradient(model, [0, 0], start)
    plan = controller.control([0, 0])
    assert plan.tolist() == pytest.approx(bounds.clamp([s + g for s, g in zip(start, gradient)]))
    # The full width rotates the plan all the way round: the next step starts from it.
    _, gradient = spec.smooth_gradient(model, [0, 0], plan.tolist())
    again = controller.control([0, 0])
    assert again.tolist() == pytest.approx(
        bounds.clamp([s + g for s, g in zip(plan.tolist(), gradient)]))


def test_probabilistic_specs_fail_on_the_anytime_planner():
    controller = Controller(double_integrator(4), Formula.parse("P>=0.9 (x <= 1)"), 1, 0)
    with pytest.raises(EvaluationError) as info:
        controller.control([0, 0])
    with pytest.raises(EvaluationError) as direct:
        Formula.parse("P>=0.9 (x <= 1)").smooth_gradient(double_integrator(4), [0, 0], [0.0] * 4)
    assert str(info.value) == str(direct.value)


def test_is_bound_to_its_thread(monkeypatch):
    controller = Controller(double_integrator(4), BAND, 1, 0)
    gc.collect()  # earlier tests' objects in reference cycles must not be collected there
    error = run_in_thread(lambda: controller.control([0, 0]))["error"]
    assert not isinstance(error, Exception)
    assert str(error) == ("_tolvar::synthesis::Controller is unsendable, but sent to another "
                          "thread")
    assert controller.control([0, 0]).shape == (1,)

    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: seen.append(u.exc_value))
    holder = [controller]
    del controller
    run_in_thread(lambda: holder.pop() and None)
    gc.collect()
    assert [str(e) for e in seen] == [
        "_tolvar::synthesis::Controller is unsendable, but is being dropped on another thread"]


def test_a_state_that_reenters_the_controller_is_refused():
    controller = Controller(double_integrator(4), BAND, 1, 0)

    class Reentrant:
        def __float__(self):
            controller.control([0, 0])
            return 0.0

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        controller.control([Reentrant(), 0])
    assert controller.control([0, 0]).shape == (1,)


def test_plans_beyond_memory_raise_memory_error():
    for horizon in (2**64 - 1, 2**40):
        with pytest.raises(MemoryError):
            Controller(double_integrator(horizon), BAND, 1, 0)
