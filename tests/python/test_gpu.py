"""The `gpu` submodule: the availability probe."""
import os
import subprocess
import sys

from _tolvar import gpu


def test_is_available_answers_the_same_every_call():
    first = gpu.is_available()
    assert isinstance(first, bool)
    assert all(gpu.is_available() is first for _ in range(3))
    assert gpu.is_available.__doc__.startswith(
        "Whether a compatible GPU device is available for the accelerated paths.")


def test_the_probe_prints_nothing_to_standard_output():
    code = "import _tolvar; _tolvar.gpu.is_available()"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, check=True,
                         env={**os.environ, "PYTHONPATH": ":".join(sys.path)})
    assert out.stdout == b""


def test_without_the_wgpu_package_there_is_no_gpu():
    # A module finder that hides the package: the library is then never found.
    code = """
import sys, importlib.abc
class Hide(importlib.abc.MetaPathFinder):
    def find_spec(self, name, path, target=None):
        if name == "wgpu":
            raise ModuleNotFoundError(name)
sys.meta_path.insert(0, Hide())
import _tolvar
print(_tolvar.gpu.is_available())
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, check=True,
                         env={**os.environ, "PYTHONPATH": ":".join(sys.path)})
    assert out.stdout == b"False\n"
