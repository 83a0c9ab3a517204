"""Streaming monitors from Python, one core: OnlineMonitor.update with a dict of two signals,
update_packed with the two values, and run over a whole trace, each over 10^6 samples, for
windows of 10, 10^3 and 10^5 samples. Prints samples per second and the ratios between the
widest and the narrowest window; the baseline is the bare Python loop that builds the same
arguments and calls a builtin of the same shape.

    PYTHONPATH=build/dev/python python3 bench/online_monitor.py
"""
import os
import sys

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

from _tolvar import Formula, OnlineMonitor, Trace  # noqa: E402
from best_time import best_time  # noqa: E402

SAMPLES = 1_000_000
WIDTHS = (10, 1_000, 100_000)
REPEATS = 3
# Goals in samples per second.
GOALS = {"update": 1.2e6, "update_packed": 2.5e6, "run": 5e6}


def formulas(width):
    w = width - 1  # `width` samples at unit spacing
    return {
        "always": f"always[0, {w}](x > y)",
        "historically": f"historically[0, {w}](x > y)",
        "until": f"x > 0 until[0, {w}] y > 0",
    }


def feed_dict(monitor, times, xs, ys):
    update = monitor.update
    for t, x, y in zip(times, xs, ys):
        update(t, {"x": x, "y": y})


def feed_packed(monitor, times, xs, ys):
    update = monitor.update_packed
    for t, x, y in zip(times, xs, ys):
        update(t, (x, y))


def bare_dict_loop(times, xs, ys):
    call = {}.get  # a builtin method taking two arguments
    for t, x, y in zip(times, xs, ys):
        call(t, {"x": x, "y": y})


def bare_tuple_loop(times, xs, ys):
    call = {}.get
    for t, x, y in zip(times, xs, ys):
        call(t, (x, y))


def check(text, trace, times, xs, ys):
    """update, update_packed and run give the same verdicts, and every resolved one equals the
    offline robustness of the sample it reports on."""
    n = 20_000
    by_dict, by_tuple = OnlineMonitor(text), OnlineMonitor(text)
    a = [by_dict.update(t, {"x": x, "y": y}) for t, x, y in zip(times[:n], xs[:n], ys[:n])]
    b = [by_tuple.update_packed(t, (x, y)) for t, x, y in zip(times[:n], xs[:n], ys[:n])]
    c = OnlineMonitor(text).run(trace)[:n]
    offline = Formula.parse(text).robustness_signal(trace)
    lag = 0 if text.startswith("historically") else int(text.split(",")[1].split("]")[0])
    for k, (u, v, w) in enumerate(zip(a, b, c)):
        assert (u.lower, u.upper, u.resolved) == (v.lower, v.upper, v.resolved) == (
            w.lower, w.upper, w.resolved), (text, k)
        assert u.resolved == (k >= lag), (text, k)
        if u.resolved:
            assert u.value == offline[k - lag], (text, k, u.value, offline[k - lag])


def main():
    rng = np.random.default_rng(7)
    times_np = np.arange(SAMPLES, dtype=np.float64)
    x_np = rng.uniform(-1, 1, SAMPLES)
    y_np = np.sin(times_np / 1000.0) + 0.5 * x_np
    trace = Trace(times_np, {"x": x_np, "y": y_np})
    times, xs, ys = times_np.tolist(), x_np.tolist(), y_np.tolist()

    for width in WIDTHS:
        for text in formulas(width).values():
            check(text, trace, times, xs, ys)

    bare_dict = best_time(lambda: bare_dict_loop(times, xs, ys), REPEATS)
    bare_tuple = best_time(lambda: bare_tuple_loop(times, xs, ys), REPEATS)
    print(f"bare loop: dict {SAMPLES / bare_dict / 1e6:.2f}, tuple {SAMPLES / bare_tuple / 1e6:.2f}"
          " million calls per second")
    rates = {}
    for width in WIDTHS:
        for name, text in formulas(width).items():
            rates[name, width, "update"] = SAMPLES / best_time(
                lambda: feed_dict(OnlineMonitor(text), times, xs, ys), REPEATS)
            rates[name, width, "update_packed"] = SAMPLES / best_time(
                lambda: feed_packed(OnlineMonitor(text), times, xs, ys), REPEATS)
            rates[name, width, "run"] = SAMPLES / best_time(
                lambda: OnlineMonitor(text).run(trace), REPEATS)
    failed = False
    for name in formulas(10):
        print(f"\n{name}:")
        for how, goal in GOALS.items():
            line = ", ".join(f"w={w}: {rates[name, w, how] / 1e6:.2f}" for w in WIDTHS)
            ratio = rates[name, WIDTHS[0], how] / rates[name, WIDTHS[-1], how]
            bare = bare_dict if how == "update" else bare_tuple
            vs_bare = "" if how == "run" else f"; time over the bare loop {SAMPLES / rates[name, WIDTHS[-1], how] / bare:.2f}"
            met = min(rates[name, w, how] for w in WIDTHS) >= goal
            failed |= not met and name != "until"
            print(f"  {how:14s} {line} million samples per second; time at w=1e5 / w=10 = {ratio:.2f}"
                  f"{vs_bare}; goal {goal / 1e6:g}M: {'met' if met else 'MISSED'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
