import functools
import operator

import pytest

from _tolvar import EvaluationError, Expr, Formula, Trace

x = Expr.var("x")


@pytest.mark.parametrize(
    "build, text",
    [
        (lambda: x * 2 + 1, "x * 2 + 1"),
        (lambda: -x, "0 - x"),
        (lambda: 2 - x, "2 - x"),
        (lambda: x - 2, "x - 2"),
        (lambda: 2 ** x, "2 ^ x"),
        (lambda: pow(x, 2), "x ^ 2"),
        (lambda: 1 / x, "1 / x"),
        (lambda: x % 3, "x % 3"),
        (lambda: 3 * x, "3 * x"),
        (lambda: x + True, "x + 1"),
        (lambda: abs(x), "abs(x)"),
        (lambda: x.sqrt(), "sqrt(x)"),
        (lambda: x.call("foo"), "foo(x)"),
        (lambda: x.min(Expr.var("y")), "min(x, y)"),
        (lambda: x.max(0), "max(x, 0)"),
        (lambda: Expr.constant(2.5), "2.5"),
    ],
)
def test_builds_term(build, text):
    assert repr(build()) == f"Expr({text})"
    assert str(build()) == f"Expr({text})"


@pytest.mark.parametrize("name", ["sin", "cos", "tan", "sqrt", "exp", "log", "ln", "floor", "ceil"])
def test_one_argument_functions(name):
    assert repr(getattr(x, name)()) == f"Expr({name}(x))"


@pytest.mark.parametrize(
    "compare, text",
    [
        (lambda: x < 1, "x < 1"),
        (lambda: x <= 1, "x <= 1"),
        (lambda: x == 1, "x == 1"),
        (lambda: x != 1, "x != 1"),
        (lambda: x > 1, "x > 1"),
        (lambda: x >= 1, "x >= 1"),
        (lambda: 3 < x, "x > 3"),
        (lambda: 1 == x, "x == 1"),
        (lambda: x > Expr.var("y") * 2, "x > y * 2"),
    ],
)
def test_comparison_builds_formula(compare, text):
    f = compare()
    assert isinstance(f, Formula)
    assert str(f) == text


def test_built_term_evaluates():
    trace = Trace([0.0, 1.0], {"x": [4.0, 9.0]})
    assert (x.sqrt() - 1 > 0).robustness(trace) == 1.0


@pytest.mark.parametrize(
    "bad",
    [
        lambda: x == None,  # noqa: E711
        lambda: x == "a",
        lambda: x + "1",
        lambda: "1" + x,
        lambda: x < "1",
        lambda: x + 10**400,
        lambda: x.min("a"),
    ],
)
def test_refused_operand(bad):
    with pytest.raises(TypeError, match="^expected an expression or a number$"):
        bad()


@pytest.mark.parametrize(
    "bad, message",
    [
        (lambda: Expr.var(1), "argument 'name': 'int' object cannot be cast as 'str'"),
        (lambda: x.call(None), "argument 'name': 'NoneType' object cannot be cast as 'str'"),
        (lambda: Expr.constant("a"), "argument 'value': "),
    ],
)
def test_argument_errors(bad, message):
    with pytest.raises(TypeError) as info:
        bad()
    assert str(info.value).startswith(message)


def test_constant_conversion_errors():
    with pytest.raises(OverflowError):
        Expr.constant(10**400)
    assert "nan" in repr(Expr.constant(float("nan"))).lower()


@pytest.mark.parametrize("bad", [lambda: x // 2, lambda: +x, lambda: ~x, lambda: x & x, lambda: divmod(x, 2)])
def test_undefined_operators(bad):
    with pytest.raises(TypeError):
        bad()


def test_pow_with_modulus_is_refused():
    with pytest.raises(TypeError):
        pow(x, 2, 7)


def test_unhashable_and_without_constructor():
    with pytest.raises(TypeError):
        hash(x)
    with pytest.raises(TypeError, match="cannot create 'builtins.Expr' instances"):
        Expr()


def test_operations_leave_operands_unchanged():
    y = x + 1
    z = y * 2
    x2 = x
    x2 += 5
    assert repr(x) == "Expr(x)" and repr(y) == "Expr(x + 1)" and repr(z) == "Expr((x + 1) * 2)"
    assert x2 is not x
    assert bool(x)


def test_deep_terms_share_subterms_up_to_the_depth_limit():
    term = Expr.var("x")
    for _ in range(9000):
        term = term + 1
    assert (term > 0).robustness(Trace([0.0], {"x": [1.0]})) == 9001.0
    with pytest.raises(EvaluationError, match="deeper than the limit"):
        functools.reduce(operator.add, [1] * 20000, Expr.var("x"))
