"""Large and hostile formula texts and delimited texts are read within a bound of memory, in a
subprocess whose address space is limited to a few times the input's size."""
import pytest

from bounded_subprocess import bounded_only, run_bounded

pytestmark = bounded_only


def read_within(data, call, times, outcome):
    """`call(data)` with room for `times` the data's size beyond what the subprocess held once
    the data was made (and 64 MiB for the interpreter's own needs) ends in `outcome`: the
    number of signals of a trace, or the type and text of the exception."""
    run_bounded(f"""
        data = {data}
        bounded(int({times} * len(data)) + 64 * MiB)
        try:
            result = {call}(data)
            outcome = str(len(result.variables)) if isinstance(result, Trace) else "parsed"
        except Exception as error:
            outcome = f"{{type(error).__name__}} {{error}}"
        assert outcome == {outcome!r}, outcome
    """)


NESTS = "ParseError parse error at line 1, column {}: formula nests deeper than the limit of 256"


@pytest.mark.parametrize("data, call, times, outcome", [
    # Ten million parentheses: refused at the limit without a token list (which took 110 times
    # the text), and a lexical error at the very end still comes first.
    ('"(" * 10**7', "Formula.parse", 1, NESTS.format(65)),
    ('"(" * 10**7 + "$"', "Formula.parse",
     1, "ParseError parse error at line 1, column 10000001: unexpected character `$`"),
    ('"x > 0 and " * 10**6 + "x > 0"', "Formula.parse", 1, NESTS.format(2511)),
    ('"x " * (5 * 10**6) + "$"', "Formula.parse",
     1, "ParseError parse error at line 1, column 10000001: unexpected character `$`"),
    # A line of 5 million short fields (8 GB for 100 MB before): two names, "a" and "".
    ('"a," * (5 * 10**6)', "Trace.from_csv", 1, "2"),
    ('"a\\t" * (5 * 10**6)', "Trace.from_tsv", 1, "2"),
    # Cells of one character: 8 bytes of values for 2 bytes of text, and no room beyond.
    ('"time,x,y\\n" + "0,0,0\\n" * (2 * 10**6)', "Trace.from_csv", 4.5,
     "EvaluationError could not read trace: trace times must strictly increase, but time 0 "
     "does not follow 0"),
])
def test_large_texts_are_read_within_a_bound(data, call, times, outcome):
    read_within(data, call, times, outcome)


def test_a_header_of_distinct_names_costs_little_beyond_the_trace():
    # The trace takes about 100 bytes a signal for its own map entry; reading added 170 more.
    header = '"\\t".join(f"c{i}" for i in range(10**6))'
    read_within(header, "Trace.from_tsv", 20, "999999")
