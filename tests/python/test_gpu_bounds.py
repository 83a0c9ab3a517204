"""The GPU paths under a tight address space: what they will not hand to the device is refused
or declined before any device work, and nothing ends the process. Each case runs in a subprocess
whose address space and CPU time are limited."""
from bounded_subprocess import bounded_only, run_bounded

pytestmark = bounded_only


def test_a_deep_formula_falls_back_to_the_processor():
    # The software driver maps about 900 MiB to set up and compile this formula's kernel and ends
    # the process when a mapping is refused: with less to spare the check counts on the
    # processor, whose count check_distribution gives. Its shader cache stays off, so that a
    # kernel compiled by an earlier run cannot hide the compile.
    run_bounded("""
        import os
        os.environ["MESA_SHADER_CACHE_DISABLE"] = "true"
        from _tolvar import LiftingRegistry, NoiseModel, SmcConfig, gpu
        gpu.is_available()
        t = np.arange(32) * 0.5
        trace = Trace(t, {"x": 1 + 0.5 * np.sin(t)})
        lifting = LiftingRegistry()
        lifting.register("x", NoiseModel.gaussian(0, 0.3))
        formula = Formula.parse("P>=0.5(" + "always[0, 1](" * 20 + "x > 0" + ")" * 21)
        config = SmcConfig(100000, seed=5)
        processor = formula.check_distribution(trace, lifting, config)[0].satisfactions
        bounded(512 * MiB)
        assert formula.check(trace, lifting, config).satisfactions == processor
    """)


def test_a_wide_model_is_refused_before_any_device_work():
    run_bounded("""
        from _tolvar import EvaluationError, NoiseModel, RareEventConfig, SimExpr as E, SimModel, gpu
        gpu.is_available()
        model = SimModel([f"x{i}" for i in range(300)], 1, 16, [E.constant(0)] * 300,
                         [E.prev(i) + 0.25 * E.noise(i) for i in range(300)],
                         [NoiseModel.gaussian(0, 1)] * 300)
        bounded(256 * MiB)
        try:
            Formula.parse("P >= 0.9 (always (x0 < 3))").check_rare_event_gpu(
                model, RareEventConfig(256))
        except EvaluationError as error:
            assert str(error) == (
                "could not transpile to a GPU shader: the splitting kernels would keep 1500 "
                "floats per particle in private memory, past the limit of 320; use fewer model "
                "variables or fewer noise draws in `init` and `advance`")
        else:
            raise AssertionError("a 300-variable model reached the device")
    """)
