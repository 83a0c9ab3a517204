import functools
import operator

import numpy as np
import pytest

from _tolvar import EvaluationError, Expr, Formula, Interval, ParseError, SemanticError, Trace


def parse(text):
    return Formula.parse(text)


@pytest.fixture
def trace():
    return Trace([0.0, 1.0, 2.0, 3.0], {"x": [-1.0, -2.0, 3.0, -1.0], "y": [1.0, 1.0, 1.0, 1.0]})


f = parse("x > 0")
g = parse("y > 0")


def test_text_forms():
    assert str(f) == "x > 0"
    assert repr(f) == 'Formula.parse("x > 0")'
    assert repr(parse("G x > 1")) == 'Formula.parse("always[0, inf](x > 1)")'


@pytest.mark.parametrize(
    "name, shown",
    [
        ('a"b\\c', 'a\\"b\\\\c'),
        ("a\nb\tc\rd\0", "a\\nb\\tc\\rd\\0"),
        ("x\u0301", "x\\u{301}"),
        ("\u0995\u09be", "\u0995\\u{9be}"),  # a spacing vowel sign still extends its letter
        ("\uff76\uff9e", "\uff76\\u{ff9e}"),  # so does a halfwidth sound mark
        ("x\x7f\x01", "x\\u{7f}\\u{1}"),
        ("é'ü", "é'ü"),
    ],
)
def test_repr_quotes_variable_names(name, shown):
    assert repr(Expr.var(name) > 0) == f'Formula.parse("{shown} > 0")'


@pytest.mark.parametrize(
    "text, depth, temporal, variables",
    [
        ("x > 0", 1, False, ["x"]),
        ("always[0, 2](b > 0 and a < 1)", 3, True, ["a", "b"]),
        ("not(x > y + x)", 2, False, ["x", "y"]),
        ("P>=0.5(x > 1)", 2, False, ["x"]),
    ],
)
def test_properties(text, depth, temporal, variables):
    h = parse(text)
    assert (h.depth, h.is_temporal, h.variables) == (depth, temporal, variables)


ZEROS_23 = "1" + "0" * 23


def message_of(build):
    with pytest.raises(EvaluationError) as info:
        build()
    return str(info.value)


# Printed formulas, messages and reprs write the shortest digits of a large number, then zeros:
# not the 24 digits of the binary value of 1e23, nor the 309 of the largest double.
@pytest.mark.parametrize(
    "build, text",
    [
        (lambda: str(parse("x > 1e23")), f"x > {ZEROS_23}"),
        (lambda: str(parse("x > 1.7976931348623157e308")), "x > 17976931348623157" + "0" * 292),
        (lambda: message_of(lambda: f.probability(-1e23)), f"probability threshold -{ZEROS_23} is outside [0, 1]"),
        (lambda: repr(f.violations(Trace([0.0, 1e23], {"x": [-1.0, -1.0]}))), f"[Interval(start=0, end={ZEROS_23})]"),
    ],
)
def test_large_numbers_print_shortest_digits_then_zeros(build, text):
    assert build() == text


@pytest.mark.parametrize(
    "build, text",
    [
        (lambda: f.always(), "always[0, inf](x > 0)"),
        (lambda: f.always(1, 2), "always[1, 2](x > 0)"),
        (lambda: f.always(upper=None), "always[0, inf](x > 0)"),
        (lambda: f.eventually(1.0, 1.0), "eventually[1, 1](x > 0)"),
        (lambda: f.historically(upper=3), "historically[0, 3](x > 0)"),
        (lambda: f.once(lower=2), "once[2, inf](x > 0)"),
        (lambda: f.next(), "next(x > 0)"),
        (lambda: f.until(g, 0, 2), "(x > 0 until[0, 2] y > 0)"),
        (lambda: f.since(g), "(x > 0 since[0, inf] y > 0)"),
        (lambda: f.probability(0.9), "P>=0.9(x > 0)"),
        (lambda: f.probability(0.5, op="<"), "P<0.5(x > 0)"),
        (lambda: f & g, "(x > 0 and y > 0)"),
        (lambda: f | g, "(x > 0 or y > 0)"),
        (lambda: f >> g, "(x > 0 implies y > 0)"),
        (lambda: ~f, "not(x > 0)"),
    ],
)
def test_builders_and_operators(build, text):
    h = build()
    assert isinstance(h, Formula) and h is not f
    assert str(parse(str(h))) == str(h) == text
    assert str(f) == "x > 0" and str(g) == "y > 0"


@pytest.mark.parametrize(
    "build",
    [
        lambda: f.eventually(2.0, 1.0),
        lambda: f.eventually(-0.5),
        lambda: f.eventually(0.0, float("inf")),
        lambda: f.always(float("nan")),
        lambda: f.until(g, 3, 1),
    ],
)
def test_bad_time_bounds(build):
    with pytest.raises(EvaluationError):
        build()


@pytest.mark.parametrize(
    "build, error, message",
    [
        (lambda: f.always(lower=None), TypeError, "argument 'lower': "),
        (lambda: f.always(0, "1"), TypeError, "argument 'upper': "),
        (lambda: f.until("y > 0"), TypeError, "argument 'other': 'str' object cannot be cast as 'Formula'"),
        (lambda: f.probability(2.0), EvaluationError, "probability threshold 2 is outside [0, 1]"),
        (lambda: f.probability(float("nan")), EvaluationError, "probability threshold NaN is outside [0, 1]"),
        (
            lambda: f.probability(0.5, op="=>"),
            EvaluationError,
            "probability comparison must be one of >=, >, <=, <, got '=>'",
        ),
        (lambda: f.probability(2.0, op="=>"), EvaluationError, "probability threshold 2 is outside"),
        (lambda: f.probability(0.5, op=None), TypeError, "argument 'op': "),
        (lambda: f.robustness("t"), TypeError, "argument 'trace': 'str' object cannot be cast as 'Trace'"),
        (lambda: Formula.parse(5), TypeError, "argument 'text': "),
        (lambda: f.until(), TypeError, "Formula.until() missing 1 required positional argument: 'other'"),
        (
            lambda: f.until(g, 0.0, 1.0, 2.0),
            TypeError,
            "Formula.until() takes from 1 to 3 positional arguments but 4 were given",
        ),
    ],
)
def test_argument_failures(build, error, message):
    with pytest.raises(error) as info:
        build()
    assert str(info.value).startswith(message)


@pytest.mark.parametrize("bad", [lambda: f & "x > 0", lambda: 5 & f, lambda: "x > 0" | f, lambda: f >> 1])
def test_operators_take_formulas_only(bad):
    with pytest.raises(TypeError, match="unsupported operand"):
        bad()


def test_parse_errors():
    with pytest.raises(ParseError):
        Formula.parse("x >")


def test_identity_equality_and_no_constructor():
    assert parse("x > 0") != parse("x > 0")
    assert len({f, g, f}) == 2
    with pytest.raises(TypeError, match="cannot create 'builtins.Formula' instances"):
        Formula()


def test_json_round_trip():
    h = parse("always[0, 5](x > 1) and P>=0.9(eventually[1, inf](max(x, y) * 2 <= 3))")
    text = h.to_json()
    assert str(Formula.from_json(text)) == str(h)
    assert str(Formula.from_json(text + " \t\r\n")) == str(h)
    with pytest.raises(EvaluationError, match="^invalid formula JSON: .*trailing"):
        Formula.from_json(text + " x")
    with pytest.raises(EvaluationError, match="^invalid formula JSON: "):
        Formula.from_json("{}")


@pytest.mark.parametrize(
    "text",
    [
        '{"Always":[{"lower":-1.0,"upper":null},{"Predicate":{"lhs":{"Variable":"x"},"op":"Greater","rhs":{"Literal":0.0}}}]}',
        '{"Always":[{"lower":2.0,"upper":1.0},{"Predicate":{"lhs":{"Variable":"x"},"op":"Greater","rhs":{"Literal":0.0}}}]}',
        '{"Probabilistic":["Greater",1.5,{"Predicate":{"lhs":{"Variable":"x"},"op":"Greater","rhs":{"Literal":0.0}}}]}',
    ],
)
def test_from_json_refuses_invalid_bounds(text):
    with pytest.raises(EvaluationError, match="^invalid formula JSON: "):
        Formula.from_json(text)


@pytest.mark.parametrize("value", [float("nan"), float("inf")])
def test_to_json_refuses_what_cannot_be_read_back(value):
    with pytest.raises(EvaluationError, match="^could not serialize the formula: "):
        (Expr.var("x") > Expr.constant(value)).to_json()


def test_to_json_refuses_too_deep_formulas():
    h = f
    for _ in range(200):
        h = ~h
    with pytest.raises(EvaluationError, match="^could not serialize the formula: "):
        h.to_json()


def test_robustness(trace):
    assert f.robustness(trace) == -1.0
    assert f.robustness_dense(trace) == -1.0
    assert (f | g).robustness(trace) == 1.0
    signal = f.always(0, 1).robustness_signal(trace)
    assert signal.dtype == np.float64 and signal.ndim == 1 and signal.flags.writeable
    assert signal.tolist() == [-2.0, -2.0, -1.0, -1.0]
    # Dense time reads x linearly between samples: halfway from -2 to 3 at t = 1.5.
    assert f.eventually(0, 0.5).robustness_dense_signal(trace)[1] == 0.5
    assert f.eventually(0, 0.5).robustness_signal(trace)[1] == -2.0


def test_returned_arrays_are_private(trace):
    first = f.robustness_signal(trace)
    first[0] = 99.0
    assert f.robustness_signal(trace)[0] == -1.0


def test_violations(trace):
    spans = f.violations(trace)
    assert all(isinstance(s, Interval) for s in spans)
    assert [(s.start, s.end) for s in spans] == [(0.0, 1.0), (3.0, 3.0)]
    assert g.violations(trace) == []


@pytest.mark.parametrize(
    "method", ["robustness", "robustness_dense", "robustness_signal", "robustness_dense_signal", "violations"]
)
def test_evaluation_errors(method, trace):
    with pytest.raises(EvaluationError, match="^cannot evaluate robustness over an empty trace; add at least"):
        getattr(f, method)(Trace([]))
    with pytest.raises(SemanticError, match="variable `z`"):
        getattr(parse("z > 0"), method)(trace)
    with pytest.raises(EvaluationError, match="probabilistic operator"):
        getattr(f.probability(0.9), method)(trace)


def test_left_fold_of_many_formulas_stays_linear():
    many = [parse(f"x{i} > 0") for i in range(100_000)]
    with pytest.raises(EvaluationError, match="deeper than the limit"):
        functools.reduce(operator.and_, many)
    shallow = functools.reduce(operator.and_, many[:9000])
    assert shallow.depth == 9000
