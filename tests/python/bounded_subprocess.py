"""Runs a test case in a subprocess whose address space and CPU time are limited, so that a
regression fails the test instead of the machine."""
import os
import subprocess
import sys
import textwrap

import pytest

import _tolvar

bounded_only = [
    pytest.mark.skipif("TOLVAR_SANITIZED" in os.environ,
                       reason="AddressSanitizer reserves far more address space than any bound"),
    pytest.mark.skipif(sys.platform != "linux", reason="reads the mapped size from /proc"),
]

# Runs in the subprocess before each case. bounded(extra) caps the address space at what is
# mapped so far plus `extra` bytes, and CPU time at a minute: cases need well under a second,
# while a walk over every path of a tree shared 60 levels deep would need 2^60 steps.
PRELUDE = """
import resource

import numpy as np

from _tolvar import Expr, Formula, Trace

MiB = 2**20


def bounded(extra):
    with open("/proc/self/status") as status:
        mapped = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
    resource.setrlimit(resource.RLIMIT_AS, (mapped + extra, mapped + extra))
    resource.setrlimit(resource.RLIMIT_CPU, (60, 60))
"""


def module_env(**variables):
    """The environment of a child process that imports the module under test: this process's,
    with `variables` set and the module's folder first on PYTHONPATH."""
    env = dict(os.environ, **variables)
    module_dir = os.path.dirname(_tolvar.__file__)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, env.get("PYTHONPATH")]))
    return env


def run_bounded(case, **variables):
    """Runs `case` after the prelude, with `variables` set in the child's environment."""
    env = module_env(OPENBLAS_NUM_THREADS="1", **variables)
    done = subprocess.run([sys.executable, "-c", PRELUDE + textwrap.dedent(case)], env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr[-3000:] or f"ended by signal {-done.returncode}"
