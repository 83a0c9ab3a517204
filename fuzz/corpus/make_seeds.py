"""Writes the seed corpora of the fuzz harnesses, one directory per harness, from hand-written
cases and from the reader fixtures in tests/data.

Run from the repository root once the module is built:
    PYTHONPATH=build/dev/python python3 fuzz/corpus/make_seeds.py
"""
import os
import sqlite3
import struct

from _tolvar import Formula, NoiseModel

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "tests", "data")

FORMULA_TEXTS = {
    "predicate": "x > 1",
    "comparisons": "a < 1 and b <= 2 and c >= 3 and d == 4 and e != 5",
    "terms": "max(x, 2 * y) - abs(z) / 3 % 4 ^ 2 ^ 0.5 <= min(a, b) + f()",
    "unary_minus": "--x < -3",
    "implies_chain": "a > 0 -> b > 0 -> c > 0",
    "or_and": "a > 0 || b > 0 | c > 0 & d > 0 && e > 0",
    "until_since": "a > 0 since[1, 3] b > 0 until[0, 2] c > 0 U d > 0 S e > 0",
    "temporal_prefixes": "G[0, 5] (F[1,2.5] (H[0, 2] (O (X (not ! x > 0)))))",
    "keywords": "always (eventually (historically (once (next (globally (finally x > 0))))))",
    "probabilistic": "P >= 0.9 (x > 1) and P<0.1(always[0,5] x > 0) or P > -0 (y > 1) -> P <= 1 (z > 0)",
    "numbers": "x != 1.5e3 % 7 and y == 1e-7 and z > 1e23 and w < 1.7976931348623157e308",
    "intervals": "always[-0, 1] x > 0 and eventually[2, 2] y > 0 and once[0, inf] z > 0",
    "names": "é > 1 and nan > NaN and _x1 > Always # a comment",
    "parentheses": "((x)) > 1 and ((x > 0) -> (y > 0)) and (x + 1) * 2 > y",
    "lines": "x > 0\n  and\ty > 0\r\n",
    "conjunction_63": " and ".join(f"x{i} > {i}" for i in range(63)),
    "conjunction_64": " and ".join(f"x{i} > {i}" for i in range(64)),
    "disjunction_100": " or ".join(f"x > {i}" for i in range(100)),
    "nested_parentheses": "(" * 60 + "x > 0" + ")" * 60,
    "nested_not": "not " * 200 + "x > 0",
    "error_unclosed": "always[0, 5] (x > 0",
    "error_bounds": "eventually[3, 1] x > 0",
    "error_character": "x > 0 $ y",
    "error_threshold": "P >= 1.5 (x > 0)",
}

# Forms the reader takes besides the writer's own: records as arrays, unit variants as objects,
# members in any order, unknown members, whitespace.
FORMULA_JSON = {
    "predicate_as_array": '{"Predicate":[{"Variable":"x"},"Greater",{"Literal":1e0}]}',
    "members_reordered": '{"Predicate":{"rhs":{"Literal":1},"op":{"Greater":null},"lhs":{"Variable":"x"}}}',
    "unknown_members": '{"Predicate":{"lhs":{"Binary":[{"Mul":null},{"Variable":"x"},{"Literal":2}]},'
                       '"op":"Less","rhs":{"Call":["f",[]]},"x":{"y":[1,[2]]}}}',
    "interval_as_array": '{"Once":[[0,5],{"Predicate":{"lhs":{"Variable":"x"},"op":"Less","rhs":{"Literal":1}}}]}',
    "interval_without_upper": '{"Once":[{"lower":1},{"Predicate":{"lhs":{"Variable":"x"},"op":"Less","rhs":{"Literal":1}}}]}',
    "whitespace": ' {\n "Not" : {"Predicate":{"lhs":{"Variable":"x"},\t"op":"Equal","rhs":{"Literal":-0.0}}}} \r\n',
    "escapes": '{"Predicate":{"lhs":{"Variable":"a\\"b\\\\c\\u00e9\\ud83d\\ude00"},"op":"Less","rhs":{"Literal":1.5e-300}}}',
    "error_variant": '{"Eventualy":[]}',
    "error_bounds": '{"Always":[{"lower":2.0,"upper":1.0},{"Predicate":{"lhs":{"Variable":"x"},"op":"Greater","rhs":{"Literal":0.0}}}]}',
    "error_truncated": '{"And":[{"Predicate":{"lhs":{"Variable":"x"},',
}

# Noise models as the writer writes them, and forms only the reader takes.
NOISE_MODELS = {
    "gaussian": lambda N: N.gaussian(0, 1),
    "binomial": lambda N: N.binomial(2**64 - 1, 0.5),
    "bootstrap": lambda N: N.bootstrap([0.1, -2.5e-300, 1e16, -0.0]),
    "truncated_normal": lambda N: N.truncated_normal(0, 1, -1, 1),
    "nested_mixture": lambda N: N.mixture([1, 3], [N.student_t(3, 0, 1), N.mixture(
        [2], [N.weibull(1.5, 2)])]),
}
NOISE_JSON = {
    "arrays": '[{"Mixture":[[1,2],3,[[{"Dirac":[1]}],{"kind":{"Poisson":{"lambda":2}}}]]}]',
    "members_reordered": '{"v":[{"x":null}],"kind":{"Gamma":{"scale":2,"x":"y","shape":1e0}}}',
    "whitespace": ' {\n "kind" : { "Rayleigh" : { "scale" : 1.5 } } } \r\n',
    "error_check": '{"kind":{"Mixture":{"weights":[1],"total":1,"components":'
                   '[{"kind":{"Beta":{"alpha":0,"beta":1}}}]}}}',
    "error_variant": '{"kind":{"gaussian":{"mean":0,"std_dev":1}}}',
    "error_count": '{"kind":{"Binomial":{"n":-3,"p":0.5}}}',
}

CSV_TEXTS = {
    "plain.csv": "time,x\n0,1\n1,2\n",
    "crlf_bom.csv": "\ufefftime,x\r\n0,1\r\n1,2\r\n",
    "quoted.csv": 'time,"a,b","c\nd","e""f"\n0,1,2,3\n',
    "no_time_column.csv": "a,b\n0,5\n1,6\n",
    "words.csv": "Time ,x,y\n0,inf,NaN\n1,-1e300,true\n",
    "ragged.csv": "time,x\n0,1,2\n1\n",
    "unclosed_quote.csv": 'time,"open\n0,1\n',
    "tabs.tsv": "time\tx\n0\t1\n1\t2\n",
    "decreasing.csv": "time,x\n1,1\n0,2\n",
}


def write(folder, name, content):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    mode = "wb" if isinstance(content, bytes) else "w"
    with open(os.path.join(path, name), mode, **({} if mode == "wb" else {"newline": ""})) as out:
        out.write(content)


def mat_variants():
    with open(os.path.join(DATA, "scipy_v5.mat"), "rb") as f:
        v5 = f.read()
    header = v5[:128]
    # The version word and byte-order mark close the 128-byte header.
    yield "v73_header.mat", header[:124] + struct.pack("<H", 0x0200) + b"IM"
    yield "swapped_order.mat", header[:124] + b"\x01\x00MI" + v5[128:]
    yield "truncated_element.mat", v5[:200]
    yield "header_only.mat", header


def sqlite_variants():
    tables = {
        "text_cells.db": ("CREATE TABLE t(time REAL, x TEXT)", [(0.0, "1"), (1.0, "two")]),
        "null_cells.db": ("CREATE TABLE t(time REAL, x REAL)", [(0.0, 1.0), (1.0, None)]),
        "no_rows.db": ("CREATE TABLE t(time REAL, x REAL)", []),
    }
    for name, (schema, rows) in tables.items():
        path = os.path.join(HERE, "sqlite_fuzz", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.exists(path):
            os.remove(path)
        con = sqlite3.connect(path)
        con.execute(schema)
        con.executemany("INSERT INTO t VALUES (?, ?)", rows)
        con.commit()
        con.close()


def main():
    for name, text in FORMULA_TEXTS.items():
        write("formula_text_fuzz", name, text)
        try:
            write("formula_json_fuzz", name, Formula.parse(text).to_json())
        except Exception:
            pass  # refused texts and formulas too deep for JSON seed the text harness only
    for name, text in FORMULA_JSON.items():
        write("formula_json_fuzz", name, text)
    for name, make in NOISE_MODELS.items():
        write("noise_json_fuzz", name, make(NoiseModel).to_json())
    for name, text in NOISE_JSON.items():
        write("noise_json_fuzz", name, text)
    for name, text in CSV_TEXTS.items():
        write("csv_fuzz", name, text)
    for name, content in mat_variants():
        write("mat_fuzz", name, content)
    sqlite_variants()


if __name__ == "__main__":
    main()
