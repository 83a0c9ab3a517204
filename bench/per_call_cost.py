"""What one short call costs from Python, for two builds of the module side by side: each round
times `OnlineMonitor.update` and `update_packed` on `historically[0, 10](x > 0)` and the bare
`len()` slot of a `Trace` in a child process for build A, then for build B, and so on, so that the
machine's drift falls on both alike. A figure is the time of a Python loop making the call, per
call, so it holds the loop's own cost too. Prints nanoseconds per call for each build (median of
the rounds) and the median of the per-round ratios A/B.

    python3 bench/per_call_cost.py BUILD_A/python BUILD_B/python
"""
import json
import os
import statistics
import subprocess
import sys

ROUNDS = int(os.environ.get("ROUNDS", 15))  # rounds of both builds
CALLS = 1_000_000
REPEATS = 5

CHILD = r"""
import json, sys, time
from _tolvar import Formula, OnlineMonitor, Trace

CALLS, REPEATS = int(sys.argv[1]), int(sys.argv[2])


def best_ns(body):
    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter_ns()
        body()
        best = min(best, time.perf_counter_ns() - start)
    return best / CALLS


TIMES = [float(t) for t in range(CALLS)]


def update():
    monitor = OnlineMonitor(Formula.parse("historically[0, 10](x > 0)"))
    step, sample = monitor.update, {"x": 1.0}
    for t in TIMES:
        step(t, sample)


def update_packed():
    monitor = OnlineMonitor(Formula.parse("historically[0, 10](x > 0)"))
    step, sample = monitor.update_packed, (1.0,)
    for t in TIMES:
        step(t, sample)


def length():
    trace, size = Trace([0.0, 1.0], {"x": [0.0, 1.0]}), len
    for _ in TIMES:
        size(trace)


print(json.dumps({name: best_ns(body) for name, body in
                  (("update", update), ("update_packed", update_packed), ("len", length))}))
"""


def one_round(module_dir):
    env = dict(os.environ, PYTHONPATH=module_dir)
    out = subprocess.run([sys.executable, "-c", CHILD, str(CALLS), str(REPEATS)], env=env,
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    a_dir, b_dir = sys.argv[1:]
    a_rounds, b_rounds = [], []
    for _ in range(ROUNDS):
        a_rounds.append(one_round(a_dir))
        b_rounds.append(one_round(b_dir))
    print(f"{'call':<14}{'A ns':>9}{'B ns':>9}{'A/B':>8}")
    for name in a_rounds[0]:
        a = statistics.median(r[name] for r in a_rounds)
        b = statistics.median(r[name] for r in b_rounds)
        ratio = statistics.median(x[name] / y[name] for x, y in zip(a_rounds, b_rounds))
        print(f"{name:<14}{a:>9.1f}{b:>9.1f}{ratio:>8.3f}")


if __name__ == "__main__":
    main()
