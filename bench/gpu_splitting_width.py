"""Formula.check_rare_event_gpu over models of 1 to 64 variables: how its time grows with the
model's width, on whatever adapter the module finds (Mesa's software device where there is no
GPU).

The case: `width` independent Gaussian walks x0, x1, ... (x' = x + 0.25 * N(0, 1), each with its
own noise source) over 16 steps, the property always(x0 < 3), 256 particles, seed 42. Each width
runs in a fresh process with Mesa's shader cache off, so that every run pays for compiling its
kernels, as a first run does: on the software device that compile is most of the time. Reports
the best of a few runs per width and its ratio to width 1.

Goal: 16 variables within 5 times the time of 1, and growth at most linear up to the limit
(64 variables with one draw each).

    python3 bench/gpu_splitting_width.py [--build-dir build/bench] [--widths 1 4 16 64]
"""
import argparse
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

RUN = """
import sys, time
from _tolvar import Formula, NoiseModel, RareEventConfig, SimExpr as E, SimModel, gpu
width, repeats = int(sys.argv[1]), int(sys.argv[2])
model = SimModel([f"x{i}" for i in range(width)], 1, 16, [E.constant(0)] * width,
                 [E.prev(i) + 0.25 * E.noise(i) for i in range(width)],
                 [NoiseModel.gaussian(0, 1)] * width)
formula = Formula.parse("P >= 0.9 (always (x0 < 3))")
best = float("inf")
for _ in range(repeats):
    start = time.perf_counter()
    estimate = formula.check_rare_event_gpu(model, RareEventConfig(256, seed=42))
    best = min(best, time.perf_counter() - start)
print(gpu.is_available(), best, estimate.levels)
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--widths", type=int, nargs="*", default=[1, 4, 16, 64])
    parser.add_argument("--repeats", type=int, default=2)
    args = parser.parse_args()
    env = dict(os.environ, MESA_SHADER_CACHE_DISABLE="true")
    env["PYTHONPATH"] = os.pathsep.join(
        filter(None, [os.path.join(args.build_dir, "python"), env.get("PYTHONPATH")]))
    first = None
    for width in args.widths:
        out = subprocess.run([sys.executable, "-c", RUN, str(width), str(args.repeats)], env=env,
                             check=True, capture_output=True, text=True).stdout.split()
        available, seconds, levels = out[0], float(out[1]), out[2]
        first = first or seconds
        print(f"{width} variables: {seconds:.2f} s ({levels} levels, GPU available {available}), "
              f"{seconds / first:.1f} times the first width")


if __name__ == "__main__":
    main()
