import pytest

from _tolvar import EvaluationError, Formula, FormulaBank, ParseError, SemanticError, Trace


@pytest.fixture
def trace():
    return Trace([0.0, 1.0], {"x": [1.0, 3.0]})


def test_empty_bank():
    bank = FormulaBank()
    assert len(bank) == 0 and not bank and bank.ids == []
    assert repr(bank) == "FormulaBank(formulas=0)"
    assert bank.robustness(Trace([])) == {} and bank.robustness_dense(Trace([])) == {}


def test_evaluates_every_entry_in_order(trace):
    bank = FormulaBank()
    bank.add("b", "x > 0")
    bank.add("a", Formula.parse("eventually[0, inf](x > 2)"))
    bank.add("b", "x > -1")
    assert bank.ids == ["b", "a", "b"] and len(bank) == 3 and repr(bank) == "FormulaBank(formulas=3)"
    result = bank.robustness(trace)
    assert list(result.items()) == [("b", 2.0), ("a", 1.0)]
    assert bank.robustness_dense(trace) == {"b": 2.0, "a": 1.0}


def test_bank_keeps_its_own_formulas(trace):
    f = Formula.parse("x > 0")
    bank = FormulaBank()
    bank.add("f", f)
    ids = bank.ids
    ids.append("z")
    assert bank.ids == ["f"]
    assert bank.robustness(trace) == {"f": 1.0}


def test_first_failing_entry_is_reported(trace):
    bank = FormulaBank()
    bank.add("ok", "x > 0")
    bank.add("missing", "z > 0")
    bank.add("divides", "x / 0 > 0")
    with pytest.raises(SemanticError, match="`z`"):
        bank.robustness(trace)
    with pytest.raises(EvaluationError, match="^cannot evaluate robustness over an empty trace"):
        bank.robustness_dense(Trace([]))


@pytest.mark.parametrize(
    "args, error, message",
    [
        (("a", 5), TypeError, "'int' object cannot be cast as 'Formula'"),
        ((5, "x > 0"), TypeError, "argument 'id': 'int' object cannot be cast as 'str'"),
        (("a", "x >"), ParseError, ""),
        (("a",), TypeError, "FormulaBank.add() missing 1 required positional argument: 'formula'"),
    ],
)
def test_add_failures(args, error, message):
    bank = FormulaBank()
    with pytest.raises(error) as info:
        bank.add(*args)
    assert str(info.value).startswith(message)
    assert len(bank) == 0


def test_trace_argument_must_be_a_trace():
    with pytest.raises(TypeError, match="^argument 'trace': 'list' object cannot be cast as 'Trace'$"):
        FormulaBank().robustness([])
