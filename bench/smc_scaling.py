"""Formula.check on the worker pool against the work it must do, on 1, 2, 4 and all threads.

The case: 10^4 samples over a 1000-sample trace with Gaussian noise on two signals,
P>=0.9(always[0, 100](x > y)). For each thread count (TOLVAR_NUM_THREADS, in a fresh process):

- Formula.check from Python, best of a few runs;
- the engine's timing executable (smc_sample_timing): the same samples taken one by one on one
  thread (a lift into one scratch trace and one robustness evaluation each, the loop's own work
  with nothing around it) and the engine's loop alone.

Reports the ratio of Formula.check on one thread to n x (one lift + one robustness evaluation)
(at most 1.3: the loop adds almost nothing) and the parallel efficiency t1 / (T x tT) of
Formula.check (at least 0.75). The success count is checked to agree between Python and the
engine before anything is reported. On a machine shared with other work, efficiencies come out
lower than on an idle one; the script prints the load average beside them.

    python3 bench/smc_scaling.py [--build-dir build/bench] [--samples 10000] [--threads 1 2 4 8]
"""
import argparse
import os
import subprocess
import sys

from timing_executable import timing_executable

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CHECK = """
import sys, time
import numpy as np
from _tolvar import *
n = int(sys.argv[1]); repeats = int(sys.argv[2])
i = np.arange(1000)
trace = Trace(i.astype(float), {"x": 2 + (i % 7) * 0.25, "y": (i % 5) * 0.125})
lifting = LiftingRegistry()
lifting.register("x", NoiseModel.gaussian(0, 0.5))
lifting.register("y", NoiseModel.gaussian(0, 0.5))
formula = Formula.parse("P>=0.9(always[0, 100](x > y))")
config = SmcConfig(n, 0.95, 42)
best = float("inf")
for _ in range(repeats):
    start = time.perf_counter()
    result = formula.check(trace, lifting, config)
    best = min(best, time.perf_counter() - start)
print(best, result.satisfactions)
"""


def run(command, threads):
    env = dict(os.environ, TOLVAR_NUM_THREADS=str(threads))
    return subprocess.run(command, env=env, check=True, capture_output=True,
                          text=True).stdout.split()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--samples", type=int, default=10_000)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--threads", type=int, nargs="*",
                        default=sorted({1, 2, 4, len(os.sched_getaffinity(0))}))
    args = parser.parse_args()

    exe = timing_executable(args.build_dir, "smc_sample_timing")
    python_env = os.path.join(args.build_dir, "python")
    os.environ["PYTHONPATH"] = python_env + os.pathsep + os.environ.get("PYTHONPATH", "")
    rows = []
    for threads in args.threads:
        single, loop, workers, engine_k = run([exe, str(args.samples), str(args.repeats)], threads)
        check, python_k = run([sys.executable, "-c", CHECK, str(args.samples),
                               str(args.repeats)], threads)
        if python_k != engine_k:
            sys.exit(f"Formula.check counted {python_k} successes, the engine {engine_k}")
        rows.append((int(workers), float(single), float(loop), float(check)))

    print(f"Formula.check, {args.samples} samples, 1000-sample trace, two noisy signals; "
          f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors")
    t1 = next((check for workers, _, _, check in rows if workers == 1), None)
    for workers, single, loop, check in rows:
        line = (f"{workers:3d} threads: check {check * 1e3:8.1f} ms, engine loop "
                f"{loop * 1e3:8.1f} ms, samples one by one {single * 1e3:8.1f} ms")
        if workers == 1:
            line += f"; check / (n x (lift + robustness)) = {check / single:.3f}"
        elif t1 is not None:
            line += f"; parallel efficiency {t1 / (workers * check):.2f}"
        print(line)


if __name__ == "__main__":
    main()
