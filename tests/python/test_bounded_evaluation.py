"""Evaluation of long and shared trees within bounds. Each case runs in a subprocess whose address
space and CPU time are limited, so that a regression fails the test instead of the machine."""
import pytest

from bounded_subprocess import bounded_only, run_bounded

pytestmark = bounded_only


@pytest.mark.parametrize("method", ["robustness_signal", "robustness_dense_signal"])
def test_long_sums_need_columns_for_their_depth_not_their_size(method):
    # An 8 MB signal; a column for each of the sum's 199 inner nodes would be 1.6 GB.
    run_bounded(f"""
        n = 10**6
        trace = Trace(np.arange(n, dtype=float), {{"x": np.ones(n)}})
        f = Formula.parse(" + ".join(["x"] * 200) + " > 0")
        bounded(128 * MiB)
        assert np.all(np.asarray(f.{method}(trace)) == 200)
    """)


@pytest.mark.parametrize("method", ["robustness", "robustness_dense", "robustness_signal",
                                    "robustness_dense_signal"])
def test_shared_terms_are_evaluated_once(method):
    # 61 distinct nodes and 2^60 paths.
    run_bounded(f"""
        trace = Trace(np.arange(10.0), {{"x": np.ones(10)}})
        e = Expr.var("x")
        for _ in range(60):
            e = e + e
        f = e > e / 2
        bounded(64 * MiB)
        assert np.all(np.asarray(f.{method}(trace)) == 2.0**59)
        assert f.variables == ["x"]
    """)


@pytest.mark.parametrize("method", ["robustness", "robustness_dense", "robustness_signal",
                                    "robustness_dense_signal"])
def test_shared_subformulas_are_evaluated_and_queried_once(method):
    # Over a rising x both windows keep x itself, at every level; 121 distinct nodes.
    run_bounded(f"""
        x = np.arange(10.0) + 1
        trace = Trace(np.arange(10.0), {{"x": x}})
        f = Formula.parse("x > 0")
        for _ in range(60):
            f = f.always(0, 1) & f.eventually(0, 1)
        bounded(64 * MiB)
        got = np.asarray(f.{method}(trace))
        assert np.all(got == (x if got.ndim else x[0])), got
        assert (f.variables, f.depth, f.is_temporal) == (["x"], 121, True)
    """)


def test_streaming_compiles_shared_atomic_subformulas_once():
    # A predicate over 2^60 paths of one sum, and connectives shared 60 levels deep over it.
    run_bounded("""
        from _tolvar import OnlineMonitor
        e = Expr.var("x")
        for _ in range(60):
            e = e + e
        f = g = e > e / 2
        for _ in range(60):
            g = g & (g | f)
        bounded(64 * MiB)
        assert OnlineMonitor(g).update(0.0, {"x": 1.0}).value == 2.0**59
    """)


def test_streaming_compiles_shared_windows_as_their_text_spelled_out():
    # 12287 copies of shared windows and junctions: what the printed text compiles to as well.
    run_bounded("""
        from _tolvar import OnlineMonitor
        f = Formula.parse("always[0, 1](x > 0) and y < 3")
        for _ in range(12):
            f = f & f
        bounded(512 * MiB)
        shared, spelled = OnlineMonitor(f), OnlineMonitor(Formula.parse(str(f)))
        for t in (0.0, 0.5, 1.0, 1.5):
            sample = {"x": t - 0.7, "y": 1.0}
            assert repr(shared.update(t, sample)) == repr(spelled.update(t, sample))
    """)


def test_streaming_refuses_windows_shared_past_what_memory_holds():
    # Each use of a shared window needs a state of its own: 3 * 2^60 copies are refused up front.
    run_bounded("""
        from _tolvar import EvaluationError, OnlineMonitor
        f = Formula.parse("x > 0")
        for _ in range(60):
            f = f.always(0, 1) & f.eventually(0, 1)
        bounded(64 * MiB)
        try:
            OnlineMonitor(f)
        except EvaluationError as e:
            assert ("take 3458764513820540925 stream nodes, one copy per use, needing at least "
                    "16 EiB of memory, more than ") in str(e), e
        else:
            raise SystemExit("not refused")
    """)
