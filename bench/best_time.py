"""The best wall time of repeated calls, which the Python benchmark scripts report."""
import time


def best_time(fn, repeats):
    """The shortest of `repeats` timed calls of fn(): the run least disturbed by the machine."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best
