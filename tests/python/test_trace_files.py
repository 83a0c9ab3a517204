"""Trace files written by other tools: MAT-files saved by SciPy, databases by Python's sqlite3."""
import io
import sqlite3
import struct
import sys

import numpy as np
import pytest
import scipy.io

from _tolvar import EvaluationError, Trace


@pytest.mark.parametrize("compressed", [False, True])
@pytest.mark.parametrize("oned_as", ["row", "column"])
def test_scipy_mat_file_every_numeric_class(tmp_path, compressed, oned_as):
    path = tmp_path / "run.mat"
    big = np.int64(2**53 + 1)
    scipy.io.savemat(path, {
        "time": np.arange(4) * 0.25,
        "f32": np.array([0.1, 1, 2, 3], dtype=np.float32),
        "i8": np.array([-128, 0, 1, 127], dtype=np.int8),
        "u16": np.array([0, 1, 2, 65535], dtype=np.uint16),
        "i64": np.array([big, 0, -1, 5], dtype=np.int64),
        "u64": np.array([2**64 - 1, 0, 1, 2], dtype=np.uint64),
        "z": np.array([1 + 2j, 3, 4, 5]),
        "flag": np.array([True, False, True, True]),
        "grid": np.arange(4.0).reshape(2, 2),
        "name": "text is skipped",
        "nested": {"field": np.ones(3)},
    }, do_compression=compressed, oned_as=oned_as)
    trace = Trace.from_path(str(path))
    assert trace.times.tolist() == [0, 0.25, 0.5, 0.75]
    assert trace.variables == ["f32", "flag", "grid", "i64", "i8", "u16", "u64", "z"]
    assert trace["f32"].tolist() == [float(np.float32(0.1)), 1, 2, 3]
    assert trace["i64"].tolist() == [2.0**53, 0, -1, 5]
    assert trace["u64"].tolist() == [2.0**64, 0, 1, 2]
    assert trace["z"].tolist() == [1, 3, 4, 5]
    assert trace["flag"].tolist() == [1, 0, 1, 1]
    assert trace["grid"].tolist() == [0, 2, 1, 3]  # column-major


def test_scipy_mat_file_with_a_short_variable(tmp_path):
    path = tmp_path / "short.mat"
    scipy.io.savemat(path, {"t": np.arange(5.0), "x": np.arange(4.0)})
    with pytest.raises(EvaluationError,
                       match="^could not read trace: signal `x` has 4 samples but the trace has 5 "
                             "time points$"):
        Trace.from_path(str(path))


def mat_with_int8_element(path):
    """A Level 5 file whose first element is a plain Int8 element, then a double row vector."""
    header = b"MATLAB 5.0 MAT-file".ljust(116, b" ") + bytes(8) + struct.pack("<H", 0x0100) + b"IM"
    skipped = struct.pack("<II", 1, 3) + b"abc" + bytes(5)
    content = (struct.pack("<II", 6, 8) + struct.pack("<II", 6, 0)
               + struct.pack("<II", 5, 8) + struct.pack("<ii", 1, 2)
               + struct.pack("<II", 1, 1) + b"t" + bytes(7)
               + struct.pack("<II", 9, 16) + struct.pack("<dd", 0.0, 1.0))
    matrix = struct.pack("<II", 14, len(content)) + content
    path.write_bytes(header + skipped + matrix)


def test_skipped_element_line_goes_to_file_descriptor_1(tmp_path, capfd, monkeypatch):
    path = tmp_path / "skip.mat"
    mat_with_int8_element(path)
    replaced = io.StringIO()
    monkeypatch.setattr(sys, "stdout", replaced)
    trace = Trace.from_path(str(path))
    monkeypatch.undo()
    assert trace.times.tolist() == [0, 1]
    # Written to the process's standard output, not through sys.stdout.
    assert replaced.getvalue() == ""
    assert capfd.readouterr().out == (
        "Unsupported variable type: Int8 (must be Matrix or Compressed)\n")


def test_mat_file_of_version_7_3_is_refused(tmp_path):
    path = tmp_path / "new.mat"
    path.write_bytes(b"MATLAB 7.3 MAT-file, Platform: GLNXA64".ljust(512, b"\0"))
    with pytest.raises(EvaluationError,
                       match="^could not read trace: HDF5 files need the `hdf5` feature enabled$"):
        Trace.from_path(str(path))


def test_python_sqlite3_database_with_autoincrement(tmp_path):
    path = tmp_path / "log.db"
    con = sqlite3.connect(path)
    con.execute("CREATE TABLE readings(id INTEGER PRIMARY KEY AUTOINCREMENT, time REAL, "
                "speed REAL, note TEXT)")
    con.executemany("INSERT INTO readings(time, speed, note) VALUES (?, ?, ?)",
                    [(0.0, 1.5, "a"), (0.5, 2, "b"), (1.0, 2.5, None)])
    con.commit()
    con.close()
    before = path.read_bytes()
    trace = Trace.from_path(str(path))
    assert trace.times.tolist() == [0, 0.5, 1]
    assert trace.variables == ["id", "speed"]
    assert trace["speed"].tolist() == [1.5, 2, 2.5]
    assert path.read_bytes() == before


def test_sqlite_failures_name_the_database(tmp_path):
    missing = tmp_path / "missing.sqlite"
    with pytest.raises(EvaluationError) as error:
        Trace.from_path(str(missing))
    assert str(error.value) == (
        f"could not read trace: could not open the database: unable to open database file: "
        f"{missing}")
    text = tmp_path / "notes.db"
    text.write_text("plain text, no database" * 10)
    with pytest.raises(EvaluationError,
                       match="^could not read trace: no table to read: file is not a database$"):
        Trace.from_path(str(text))
