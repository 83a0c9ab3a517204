import _tolvar


def test_version():
    assert _tolvar.__version__ == "0.3.1"
