"""Formula.check on the GPU path against the processor path on all cores.

The case: 10^5 and 10^6 samples over a 16-sample trace with Gaussian noise on x,
P>=0.5(always[0, 4](x > y)). Each path runs in a fresh process: the GPU path as the module finds
it (the wgpu wheel's library, on machines without a GPU Mesa's software Vulkan device); the
processor path with the wgpu package hidden, so that no GPU is found. Both report the best of a
few runs after one warm-up check (which pays for the availability probe and, on the GPU path,
nothing else: every run sets up its own device and pipelines). Also reports the probe's
first-call cost, in a fresh process.

No goal: on a software device the figures show the overhead a real GPU would amortise.

    python3 bench/gpu_count_vs_cpu.py [--build-dir build/bench] [--samples 100000 1000000]
"""
import argparse
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

HIDE_WGPU = """
import sys, importlib.abc
class Hide(importlib.abc.MetaPathFinder):
    def find_spec(self, name, path, target=None):
        if name == "wgpu":
            raise ModuleNotFoundError(name)
sys.meta_path.insert(0, Hide())
"""

CHECK = """
import sys, time
import numpy as np
from _tolvar import *
n = int(sys.argv[1]); repeats = int(sys.argv[2])
t = np.arange(16) * 0.5
trace = Trace(t, {"x": 1 + 0.5 * np.sin(t), "y": np.full(16, 0.6)})
lifting = LiftingRegistry()
lifting.register("x", NoiseModel.gaussian(0, 0.3))
formula = Formula.parse("P>=0.5(always[0, 4](x > y))")
config = SmcConfig(n, 0.95, 42)
formula.check(trace, lifting, SmcConfig(100000, 0.95, 1))
best = float("inf")
for _ in range(repeats):
    start = time.perf_counter()
    result = formula.check(trace, lifting, config)
    best = min(best, time.perf_counter() - start)
print(gpu.is_available(), best, result.satisfactions)
"""

PROBE = """
import time
from _tolvar import gpu
start = time.perf_counter()
available = gpu.is_available()
print(available, time.perf_counter() - start)
"""


def run(code, *args):
    return subprocess.run([sys.executable, "-c", code, *map(str, args)], check=True,
                          capture_output=True, text=True).stdout.split()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--samples", type=int, nargs="*", default=[100_000, 1_000_000])
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    python_env = os.path.join(args.build_dir, "python")
    os.environ["PYTHONPATH"] = python_env + os.pathsep + os.environ.get("PYTHONPATH", "")

    available, probe = run(PROBE)
    print(f"probe: available {available}, first call {float(probe) * 1e3:.1f} ms")
    for n in args.samples:
        on_gpu, gpu_time, gpu_k = run(CHECK, n, args.repeats)
        on_cpu, cpu_time, cpu_k = run(HIDE_WGPU + CHECK, n, args.repeats)
        assert on_cpu == "False"
        print(f"n={n}: GPU path (available {on_gpu}) {float(gpu_time) * 1e3:.1f} ms, k={gpu_k}; "
              f"processor on {os.cpu_count()} cores {float(cpu_time) * 1e3:.1f} ms, k={cpu_k}; "
              f"ratio {float(gpu_time) / float(cpu_time):.2f}")


if __name__ == "__main__":
    main()
