import importlib
import shutil
import subprocess
import sys

import pytest

import _tolvar


def test_repeated_import_gives_the_kept_module():
    import _tolvar as again

    assert again is _tolvar
    assert _tolvar.__version__ == "0.3.1"
    assert _tolvar.__doc__ == ""


def test_all_lists_names_in_registration_order():
    assert _tolvar.__all__[:10] == [
        "__version__", "TolvarError", "ParseError", "SemanticError", "EvaluationError",
        "TimeMode", "Config", "Robustness", "Interval", "Interpolation",
    ]
    for name in _tolvar.__all__:
        assert hasattr(_tolvar, name)


def test_second_initialisation_raises_import_error():
    # In a child process: the refused start-up must not disturb this test session's module.
    code = """
import sys
import _tolvar
del sys.modules["_tolvar"]
try:
    import _tolvar
except ImportError as e:
    assert "only be initialized once per interpreter process" in str(e), e
else:
    raise SystemExit("no ImportError")
"""
    subprocess.run([sys.executable, "-c", code], check=True)


@pytest.mark.skipif(not sys.platform.startswith("linux") or not shutil.which("nm"),
                    reason="reads the ELF dynamic symbol table")
def test_start_up_function_is_the_only_exported_symbol():
    listing = subprocess.run(["nm", "-D", "--defined-only", _tolvar.__file__],
                             check=True, capture_output=True, text=True).stdout
    assert [line.split()[-1] for line in listing.splitlines()] == ["PyInit__tolvar"]


def test_exception_hierarchy():
    assert issubclass(_tolvar.TolvarError, Exception)
    assert _tolvar.TolvarError.__doc__ == "Base class for TOLVAR errors."
    docs = {
        _tolvar.ParseError: "A formula failed to parse.",
        _tolvar.SemanticError: "A well-formed formula means something invalid.",
        _tolvar.EvaluationError: "An evaluation, data, or fit error.",
    }
    for cls, doc in docs.items():
        assert cls.__bases__ == (_tolvar.TolvarError,)
        assert not issubclass(cls, ValueError)
        assert cls.__module__ == "_tolvar"
        assert cls.__doc__ == doc
    assert _tolvar.ParseError.__name__ == "ParseError"


@pytest.mark.parametrize("cls", ["Config", "Robustness", "Interval", "TimeMode", "Interpolation"])
def test_classes_are_sealed_heap_types(cls):
    c = getattr(_tolvar, cls)
    assert c.__module__ == "builtins"
    assert c.__name__ == c.__qualname__ == cls
    with pytest.raises(TypeError):
        type("Derived", (c,), {})


def test_instances_have_no_dict_or_weakrefs():
    import weakref

    cfg = _tolvar.Config()
    with pytest.raises(AttributeError):
        cfg.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(cfg)
    assert hash(cfg) == hash(cfg)  # identity hash
