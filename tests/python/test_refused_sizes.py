"""Sizes refused before any work raise MemoryError saying what was asked and what it needs."""
import re

import pytest

import _tolvar
from bounded_subprocess import bounded_only, run_bounded
from _tolvar import (Backend, Bounds, ChanceConstraint, CmaConfig, Controller, Formula,
                     LiftingRegistry, NoiseModel, OnlineMonitor, RareEventConfig, RingBuffer,
                     SimExpr as E, SimModel, SmcConfig, Trace)
from linear_systems import box, double_integrator, walk

SAFE = Formula.parse("always[0, 2](x < 1)")


def walk_system(horizon=2):
    return SimModel(["x"], 1.0, horizon, [E.constant(0)], [E.prev(0) + E.noise(0)],
                    [NoiseModel.gaussian(0, 1)]).to_stochastic_system()


def noisy_trace():
    lifting = LiftingRegistry()
    lifting.register("x", NoiseModel.gaussian(0, 1))
    return Trace([0, 1], {"x": [0, 0]}), lifting


def doubled_term(times):
    t = E.time()
    for _ in range(times):
        t = t + t


SIZE = r"[0-9.]+ (bytes|[KMGTPE]iB)"  # a byte count as refusals write it


@pytest.mark.parametrize("call, what", [
    (lambda: RingBuffer(2**63), "a ring buffer of 9223372036854775808 samples"),
    (lambda: Trace.indexed(2**40), "a trace of 1099511627776 samples"),
    (lambda: Bounds.unbounded(2**62), "an input box of 4611686018427387904 coordinates"),
    (lambda: OnlineMonitor.with_lifting("P >= 0.5 (x > 0)", LiftingRegistry(),
                                        SmcConfig(2**62)),
     "a probabilistic monitor of 4611686018427387904 particles"),
    (lambda: Formula.parse("P >= 0.5 (x > 0)").check_distribution(*noisy_trace(),
                                                                   SmcConfig(2**40)),
     "an array of 1099511627776 robustness values"),
    (lambda: Formula.parse("P >= 0.9 (always x < 1)").check_rare_event(
        walk_system(1000), RareEventConfig(2**40)),
     "a splitting population of 1099511627776 particles of 1001 steps each"),
    (lambda: SimModel(["x"], 1, 2**64 - 1, [E.constant(0)], [E.prev(0)], []).simulate(),
     "a simulation over a horizon of 18446744073709551615 steps"),
    # Refused at the first sum past memory, a machine's worth of terms.
    (lambda: doubled_term(60), "a stochastic expression of [0-9]+ terms, counted once per use"),
    (lambda: ChanceConstraint(Formula.parse("x >= 0"), 0.5).validate(walk_system(), 2**40),
     "an array of 1099511627776 sample outcomes"),
    (lambda: Controller(double_integrator(2**40), SAFE, 1, 0),
     r"an input sequence of 1099511627776 values \(the horizon times the inputs per step\)"),
    (lambda: _tolvar.synthesis.synthesize(double_integrator(2**62), SAFE),
     r"an input sequence of 4611686018427387904 values \(the horizon times the inputs per "
     r"step\)"),
    (lambda: _tolvar.synthesis.synthesize(double_integrator(4), SAFE, backend=Backend.CmaEs,
                                          population=2**62),
     "a CMA-ES search over 4 inputs with a population of 4611686018427387904"),
    (lambda: SAFE.falsify(walk(), box(4), CmaConfig(2**40)),
     "a CMA-ES search over 4 inputs with a population of 1099511627776"),
])
def test_refused_sizes_say_what_was_asked_and_what_it_needs(call, what):
    with pytest.raises(MemoryError) as info:
        call()
    assert re.fullmatch(rf"{what} needs (about|at least) {SIZE} of memory, more than "
                        rf"(the {SIZE} this machine has|a process can address)",
                        str(info.value)), str(info.value)


# Past the address space a limit of 3 GiB more leaves, each is refused before anything is filled,
# not by the allocation that fails.
@pytest.mark.parametrize("call, what", [pytest.param(*case, marks=bounded_only) for case in [
    ("SAFE.falsify(walk, box)", "a CMA-ES search over 1000000000 inputs with a population of 66"),
    ("SAFE.find_counterexample(walk, box)",
     r"an input sequence of 1000000000 values \(the horizon times the inputs per step\)"),
    ("Controller(double_integrator, SAFE, 1, 0, box).control([0, 0])",
     r"an input sequence of 1000000000 values \(the horizon times the inputs per step\)"),
    # A trajectory (1.5 GiB) would fit alone; the four threads' at once do not.
    ("ChanceConstraint(Formula.parse('x >= 0'), 0.5).validate(random_walk)",
     "a simulation over a horizon of 100000000 steps on each of 4 threads"),
]])
def test_sizes_past_an_address_space_limit_say_what_and_how_much(call, what):
    run_bounded(f"""
        import re
        from _tolvar import (Bounds, ChanceConstraint, Controller, NoiseModel, SimExpr as E,
                             SimModel, SystemModel)
        SAFE = Formula.parse("always[0, 2](x < 1)")
        box = Bounds([-1] * 4, [1] * 4)
        walk = SystemModel.linear([[1]], [[1]], [0], ["x"], 1.0, 10**9)
        double_integrator = SystemModel.linear([[1, 1], [0, 1]], [[0], [1]], [0, 0], ["x", "v"],
                                               1.0, 10**9)
        random_walk = SimModel(["x"], 1.0, 10**8, [E.constant(0)], [E.prev(0) + E.noise(0)],
                               [NoiseModel.gaussian(0, 1)]).to_stochastic_system()
        bounded(3 * 2**30)
        try:
            {call}
        except MemoryError as error:
            text = str(error)
        else:
            raise AssertionError("not refused")
        size = r"{SIZE}"
        pattern = (r"{what} needs (about|at least) " + size + " of memory, more than the " + size
                   + " this process may use")
        assert re.fullmatch(pattern, text), text
    """, TOLVAR_NUM_THREADS="4")
