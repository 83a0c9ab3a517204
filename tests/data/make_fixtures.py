"""Writes the reader fixtures that come from other tools: Python's sqlite3 and SciPy.

Run from this directory: python3 make_fixtures.py
"""
import os
import sqlite3

import numpy as np
import scipy.io


def python_sqlite3_db():
    path = "python_sqlite3.db"
    if os.path.exists(path):
        os.remove(path)
    con = sqlite3.connect(path)
    con.execute("CREATE TABLE samples(id INTEGER PRIMARY KEY AUTOINCREMENT, time REAL, speed REAL)")
    con.executemany("INSERT INTO samples(time, speed) VALUES (?, ?)",
                    [(0.0, 3.0), (0.5, 4.5), (1.0, 6.0)])
    con.commit()
    con.close()


def scipy_mat_files():
    variables = {
        "t": np.array([0.0, 0.5, 1.0, 1.5]),
        "speed": np.array([1.0, 2.0, 3.0, 4.0]),
        "gear": np.array([1, 2, 2, 3], dtype=np.int16),
        "grid": np.array([[1.0, 2.0], [3.0, 4.0]]),
        "label": "not numeric",
        "cells": np.array([[np.array([1.0]), "x"]], dtype=object),
        "meta": {"a": 1.0},
    }
    scipy.io.savemat("scipy_v5.mat", variables, do_compression=False)
    scipy.io.savemat("scipy_v5_compressed.mat", variables, do_compression=True)


if __name__ == "__main__":
    python_sqlite3_db()
    scipy_mat_files()
