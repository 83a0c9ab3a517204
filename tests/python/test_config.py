import pytest

from _tolvar import Config, Interpolation, Interval, Robustness, TimeMode


@pytest.mark.parametrize("build, text", [
    (lambda: Config(), "Config(time=TimeMode.Discrete)"),
    (lambda: Config(TimeMode.Dense), "Config(time=TimeMode.Dense)"),
    (lambda: Config(time=TimeMode.Dense), "Config(time=TimeMode.Dense)"),
])
def test_config_repr(build, text):
    assert repr(build()) == text


@pytest.mark.parametrize("call, message", [
    (lambda: Config(None), "argument 'time': 'NoneType' object cannot be cast as 'TimeMode'"),
    (lambda: Config(time=1), "argument 'time': 'int' object cannot be cast as 'TimeMode'"),
    (lambda: Config(Interpolation.Linear),
     "argument 'time': 'Interpolation' object cannot be cast as 'TimeMode'"),
    (lambda: Config(TimeMode.Dense, TimeMode.Dense),
     "Config.__new__() takes from 0 to 1 positional arguments but 2 were given"),
    (lambda: Config(TimeMode.Dense, time=TimeMode.Dense),
     "Config.__new__() got multiple values for argument 'time'"),
    (lambda: Config(mode=TimeMode.Dense), "Config.__new__() got an unexpected keyword argument 'mode'"),
])
def test_config_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_config_time_is_a_new_member_each_read():
    cfg = Config(TimeMode.Dense)
    assert cfg.time == TimeMode.Dense
    assert cfg.time is not cfg.time
    assert Config().time == TimeMode.Discrete
    with pytest.raises(AttributeError):
        cfg.time = TimeMode.Discrete


@pytest.mark.parametrize("cls, name", [(Robustness, "Robustness"), (Interval, "Interval"),
                                       (TimeMode, "TimeMode"), (Interpolation, "Interpolation")])
def test_classes_without_constructor(cls, name):
    with pytest.raises(TypeError) as info:
        cls(0)
    assert str(info.value) == f"cannot create 'builtins.{name}' instances"


def test_docstrings():
    assert Config.__doc__ == "Monitor settings."
    assert Config.__text_signature__ in (None, "(time=...)")
    assert Robustness.__doc__ == "A robustness verdict."
    assert Interval.__doc__ == "A time span [start, end] where a property does not hold."
    assert TimeMode.__doc__ == "How time between samples is read."


@pytest.mark.parametrize("member, value, text", [
    (TimeMode.Discrete, 0, "TimeMode.Discrete"),
    (TimeMode.Dense, 1, "TimeMode.Dense"),
    (Interpolation.Linear, 0, "Interpolation.Linear"),
    (Interpolation.ZeroOrderHold, 1, "Interpolation.ZeroOrderHold"),
    (Interpolation.CubicSpline, 2, "Interpolation.CubicSpline"),
])
def test_enum_value_and_printed_form(member, value, text):
    assert int(member) == value
    assert repr(member) == str(member) == text


def test_enum_equality():
    import numpy as np

    assert TimeMode.Dense == 1 and TimeMode.Dense == True and TimeMode.Dense == np.int64(1)
    assert TimeMode.Discrete == 0 and TimeMode.Dense != 0
    assert TimeMode.Dense == TimeMode.Dense and TimeMode.Dense != TimeMode.Discrete
    # Refused operands fall back to identity.
    for other in (1.0, "Dense", 2**70, Interpolation.ZeroOrderHold, None):
        assert TimeMode.Dense != other
        assert not (TimeMode.Dense == other)


def test_enum_members_are_unordered_and_unhashable():
    with pytest.raises(TypeError):
        TimeMode.Discrete < TimeMode.Dense
    with pytest.raises(TypeError):
        {TimeMode.Dense}
    with pytest.raises(TypeError):
        [0, 1][TimeMode.Dense]  # no __index__
