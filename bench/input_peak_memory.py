"""Peak memory of reading large and hostile inputs: formula texts and trace files of every
reader, as a multiple of the input's size. Each case runs in a child process of its own, which
measures how far its resident memory rose above what it held before the call (the input itself
is already held then, so the figure is what reading costs on top of it, the result included),
and how much of that the result keeps.

    PYTHONPATH=build/dev/python python3 bench/input_peak_memory.py [MEGABYTES] [CASE...]

The default size is 20 MB; a case that passes the address-space cap of its child (16 times its
input, at least 1 GiB) is shown as refused instead of taking the machine's memory.
"""
import ctypes
import io
import itertools
import os
import resource
import sqlite3
import subprocess
import sys
import tempfile

import numpy as np
import scipy.io

from _tolvar import Formula, Trace


LOWER = "abcdefghijklmnopqrstuvwxyz"


def short_names(count, alphabet=LOWER + LOWER.upper()):
    """`count` distinct names, as short as the alphabet allows."""
    names = []
    for length in itertools.count(1):
        for letters in itertools.product(alphabet, repeat=length):
            names.append("".join(letters))
            if len(names) == count:
                return names


def flat_formula(size):
    """Groups of ten predicates joined by `and`, then groups of ten of those joined by `or`,
    level over level, and enough of the largest blocks joined by `or` to reach the size: wide,
    and within the parser's nesting counter at every size."""
    block = "(" + " and ".join(f"s{j} + 2.5 * o >= 17.25 % r{j}" for j in range(10)) + ")"
    while len(block) * 10 < size:
        block = "(" + " or ".join([block] * 10) + ")"
    return " or ".join([block] * max(1, size // len(block)))


def delimited_rows(size, columns, delimiter=","):
    header = delimiter.join(["time"] + short_names(columns - 1, LOWER)) + "\n"
    row = delimiter.join("0" * columns) + "\n"
    return header + row * max(1, (size - len(header)) // len(row))


def distinct_header(size, delimiter=","):
    count = size // 4
    return delimiter.join(short_names(count))


def numbered_header(size):
    """c0000000,c0000001,...: distinct names of eight characters, as a program numbers them."""
    names, total = [], 0
    while total < size:
        names.append(f"c{len(names):07d}")
        total += len(names[-1]) + 1
    return ",".join(names)


def mat_file(path, size, *, variables=None, compressed=False):
    if variables:
        data = {name: np.zeros(1) for name in short_names(variables)}
    else:
        data = {"time": np.arange(size // 16, dtype=float), "x": np.zeros(size // 16)}
    buffer = io.BytesIO()
    scipy.io.savemat(buffer, data, do_compression=compressed)
    with open(path, "wb") as f:
        f.write(buffer.getvalue())


def sqlite_file(path, size, columns):
    names = ", ".join(f'"{name}"' for name in ["time"] + short_names(columns - 1, LOWER))
    with sqlite3.connect(path) as db:
        db.execute(f"CREATE TABLE t ({names})")
        row = "(" + ", ".join(["?"] + ["0"] * (columns - 1)) + ")"
        rows = size // (columns + 6)
        db.executemany(f"INSERT INTO t VALUES {row}", ((i,) for i in range(rows)))


def attempt(call, *args):
    """The result of the call, or the name of the exception that refused the input."""
    try:
        return call(*args)
    except Exception as e:  # a refusal is the expected end of many cases
        return type(e).__name__


def parse(text):
    return len(text.encode()), lambda: attempt(Formula.parse, text)


def read_text(text, delimiter=","):
    read = Trace.from_csv if delimiter == "," else Trace.from_tsv
    return len(text.encode()), lambda: attempt(read, text)


def read_file(write):
    path = os.path.join(tempfile.mkdtemp(), write.__name__)
    write(path)
    return os.path.getsize(path), lambda: attempt(Trace.from_path, path)


def cases(size):
    def mat_path(name, **kw):
        def write(path):
            mat_file(path + ".mat", size, **kw)
            os.rename(path + ".mat", path)

        write.__name__ = name + ".mat"
        return write

    def sqlite_path(name, columns):
        def write(path):
            sqlite_file(path, size, columns)

        write.__name__ = name + ".sqlite"
        return write

    return {
        "formula: ( repeated": lambda: parse("(" * size),
        "formula: x > 0 and ... (refused)": lambda: parse("x > 0 and " * (size // 10) + "x > 0"),
        "formula: not-word tokens, $ at end": lambda: parse("x " * (size // 2) + "$"),
        "formula: comment only": lambda: parse("#" + "c" * size),
        "formula: non-ASCII names, $ at end": lambda: parse("é " * (size // 3) + "$"),
        "formula: flat, parses": lambda: parse(flat_formula(size)),
        "csv: one line of a,a,a...": lambda: read_text("a," * (size // 2)),
        "csv: header of distinct names": lambda: read_text(distinct_header(size)),
        "tsv: header of distinct names": lambda: read_text(distinct_header(size, "\t"), "\t"),
        "csv: header of numbered names": lambda: read_text(numbered_header(size)),
        'csv: header of quoted "a""" fields': lambda: read_text('"a""",' * (size // 6)),
        "csv: rows of 0 in 2 columns": lambda: read_text(delimited_rows(size, 2)),
        "csv: rows of 0 in 1000 columns": lambda: read_text(delimited_rows(size, 1000)),
        "mat: two columns": lambda: read_file(mat_path("columns")),
        "mat: one-element variables": lambda: read_file(mat_path("many", variables=size // 100)),
        "mat: compressed zeros": lambda: read_file(mat_path("zeros", compressed=True)),
        "sqlite: rows of 0 in 2 columns": lambda: read_file(sqlite_path("narrow", 2)),
        "sqlite: rows of 0 in 1000 columns": lambda: read_file(sqlite_path("wide", 1000)),
    }


def status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


def measure(name, size):
    input_bytes, run = cases(size)[name]()
    cap = max(16 * input_bytes, 1 << 30) + status_kib("VmSize") * 1024
    _, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (cap, hard))
    trim = ctypes.CDLL(None).malloc_trim  # memory freed but held by the allocator is not counted
    trim(0)
    before = status_kib("VmRSS")
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")  # the peak now starts from the current size
    try:
        result = run()
    except MemoryError:
        result = "refused by the cap"
    trim(0)
    kept = (status_kib("VmRSS") - before) * 1024
    rise = (status_kib("VmHWM") - before) * 1024
    resource.setrlimit(resource.RLIMIT_AS, (hard, hard))  # room again to describe the result
    if isinstance(result, Trace):
        result = f"{len(result.variables)} signals"
    elif not isinstance(result, str):
        result = type(result).__name__
    print(f"{name:38} {input_bytes / 1e6:7.1f} MB {rise / input_bytes:7.2f} x "
          f"{kept / input_bytes:7.2f} x   {result}")


def main():
    if sys.argv[1:2] == ["--case"]:
        measure(sys.argv[3], int(sys.argv[2]))
        return
    size = int(float(sys.argv[1]) * 1e6) if len(sys.argv) > 1 else 20_000_000
    chosen = sys.argv[2:] or list(cases(0))
    print(f"{'case':38} {'input':>10} {'peak':>9} {'result':>9}   outcome")
    for name in chosen:
        subprocess.run([sys.executable, __file__, "--case", str(size), name], check=False)


if __name__ == "__main__":
    main()
