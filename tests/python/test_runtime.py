# The class machinery, reached through the test-only module _tolvar_probe, whose classes are
# declared exactly as the module's own.
import gc
import sys

import numpy as np
import pytest

import _tolvar
import _tolvar_probe as probe
from _tolvar_probe import Bound, Probe, functions
from threads import run_in_thread



def internal_failure_of(call):
    with pytest.raises(BaseException) as info:
        call()
    assert not isinstance(info.value, Exception)
    return info.value


# Argument unpacking


@pytest.mark.parametrize("call, message", [
    (lambda p: p.three(), "Probe.three() missing 3 required positional arguments: 'a', 'b', and 'c'"),
    (lambda p: p.three(1), "Probe.three() missing 2 required positional arguments: 'b' and 'c'"),
    (lambda p: p.three(1, c=2), "Probe.three() missing 1 required positional argument: 'b'"),
    (lambda p: p.three(1, 2, 3, 4, 5),
     "Probe.three() takes from 3 to 4 positional arguments but 5 were given"),
    (lambda p: p.store(1, 2), "Probe.store() takes 1 positional arguments but 2 were given"),
    (lambda p: p.three(1, 2, 3, a=1), "Probe.three() got multiple values for argument 'a'"),
    (lambda p: p.three(1, 2, 3, e=1), "Probe.three() got an unexpected keyword argument 'e'"),
    (lambda p: p.three(1, 2, 3, **{"\ud800": 1}),
     "Probe.three() got an unexpected keyword argument '\ud800'"),
    (lambda p: Probe(1, 2, 3), "Probe.__new__() takes from 0 to 2 positional arguments but 3 were given"),
    (lambda p: functions.twice(1, x=2), "twice() got multiple values for argument 'x'"),
    (lambda p: functions.twice(), "twice() missing 1 required positional argument: 'x'"),
])
def test_unpacking_errors(call, message):
    with pytest.raises(TypeError) as info:
        call(Probe())
    assert str(info.value) == message


def test_keywords_defaults_and_none():
    p = Probe()
    assert p.three(c=3, b=2, a=1) == (1.0, 2.0, 3.0, None)
    assert p.three(1, 2, 3, None) == p.three(1, 2, 3)
    assert p.three(1, 2, 3, d=4) == (1.0, 2.0, 3.0, 4.0)
    assert p.convert() == 42  # literal default
    q = Probe(n=7)
    assert (q.x, q.n) == (0.0, 7)


# Converters


class Floaty:
    def __float__(self):
        return 2.5


class Indexy:
    def __index__(self):
        return 3


@pytest.mark.parametrize("given, expected", [
    ([1, 2.5, True], [1.0, 2.5, 1.0]),
    ((Floaty(), Indexy()), [2.5, 3.0]),
    (range(3), [0.0, 1.0, 2.0]),
    (np.arange(4.0), [0.0, 1.0, 2.0, 3.0]),
    (np.arange(8.0)[::3], [0.0, 3.0, 6.0]),          # strided buffer
    (np.arange(4.0)[::-1], [3.0, 2.0, 1.0, 0.0]),     # negative stride
    (np.arange(3.0).astype(">f8"), [0.0, 1.0, 2.0]),  # foreign byte order: element path
    (np.arange(3, dtype=np.int32), [0.0, 1.0, 2.0]),
    (np.float32([0.5]), [0.5]),
    (memoryview(np.arange(2.0)), [0.0, 1.0]),
    ([], []),
])
def test_float_sequences(given, expected):
    out = Probe().convert(floats=given)
    assert out.tolist() == expected


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(floats="abc"), TypeError, "argument 'floats': Can't extract `str` to `Vec`"),
    (dict(floats=5), TypeError, "argument 'floats': 'int' object cannot be cast as 'Sequence'"),
    (dict(floats={1.0: 2}), TypeError, "argument 'floats': 'dict' object cannot be cast as 'Sequence'"),
    (dict(floats=[1.0, "x"]), TypeError, "argument 'floats': must be real number, not str"),
    (dict(floats=[10**400]), OverflowError, "int too large to convert to float"),
    (dict(count=-1), OverflowError, "can't convert negative int to unsigned"),
    (dict(count=2**64), OverflowError, "int too big to convert"),
    (dict(count=1.5), TypeError, "argument 'count': 'float' object cannot be interpreted as an integer"),
    (dict(seed=None), TypeError, "argument 'seed': 'NoneType' object cannot be interpreted as an integer"),
    (dict(text=3), TypeError, "argument 'text': 'int' object cannot be cast as 'str'"),
    (dict(rows=[[1.0], 2.0]), TypeError, "argument 'rows': 'float' object cannot be cast as 'Sequence'"),
    (dict(names="xy"), TypeError, "argument 'names': Can't extract `str` to `Vec`"),
    (dict(names=["x", 1]), TypeError, "argument 'names': 'int' object cannot be cast as 'str'"),
    (dict(pair=[1.0, "a"]), TypeError, "argument 'pair': 'list' object cannot be cast as 'tuple'"),
    (dict(pair=(1.0, "a", 2)), ValueError, "expected tuple of length 2, but got tuple of length 3"),
    (dict(mode=2), TypeError, "argument 'mode': 'int' object cannot be cast as 'Interpolation'"),
    (dict(mode=probe.TimeMode.Dense), TypeError,
     "argument 'mode': 'TimeMode' object cannot be cast as 'Interpolation'"),
])
def test_conversion_errors(kwargs, error, message):
    with pytest.raises(error) as info:
        Probe().convert(**kwargs)
    assert type(info.value) is error
    assert str(info.value) == message


@pytest.mark.parametrize("kwargs, expected", [
    (dict(count=np.uint64(2**64 - 1)), 2**64 - 1),
    (dict(count=Indexy()), 3),
    (dict(text="héllo"), "héllo"),
    (dict(rows=[[1, 2], np.array([3.0])]), [np.array([1.0, 2.0]), np.array([3.0])]),
    (dict(names=("a", "b")), ["a", "b"]),
    (dict(pair=(1, "a")), (1.0, "a")),
])
def test_conversions(kwargs, expected):
    out = Probe().convert(**kwargs)
    if kwargs.keys() == {"rows"}:
        assert [r.tolist() for r in out] == [e.tolist() for e in expected]
    else:
        assert out == expected


def test_enum_argument_is_a_copy():
    out = Probe().convert(mode=probe.Interpolation.CubicSpline)
    assert out == probe.Interpolation.CubicSpline


def test_two_dimensional_array_is_read_by_rows():
    with pytest.raises(TypeError) as info:
        Probe().convert(floats=np.zeros((2, 2)))
    assert str(info.value).startswith("argument 'floats': ")


def test_text_with_lone_surrogate():
    with pytest.raises(UnicodeEncodeError):
        Probe().convert(text="\ud800")


class FailingIter:
    def __init__(self, error):
        self.error = error

    def __len__(self):
        raise RuntimeError("len is only a hint")

    def __getitem__(self, i):
        raise IndexError

    def __iter__(self):
        raise self.error("from __iter__")


class ClaimsHugeLength:
    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return 2**62

    def __getitem__(self, i):
        return self.items[i]

    def __iter__(self):
        return iter(self.items)


@pytest.mark.parametrize("parameter, items", [
    ("floats", [0.5, 1.0]),
    ("names", ["a", "b"]),
    ("rows", [[1.0], [2.0]]),
])
def test_length_is_only_a_reservation_hint(parameter, items):
    out = Probe().convert(**{parameter: ClaimsHugeLength(*items)})
    assert np.asarray(out).tolist() == items


def test_errors_inside_iteration():
    with pytest.raises(TypeError) as info:
        Probe().convert(floats=FailingIter(TypeError))
    assert str(info.value) == "argument 'floats': from __iter__"
    with pytest.raises(ValueError) as info:
        Probe().convert(floats=FailingIter(ValueError))
    assert str(info.value) == "from __iter__"


def test_wrapped_error_keeps_the_cause():
    class Bad:
        def __float__(self):
            try:
                raise KeyError("root")
            except KeyError as e:
                raise TypeError("bad float") from e

    with pytest.raises(TypeError) as info:
        Probe().scaled(Bad())
    assert str(info.value) == "argument 'factor': bad float"
    assert isinstance(info.value.__cause__, KeyError)


def test_sample_dictionaries():
    p = Probe()
    assert p.sample({"b": 1, "a": 2.5}) == {"b": 1.0, "a": 2.5}
    assert list(p.sample({"b": 1, "a": 2})) == ["b", "a"]
    with pytest.raises(TypeError) as info:
        p.sample([("a", 1)])
    assert str(info.value) == "argument 'values': 'list' object cannot be cast as 'dict'"
    with pytest.raises(TypeError) as info:
        p.sample({1: 1.0})
    assert str(info.value) == "'int' object cannot be cast as 'str'"
    with pytest.raises(TypeError) as info:
        p.sample({"a": "x"})
    assert str(info.value) == "must be real number, not str"


def grow(values):
    values["z"] = 0.0


def swap_unread_key(values):
    # The size stays the same: only the keys show the change.
    del values["b"]
    values["c"] = 3.0


@pytest.mark.parametrize("change, message", [
    (grow, "dictionary changed size during iteration"),
    (swap_unread_key, "dictionary keys changed during iteration"),
])
def test_dictionary_changed_while_read(change, message):
    values = {}

    class Changes:
        def __float__(self):
            change(values)
            return 1.0

    values["a"] = Changes()
    values["b"] = 2.0
    failure = internal_failure_of(lambda: Probe().sample(values))
    assert str(failure) == message


# Borrowing


def test_reentrant_iter_while_exclusively_borrowed():
    p = Probe(1.5)

    class Reads:
        def __len__(self):
            return 1

        def __getitem__(self, i):
            return 1.0

        def __iter__(self):
            p.x  # the store holds p exclusively
            return iter([1.0])

    with pytest.raises(RuntimeError) as info:
        p.store(Reads())
    assert str(info.value) == "Already mutably borrowed"
    p.store([1.0, 2.0])  # the borrow was released
    assert p.values.tolist() == [1.0, 2.0]


def test_reentrant_float_while_shared_borrowed():
    p = Probe(2.0)

    class Writes:
        def __float__(self):
            p.store([])
            return 1.0

    class Sets:
        def __float__(self):
            p.x = 5.0
            return 1.0

    for operand in (Writes(), Sets()):
        with pytest.raises(RuntimeError) as info:
            p.scaled(operand)
        assert str(info.value) == "Already borrowed"
    assert p.x == 2.0
    assert p.scaled(3) == 6.0


def test_wrong_self_type():
    with pytest.raises(TypeError):
        Probe.store(Bound(), [1.0])


# Field setters


@pytest.mark.parametrize("field, value, error, message", [
    ("x", "a", TypeError, "argument 'x': must be real number, not str"),
    ("n", 1.5, TypeError, "argument 'n': 'float' object cannot be interpreted as an integer"),
    ("n", -1, OverflowError, "can't convert negative int to unsigned"),
    ("mode", 1, TypeError, "argument 'mode': 'int' object cannot be cast as 'TimeMode'"),
])
def test_setter_errors_leave_the_field(field, value, error, message):
    p = Probe(1.0, 2)
    before = getattr(p, field)
    with pytest.raises(error) as info:
        setattr(p, field, value)
    assert type(info.value) is error
    assert str(info.value) == message
    assert getattr(p, field) == before


def test_setters():
    p = Probe()
    p.x, p.n, p.mode = 4, 2**64 - 1, probe.TimeMode.Dense
    assert (p.x, p.n, p.mode) == (4.0, 2**64 - 1, probe.TimeMode.Dense)
    assert p.mode is not p.mode
    with pytest.raises(AttributeError) as info:
        del p.x
    assert str(info.value) == "can't delete attribute"
    with pytest.raises(AttributeError):
        p.values = [1.0]  # getter only


# Thread binding


def test_thread_bound_object_used_on_another_thread():
    b = Bound()
    assert b.touch() == 1
    box = run_in_thread(b.touch)
    error = box["error"]
    assert not isinstance(error, Exception)
    assert str(error) == "_tolvar_probe::Bound is unsendable, but sent to another thread"
    box = run_in_thread(lambda: Bound().touch(b))  # as an argument too
    assert "sent to another thread" in str(box["error"])
    assert b.touch() == 2  # untouched by the refused calls, still usable here


def test_thread_bound_object_refused_on_a_thread_started_after_its_creator_ended(monkeypatch):
    # The system may give the new thread the ended creator's identity; the binding must not.
    monkeypatch.setattr(sys, "unraisablehook", lambda u: None)  # dropping it here is reported
    made = run_in_thread(Bound)["result"]
    error = run_in_thread(made.touch)["error"]
    assert str(error) == "_tolvar_probe::Bound is unsendable, but sent to another thread"
    del made, error
    gc.collect()


def test_thread_bound_object_dropped_on_another_thread(monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: seen.append(u.exc_value))
    holder = [Bound()]
    box = run_in_thread(lambda: holder.pop() and None)  # the last reference dies there
    del box
    gc.collect()
    assert [type(e) for e in seen] == [RuntimeError]
    assert str(seen[0]) == "_tolvar_probe::Bound is unsendable, but is being dropped on another thread"


# Results


def test_arrays_own_a_private_copy():
    p = Probe()
    p.store([1.0, 2.0])
    a = p.values
    assert a.dtype == np.float64 and a.ndim == 1 and a.flags.writeable and a.flags.c_contiguous
    a[0] = 99.0
    assert p.values[0] == 1.0
    assert p.values is not p.values
    source = np.array([5.0, 6.0])
    p.store(source)
    source[0] = 0.0
    assert p.values.tolist() == [5.0, 6.0]
    p.store([])
    assert p.values.shape == (0,)
    assert len(p) == 0


@pytest.mark.parametrize("args, text, value, satisfied", [
    ((0.5,), "Robustness(value=0.5, satisfied=True)", 0.5, True),
    ((-1.0,), "Robustness(value=-1, satisfied=False)", -1.0, False),
    ((-0.0,), "Robustness(value=-0, satisfied=True)", -0.0, True),
    ((-1.0, 3.0), "Robustness(value=1, lower=-1, upper=3, satisfied=True)", 1.0, True),
    ((-3.0, 1.0), "Robustness(value=-1, lower=-3, upper=1, satisfied=False)", -1.0, False),
    ((float("-inf"), float("inf")), "Robustness(value=NaN, lower=-inf, upper=inf, satisfied=False)",
     float("nan"), False),
    ((0.0, float("inf")), "Robustness(value=inf, lower=0, upper=inf, satisfied=True)", float("inf"), True),
])
def test_robustness_verdicts(args, text, value, satisfied):
    r = Probe().robustness(*args)
    assert repr(r) == text
    assert float(r) == pytest.approx(value, nan_ok=True)
    assert r.satisfied is satisfied
    assert r.resolved is (len(args) == 1)


def test_robustness_midpoint_does_not_overflow():
    r = Probe().robustness(1e308, 1.5e308)
    assert r.value == 1.25e308
    assert (r.lower, r.upper) == (1e308, 1.5e308)
    with pytest.raises(AttributeError):
        r.value = 1.0


def test_object_members_and_held_objects():
    p, q = Probe(1.0), Probe(2.0)
    h = p.hold([p, q])
    assert h.first is h.first is p
    assert h.count == 2
    with pytest.raises(AttributeError):
        h.first = q
    with pytest.raises(TypeError) as info:
        p.hold([p, 1])
    assert str(info.value) == "argument 'probes': 'int' object cannot be cast as 'Probe'"
    del p
    gc.collect()
    assert h.first.x == 1.0  # kept alive by the holder


def test_interval_lists():
    spans = Probe().intervals([(2.0, 3.5), (4, 4)])
    assert [repr(s) for s in spans] == ["Interval(start=2, end=3.5)", "Interval(start=4, end=4)"]
    assert (spans[0].start, spans[0].end) == (2.0, 3.5)
    assert Probe().intervals([]) == []


# Errors


@pytest.mark.parametrize("kind, cls, message", [
    (0, "ParseError", "parse error at line 1, column 4: unexpected end of input"),
    (1, "SemanticError", "no value available for variable `x`; add a signal named `x` to the trace, "
                         "or include it in the streaming update"),
    (8, "EvaluationError", "cannot evaluate robustness over an empty trace; add at least one timed "
                           "sample first"),
    (11, "SemanticError", "unsupported: nonlinear predicate in dense time"),
    (13, "SemanticError", "statistical checking needs a formula wrapped in the probabilistic operator `P`"),
    (14, "EvaluationError", "could not read trace: no such file"),
    (16, "EvaluationError", "invalid SMC configuration: samples must be positive"),
])
def test_engine_errors_map_to_exceptions(kind, cls, message):
    # The probe module has exception classes of its own, made by the same code as _tolvar's.
    with pytest.raises(Exception) as info:
        Probe().engine_error(kind)
    assert type(info.value).__name__ == cls
    assert type(info.value).__bases__[0].__name__ == "TolvarError"
    assert info.value.args == (message,)


@pytest.mark.parametrize("how", ["bad_alloc", "length"])
def test_allocation_failures_become_memory_error(how):
    p = Probe()
    with pytest.raises(MemoryError):
        p.crash(how)
    p.store([1.0])


@pytest.mark.parametrize("how, message", [
    ("runtime", "invariant broken"),
    ("other", "internal failure without a message"),
])
def test_internal_failures_are_not_ordinary_exceptions(how, message):
    p = Probe()
    failure = internal_failure_of(lambda: p.crash(how))
    assert str(failure) == message
    assert type(failure).__bases__ == (BaseException,)
    p.store([1.0])  # the failed call's borrow was released


# Documentation and submodules


def test_documentation():
    assert Probe.__doc__ == "A probe of the class machinery."
    assert Probe.store.__doc__ == "Stores `values`."
    assert Probe.store.__text_signature__ == "($self, values)"
    assert Probe.three.__text_signature__ == "($self, a, b, c, d=None)"
    assert functions.twice.__text_signature__ == "(x)"
    assert functions.twice.__doc__ == "Twice `x`."


# Every kind of attribute carries its text; an empty text leaves the attribute undocumented.
Holder = type(Probe().hold([]))


@pytest.mark.parametrize("attribute, doc", [
    (Probe.x, "The x."),
    (Probe.values, "The stored values."),
    (Holder.first, "The first probe."),
    (Probe.n, None),
    (Holder.count, None),
])
def test_attribute_documentation(attribute, doc):
    assert attribute.__doc__ == doc


# Defaults are written from their typed values: floats with ".0", text quoted, enum members "...".
@pytest.mark.parametrize("documented, text", [
    (Probe, "(x=0.0, n=0)"),
    (Probe.convert, "($self, floats=None, count=None, text=None, rows=None, names=None, pair=None, "
                    "mode=None, seed=42)"),
    (Bound.touch, "($self, other=None)"),
    (_tolvar.Formula.probability, '($self, threshold, op=">=")'),
    (_tolvar.Formula.always, "($self, lower=0.0, upper=None)"),
    (_tolvar.Config, "(time=...)"),
])
def test_default_texts(documented, text):
    assert documented.__text_signature__ == text


def test_submodule():
    assert functions.__name__ == "functions" and functions.__doc__ is None
    assert functions.__all__ == ["twice", "nothing"]
    assert functions.twice.__module__ == "functions"
    assert functions.twice.__self__ is functions
    assert functions.twice(2) == 4.0
    assert not any(m is functions for m in sys.modules.values())
    with pytest.raises(TypeError):
        functions.nothing(1)
