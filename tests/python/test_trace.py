import numpy as np
import pytest

from _tolvar import EvaluationError, Interpolation, PreparedTrace, Trace


@pytest.fixture
def trace():
    return Trace([0.0, 1.0, 2.0], {"y": [4.0, 5.0, 6.0], "x": [1.0, 2.0, 3.0]})


def test_mapping_view(trace):
    assert len(trace) == 3 and bool(trace) and not trace.is_empty
    assert trace.variables == ["x", "y"] == list(trace)
    assert repr(trace) == 'Trace(len=3, variables=["x", "y"])'
    assert trace.times.tolist() == [0.0, 1.0, 2.0]
    assert trace["x"].tolist() == [1.0, 2.0, 3.0]
    assert trace.get("y").tolist() == [4.0, 5.0, 6.0]
    assert "x" in trace and "z" not in trace


@pytest.mark.parametrize("read", [lambda t: t.times, lambda t: t["x"], lambda t: t.get("x")])
def test_arrays_are_private_copies(trace, read):
    first = read(trace)
    assert first.dtype == np.float64 and first.ndim == 1 and first.flags.writeable
    first[0] = 99.0
    second = read(trace)
    assert second is not first and second[0] != 99.0


def test_lists_and_buffers_give_the_same_trace():
    times = [0.0, 0.5, 2.0]
    values = [1.0, -1.0, 3.5]
    from_lists = Trace(times, {"x": values})
    from_arrays = Trace(np.array(times), {"x": np.array(values)})
    from_views = Trace(np.array([0.0, 9, 0.5, 9, 2.0])[::2], {"x": np.array(values, dtype=np.float32)})
    for other in (from_arrays, from_views):
        assert other.times.tolist() == from_lists.times.tolist()
        assert other["x"].tolist() == from_lists["x"].tolist()
    added = Trace(times)
    added.add_signal("x", np.array(values))
    assert added["x"].tolist() == values
    assert Trace(range(3)).times.tolist() == [0.0, 1.0, 2.0]
    assert Trace((0, 1), {"x": (True, 2)})["x"].tolist() == [1.0, 2.0]


def strided(array):
    return np.stack([array, array], axis=1)[:, 0]


@pytest.mark.parametrize("where", [1, 4095, 4096, 4097, 9999])
@pytest.mark.parametrize("layout", [np.asarray, strided])
def test_array_columns_are_checked_in_every_block(where, layout):
    times = np.arange(10000.0)
    repeated = times.copy()
    repeated[where] = repeated[where - 1]
    with pytest.raises(EvaluationError, match=f"^trace times must strictly increase, but time {where - 1} does"):
        Trace(layout(repeated))
    times_nan = times.copy()
    times_nan[where] = np.nan
    with pytest.raises(EvaluationError, match="^a trace time was not finite: NaN$"):
        Trace(layout(times_nan))
    values = np.zeros(10000)
    values[where] = -np.inf
    with pytest.raises(EvaluationError, match="^a trace value was not finite: -inf$"):
        Trace(layout(times), {"x": layout(values)})
    trace = Trace(layout(times), {"x": layout(np.ones(10000))})
    with pytest.raises(EvaluationError, match="^a trace value was not finite: -inf$"):
        trace.add_signal("y", layout(values))
    assert trace.variables == ["x"] and trace["x"].tolist() == [1.0] * 10000


@pytest.mark.parametrize(
    "times, signals, shown",
    [
        ([], None, "Trace(len=0, variables=[])"),
        ([], {"x": []}, 'Trace(len=0, variables=["x"])'),
        ([0.0], {'a"b\\': [1.0], "t\tr\rn\n0\0": [1.0], "é\x7f": [2.0]},
         'Trace(len=1, variables=["a\\"b\\\\", "t\\tr\\rn\\n0\\0", "é\\u{7f}"])'),
        # Combining marks are printable and shown as they are; other non-printables are escaped.
        ([0.0], {"e\u0301": [1.0], "\u0995\u09be": [1.0], "nb\xa0sp\u200b": [1.0]},
         'Trace(len=1, variables=["e\u0301", "nb\\u{a0}sp\\u{200b}", "\u0995\u09be"])'),
    ],
)
def test_repr(times, signals, shown):
    assert repr(Trace(times, signals)) == shown


def test_empty_traces_are_false():
    for empty in (Trace([]), Trace([], {"x": []}), Trace.indexed(0)):
        assert not empty and empty.is_empty and len(empty) == 0
    assert Trace([], {"x": []}).variables == ["x"]


@pytest.mark.parametrize(
    "times, signals, error, message",
    [
        ("012", None, TypeError, "argument 'times': "),
        ([0.0, 1.0], [1.0], TypeError, "argument 'signals': 'list' object cannot be cast as 'dict'"),
        ([0.0, 1.0], {"x": [1.0]}, EvaluationError, "signal `x` has 1 samples but the trace has 2 time points"),
        ([0.0, 1.0, 1.0], None, EvaluationError, "trace times must strictly increase, but time 1 does not follow 1"),
        ([0.0, float("nan")], {"x": ["a", "b"]}, EvaluationError, "a trace time was not finite: NaN"),
        ([0.0], {"x": [float("inf")]}, EvaluationError, "a trace value was not finite: inf"),
        ([0.0], {1: [1.0]}, TypeError, "'int' object cannot be cast as 'str'"),
        ([0.0], {"x": "1"}, TypeError, ""),
        ([0.0], {"x": [None]}, TypeError, ""),
        ([0.0, None], None, TypeError, "argument 'times': "),
    ],
)
def test_constructor_failures(times, signals, error, message):
    with pytest.raises(error) as info:
        Trace(times, signals)
    assert str(info.value).startswith(message)


def test_indexed():
    assert Trace.indexed(4).times.tolist() == [0.0, 1.0, 2.0, 3.0]
    assert Trace.indexed(len=2).variables == []
    with pytest.raises(OverflowError):
        Trace.indexed(-1)
    with pytest.raises(TypeError, match="^argument 'len': "):
        Trace.indexed(1.5)


def test_add_signal_and_add_signals(trace):
    trace.add_signal("x", [7.0, 8.0, 9.0])
    assert trace["x"].tolist() == [7.0, 8.0, 9.0]
    with pytest.raises(EvaluationError):
        trace.add_signal("x", [1.0])
    assert trace["x"].tolist() == [7.0, 8.0, 9.0]
    with pytest.raises(TypeError, match="^argument 'name': "):
        trace.add_signal(1, [1.0, 2.0, 3.0])
    with pytest.raises(TypeError, match="^argument 'values': "):
        trace.add_signal("z", 5)
    with pytest.raises(EvaluationError, match="signal `b` has 1 samples"):
        trace.add_signals({"a": [0.0, 0.0, 0.0], "b": [1.0]})
    assert trace.variables == ["a", "x", "y"]
    with pytest.raises(TypeError, match="^argument 'signals': 'list' object cannot be cast as 'dict'"):
        trace.add_signals([])


def test_lookups(trace):
    with pytest.raises(KeyError) as info:
        trace["z"]
    assert info.value.args == ("z",)
    marker = object()
    assert trace.get("z") is None and trace.get("z", marker) is marker and trace.get("z", None) is None
    with pytest.raises(TypeError, match="^argument 'name': "):
        1 in trace
    with pytest.raises(TypeError, match="^argument 'name': "):
        trace[1]


def test_iteration_is_a_snapshot(trace):
    names = iter(trace)
    trace.add_signal("a", [0.0, 0.0, 0.0])
    assert list(names) == ["x", "y"]


def test_borrow_conflict_while_converting(trace):
    class Values:
        def __len__(self):
            return 3

        def __getitem__(self, i):
            if i >= 3:
                raise IndexError
            trace.times
            return 1.0

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        trace.add_signal("z", Values())
    assert "z" not in trace


def test_from_text():
    assert len(Trace.from_csv("t,x\n0,1\n1,2")) == 2
    assert Trace.from_tsv("t\tx\n0\t1\n1\t2")["x"].tolist() == [1.0, 2.0]
    with pytest.raises(EvaluationError, match="^could not read trace: "):
        Trace.from_csv("t,x\n0,abc")
    with pytest.raises(TypeError, match="^argument 'text': "):
        Trace.from_csv(b"t,x")


def test_from_path(tmp_path):
    path = tmp_path / "run.CSV"
    path.write_text("t,x\n0,1\n1,2\n")
    assert Trace.from_path(str(path))["x"].tolist() == [1.0, 2.0]
    with pytest.raises(EvaluationError, match="^could not read trace: Parquet files need the `parquet` feature enabled$"):
        Trace.from_path(str(tmp_path / "missing.parquet"))
    with pytest.raises(EvaluationError, match="^could not read trace: could not open the file: "):
        Trace.from_path(str(tmp_path / "missing.csv"))
    for bad in (path, str(path).encode()):
        with pytest.raises(TypeError, match="^argument 'path': "):
            Trace.from_path(bad)


@pytest.mark.parametrize("mode", [Interpolation.Linear, Interpolation.ZeroOrderHold, Interpolation.CubicSpline])
def test_prepared_resampling_matches_resample(mode):
    source = Trace([0.0, 1.0, 3.0, 4.0], {"x": [0.0, 2.0, -1.0, 5.0], "y": [1.0, 1.0, 2.0, 0.0]})
    times = [0.0, 0.5, 2.0, 3.5, 4.0]
    direct = source.resample(times, mode)
    prepared = source.prepare(mode)
    assert isinstance(prepared, PreparedTrace)
    source.add_signal("z", [0.0, 0.0, 0.0, 0.0])
    for resampled in (prepared.resample(times), prepared.resample(times=np.array(times))):
        assert resampled.variables == ["x", "y"]
        assert resampled.times.tolist() == times
        for name in ("x", "y"):
            assert resampled[name].tolist() == direct[name].tolist()


@pytest.mark.parametrize(
    "mode, expected",
    [(Interpolation.Linear, [0.0, 2.0, 4.0, 4.0]), (Interpolation.ZeroOrderHold, [0.0, 0.0, 4.0, 4.0])],
)
def test_resample_follows_the_mode(mode, expected):
    source = Trace([0.0, 2.0], {"x": [0.0, 4.0]})
    assert source.resample([-1.0, 1.0, 2.0, 5.0], mode)["x"].tolist() == expected
    assert source.prepare(mode).resample(times=[-1.0, 1.0, 2.0, 5.0])["x"].tolist() == expected


def test_resample_edges():
    one = Trace([1.0], {"x": [2.5]}).prepare(Interpolation.CubicSpline)
    assert one.resample([0.0, 1.0, 7.0])["x"].tolist() == [2.5, 2.5, 2.5]
    assert Trace([0.0], {"x": [1.0]}).prepare(Interpolation.Linear).resample([]).variables == ["x"]
    empty = Trace([], {"x": []}).prepare(Interpolation.Linear)
    for times in ([], [0.0]):
        with pytest.raises(EvaluationError, match="^cannot evaluate robustness over an empty trace"):
            empty.resample(times)
    with pytest.raises(TypeError, match="^argument 'times': "):
        empty.resample("0")
    with pytest.raises(EvaluationError, match="^cannot evaluate robustness over an empty trace"):
        Trace([]).resample([0.0], Interpolation.Linear)
    with pytest.raises(EvaluationError, match="^trace times must strictly increase"):
        Trace([0.0], {"x": [1.0]}).resample([1.0, 0.0], Interpolation.Linear)
    with pytest.raises(TypeError, match="^argument 'interp': 'int' object cannot be cast as 'Interpolation'$"):
        Trace([0.0]).resample([0.0], 2)
    with pytest.raises(TypeError):
        PreparedTrace()
    assert repr(one).startswith("<builtins.PreparedTrace object at ")
