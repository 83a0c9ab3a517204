"""Operations on trees at the depth limit run in a thread with a small stack."""
import os
import threading

import pytest

from _tolvar import EvaluationError, Expr, Formula, ParseError, Trace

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


AT_THE_NESTING_LIMIT = [
    "(" * 62 + "x > 0" + ")" * 62,
    "x > " + "(" * 125 + "1" + ")" * 125,
    "x > " + "f(" * 125 + "1" + ")" * 125,
    "P >= 0.5 (" * 62 + "x > 0" + ")" * 62,
    "!" * 250 + "x > 0",
    "x > " + "-" * 250 + "1",
]
BEYOND_THE_NESTING_LIMIT = [
    "(" * 63 + "x > 0" + ")" * 63,
    "x > " + "(" * 126 + "1" + ")" * 126,
    "x > " + "f(" * 126 + "1" + ")" * 126,
    "(" * 100000,
    "x > 0 U " * 300 + "x > 0",
]


# The parser recurses once per level of nesting, with frames AddressSanitizer makes several times
# larger.
@pytest.mark.skipif(bool(os.environ.get("TOLVAR_SANITIZED")), reason="sanitizer frames")
def test_parsing_at_the_nesting_limit_and_beyond():
    def work():
        parsed = [Formula.parse(text) for text in AT_THE_NESTING_LIMIT]
        refused = []
        for text in BEYOND_THE_NESTING_LIMIT:
            with pytest.raises(ParseError, match="nests deeper than the limit of 256") as error:
                Formula.parse(text)
            refused.append(error.value)
        return parsed, refused

    parsed, refused = on_small_stack(work)
    assert len(parsed) == len(AT_THE_NESTING_LIMIT)
    assert len(refused) == len(BEYOND_THE_NESTING_LIMIT)
