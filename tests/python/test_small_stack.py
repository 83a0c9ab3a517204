"""Operations on trees at the depth limit run in a thread with a small stack."""
import threading

import pytest

from _tolvar import EvaluationError, Expr, Formula, Trace

SMALL_STACK = 256 * 1024
# Operator levels a predicate's own two levels leave below the 10000-level depth limit.
LEVELS = 9998


def on_small_stack(work):
    """Runs `work` in a thread with a 256 KiB stack and returns what it returns or raises."""
    outcome = {}

    def run():
        try:
            outcome["value"] = work()
        except BaseException as error:  # handed to the caller's thread
            outcome["error"] = error

    previous = threading.stack_size(SMALL_STACK)
    try:
        thread = threading.Thread(target=run)
        thread.start()
    finally:
        threading.stack_size(previous)
    thread.join()
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]


def deepest(start, grow, levels=LEVELS):
    for _ in range(levels):
        start = grow(start)
    return start


def test_str_and_repr_of_the_deepest_trees():
    def work():
        nots = deepest(Formula.parse("x > 0"), lambda f: ~f)
        ands = deepest(Formula.parse("x > 0"), lambda f: f & Formula.parse("y > 0"))
        differences = deepest(Expr.var("x"), lambda t: 1 - t, LEVELS + 1)
        maxima = deepest(Expr.var("x"), lambda t: t.max(2), LEVELS)
        return str(nots), repr(nots), str(ands), repr(differences), str(maxima > 0)

    nots = "not(" * LEVELS + "x > 0" + ")" * LEVELS
    assert on_small_stack(work) == (
        nots,
        f'Formula.parse("{nots}")',
        "(" * LEVELS + "x > 0" + " and y > 0)" * LEVELS,
        "Expr(" + "1 - (" * LEVELS + "1 - x" + ")" * LEVELS + ")",
        "max(" * LEVELS + "x" + ", 2)" * LEVELS + " > 0",
    )


def test_robustness_of_a_failing_term_at_the_depth_limit():
    # A zero divisor sends the evaluation sample by sample, to find the first failing node.
    quotient = deepest(Expr.var("x"), lambda t: t / Expr.var("y"))
    trace = Trace([0.0, 1.0], {"x": [1.0, 1.0], "y": [0.0, 0.0]})
    with pytest.raises(EvaluationError, match="division by zero while evaluating `x / y`"):
        on_small_stack(lambda: (quotient > 0).robustness(trace))
