"""Formula.check_rare_event_gpu against the processor splitter (Formula.check_rare_event) on the
same model, seed and particle count.

The cases: a Gaussian walk x (x0 = 0, x' = x + sigma * N(0, 1)) whose end point is a standard
normal, and the property always(x < level): 16 steps to level 3 (p about 1.8e-3) and 100 steps
to level 4 (p about 6e-5), with 4096 and 16384 particles, seed 42. The two splitters differ:
the GPU one halves the population at each of its levels (at most 64) and re-simulates the
killed half in one pass, the processor one kills the lowest particles one level at a time, so
their level counts are not comparable; per particle-step figures are. Reports the best of a few
runs: the GPU path's time per level (per pass, the first roll included) and per simulated
particle-step (N * (W - 1) steps per pass, an upper bound of what a resampling pass simulates),
and the processor's time per step-function call (its `simulations`). Also reports the GPU path's
fixed cost: a run whose margin every score already reaches (device, pipelines and one roll).

No goal: on a software device the figures show the overhead a real GPU would amortise.

    PYTHONPATH=build/dev/python python3 bench/gpu_splitting_vs_cpu.py [--repeats 3]
"""
import argparse

from _tolvar import Formula, NoiseModel, RareEventConfig, SimExpr as E, SimModel, gpu
from best_time import best_time

CASES = [(16, 0.25, 3.0), (100, 0.1, 4.0)]


def walk(steps, sigma):
    return SimModel(["x"], 1, steps, [E.constant(0)], [E.prev(0) + sigma * E.noise(0)],
                    [NoiseModel.gaussian(0, 1)])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--particles", type=int, nargs="*", default=[4096, 16384])
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    print(f"GPU adapter available: {gpu.is_available()}")
    settled = RareEventConfig(4096, margin=-1e9, seed=42)
    fixed = best_time(lambda: Formula.parse("P >= 0.9 (always (x < 3))").check_rare_event_gpu(
        walk(16, 0.25), settled), args.repeats)
    print(f"GPU fixed cost (device, pipelines, one roll of 4096 x 16 steps): {fixed * 1e3:.1f} ms")
    for steps, sigma, level in CASES:
        model = walk(steps, sigma)
        system = model.to_stochastic_system()
        formula = Formula.parse(f"P >= 0.9 (always (x < {level}))")
        for n in args.particles:
            config = RareEventConfig(n, seed=42)
            on_gpu = formula.check_rare_event_gpu(model, config)
            on_cpu = formula.check_rare_event(system, config)
            gpu_time = best_time(lambda: formula.check_rare_event_gpu(model, config), args.repeats)
            cpu_time = best_time(lambda: formula.check_rare_event(system, config), args.repeats)
            passes = on_gpu.levels + 1
            gpu_steps = passes * n * steps
            print(f"{steps} steps to {level}, N={n}: "
                  f"GPU p={on_gpu.violation_probability:.3g} in {gpu_time * 1e3:.1f} ms, "
                  f"{on_gpu.levels} levels, {gpu_time / passes * 1e3:.2f} ms per level, "
                  f"{gpu_time / gpu_steps * 1e9:.1f} ns per particle-step; "
                  f"processor p={on_cpu.violation_probability:.3g} in {cpu_time * 1e3:.1f} ms, "
                  f"{on_cpu.simulations} steps, "
                  f"{cpu_time / on_cpu.simulations * 1e9:.1f} ns per particle-step; "
                  f"time ratio GPU/processor {gpu_time / cpu_time:.2f}")


if __name__ == "__main__":
    main()
