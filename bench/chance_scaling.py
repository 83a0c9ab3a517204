"""ChanceConstraint.validate on the worker pool, on 1, 2, 4 and all threads.

The case: 20000 trajectories of a two-variable stochastic model (a damped oscillator's position
and velocity under Gaussian kicks) over 200 steps of 0.05, and
always[0, 10](abs(x) < 3 and abs(v) < 2) over the whole trajectory. For each
thread count (TOLVAR_NUM_THREADS, in a fresh process) the best of a few calls is timed; the
report must be the same on every count before anything is printed.

Reports the parallel efficiency t1 / (T x tT) against the goal of at least 0.75 on all cores,
and the processor time of all threads together against one thread's (near 1 when the loop adds
no work of its own as threads are added). On a machine shared with other work, efficiencies come
out lower than on an idle one while the processor time does not; the script prints the load
average beside them.

    PYTHONPATH=build/dev/python python3 bench/chance_scaling.py [--samples 20000]
        [--threads 1 2 4 8]
"""
import argparse
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.abspath(__file__))
GOAL = 0.75

VALIDATE = """
import sys, time
from _tolvar import *
from best_time import best_time
from _tolvar import SimExpr as E
n, repeats = int(sys.argv[1]), int(sys.argv[2])
x, v = E.prev(0), E.prev(1)
model = SimModel(["x", "v"], 0.05, 200, [E.constant(0.0), E.constant(0.0)],
                 [x + v * 0.05, v * 0.98 - x * 0.05 + E.noise(0)],
                 [NoiseModel.gaussian(0, 0.1)])
system = model.to_stochastic_system()
constraint = ChanceConstraint(Formula.parse("always[0, 10] (abs(x) < 3 and abs(v) < 2)"), 0.9)
report = constraint.validate(system, n)
cpu = time.process_time()
wall = best_time(lambda: constraint.validate(system, n), repeats)
print(wall, (time.process_time() - cpu) / repeats, repr(report))
"""


def run(threads, samples, repeats):
    env = dict(os.environ, TOLVAR_NUM_THREADS=str(threads))
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [ROOT, env.get("PYTHONPATH")]))
    out = subprocess.run([sys.executable, "-c", VALIDATE, str(samples), str(repeats)], env=env,
                         check=True, capture_output=True, text=True).stdout
    seconds, cpu, report = out.split(" ", 2)
    return float(seconds), float(cpu), report.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--samples", type=int, default=20_000)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--threads", type=int, nargs="*",
                        default=sorted({1, 2, 4, len(os.sched_getaffinity(0))}))
    args = parser.parse_args()

    rows = [(threads, *run(threads, args.samples, args.repeats)) for threads in args.threads]
    reports = {report for _, _, _, report in rows}
    if len(reports) != 1:
        sys.exit(f"the reports differ between thread counts: {sorted(reports)}")
    print(f"ChanceConstraint.validate, {args.samples} trajectories of 201 samples; "
          f"{reports.pop()}; load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} "
          f"processors")
    t1, cpu1 = next(((seconds, cpu) for threads, seconds, cpu, _ in rows if threads == 1),
                    (None, None))
    for threads, seconds, cpu, _ in rows:
        line = f"{threads:3d} threads: {seconds * 1e3:8.1f} ms, processor time {cpu * 1e3:8.1f} ms"
        if t1 is not None and threads > 1:
            line += (f"; parallel efficiency {t1 / (threads * seconds):.2f} (goal {GOAL}), "
                     f"processor time against one thread's {cpu / cpu1:.2f}")
        print(line)


if __name__ == "__main__":
    main()
