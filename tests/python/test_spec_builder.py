"""SpecBuilder: the template library, customisation by variant and parameter, formula texts and
formulas, recommended settings, and the lookup through files and TOLVAR_SPECS_DIR."""
import math
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import _tolvar
from _tolvar import EvaluationError, Formula, ParseError, SpecBuilder, Trace

CONFIG = "invalid specification configuration: "

LIBRARY = SpecBuilder.available()


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(textwrap.dedent(text))
    return str(path)


def small_trace(variables):
    """Three hundred samples, one smooth signal per variable, each with its own phase."""
    times = np.arange(300.0)
    return Trace(times, {v: np.sin(times / 7.0 + k) for k, v in enumerate(variables)})


def test_library_lists_the_54_templates():
    assert len(LIBRARY) == 54
    assert LIBRARY == sorted(LIBRARY)
    assert LIBRARY[0] == "aerospace/airspeed_envelope"
    assert LIBRARY[-1] == "uav/waypoint_arrival"
    assert "controls/overshoot" in LIBRARY and "README" not in LIBRARY
    assert SpecBuilder.available() == LIBRARY


def every_selection():
    for name in LIBRARY:
        yield name, None
        for variant in SpecBuilder(name).available_variants:
            yield name, variant


@pytest.mark.parametrize("name, variant", list(every_selection()))
def test_every_template_and_variant_builds_formulas_that_evaluate(name, variant):
    spec = SpecBuilder(name)
    if variant is not None:
        spec = spec.with_variant(variant)
    deterministic = spec.build_formula()
    assert str(deterministic) == str(Formula.parse(spec.build_deterministic()))
    value = deterministic.robustness(small_trace(deterministic.variables))
    assert not math.isnan(value)
    probabilistic = spec.build_probabilistic_formula()
    assert str(probabilistic) == str(deterministic.probability(spec.parameters()["p"]))


@pytest.mark.parametrize("name, variant, params, deterministic, probabilistic", [
    ("controls/overshoot", None, {}, "always[0, 30.0](output - reference < 0.05 * 1.0)",
     "P >= 0.95(always[0, 30.0](output - reference < 0.05 * 1.0))"),
    ("controls/overshoot", "step_up", {}, "always[0, 30.0](output - reference < 0.05 * 1.0)", None),
    ("controls/overshoot", "step_down", {}, "always[0, 30.0](reference - output < 0.05 * 1.0)",
     "P >= 0.95(always[0, 30.0](reference - output < 0.05 * 1.0))"),
    ("controls/overshoot", "bidirectional", {"T": 45},
     "always[0, 45.0](abs(output - reference) < 0.05 * 1.0)", None),
    ("automotive/speed_limit", None, {}, "always[0, 30.0](speed <= 33.3)", None),
    ("automotive/speed_limit", None, {"T": 45}, "always[0, 45.0](speed <= 33.3)", None),
    ("aerospace/bank_angle_protection", "nominal", {}, "always[0, 60.0](abs(bank_angle) < 33.0)",
     None),
    ("controls/rise_time", "underdamped", {}, "eventually[0, 2.0](output > 1.0 * 1.0)", None),
    ("controls/delay_margin_proxy", None, {"delay": 0.5}, "always[0, 30.0](abs(output) < 2.0)",
     None),
    ("power/frequency_band", None, {}, "always[0, 60.0](frequency > 58.8 and frequency < 61.2)",
     None),
    ("power/frequency_band", "normal_band", {},
     "always[0, 60.0](frequency > 59.5 and frequency < 60.5)", None),
    ("financial/circuit_breaker_response", "level_3", {}, None,
     "P >= 0.99(always[0, 60.0]((index_decline >= 0.2) implies "
     "eventually[0, 1.0](trading_halted > 0.5)))"),
    ("robotics/joint_limits", None, {}, "always[0, 30.0](joint > -3.14159 and joint < 3.14159)",
     None),
    ("networking/loss_bound", None, {}, "always[0, 60.0](loss_rate < 0.001)", None),
    # Placeholder numbers keep their value, however small or large.
    ("automotive/speed_limit", None, {"speed_limit": 1e-12},
     "always[0, 30.0](speed <= 0.000000000001)", None),
    ("automotive/speed_limit", None, {"speed_limit": 1e20},
     "always[0, 30.0](speed <= 100000000000000000000.0)", None),
    ("automotive/speed_limit", None, {"p": 0.05}, None,
     "P >= 0.05(always[0, 30.0](speed <= 33.3))"),
])
def test_library_formula_texts(name, variant, params, deterministic, probabilistic):
    spec = SpecBuilder(name)
    if variant:
        spec = spec.with_variant(variant)
    for key, value in params.items():
        spec = spec.with_param(key, value)
    if deterministic is not None:
        assert spec.build_deterministic() == deterministic
    if probabilistic is not None:
        assert spec.build_probabilistic() == probabilistic


@pytest.mark.parametrize("name, smc, sprt, ams", [
    ("controls/overshoot", (0.95, 1000), (0.9, 0.95, 0.05, 0.05, 5000), (1000, 10000)),
    ("automotive/safe_following_distance", (0.99, 3000), (0.95, 0.99, 0.01, 0.01, 12000),
     (2000, 10000)),
    ("medical/insulin_rate_limit", (0.99, 3000), (0.95, 0.99, 0.01, 0.01, 12000), (2000, 10000)),
    ("controls/recurrence", (0.9, 1000), (0.85, 0.9, 0.05, 0.05, 5000), (1000, 10000)),
])
def test_recommended_settings(name, smc, sprt, ams):
    spec = SpecBuilder(name)
    assert spec.smc_settings() == smc
    assert spec.sprt_settings() == sprt
    assert spec.ams_settings() == ams
    assert all(type(v) is int for v in spec.sprt_settings()[4:] + spec.ams_settings())


def test_replay_messages():
    overshoot = SpecBuilder("controls/overshoot")
    speed = SpecBuilder("automotive/speed_limit")
    cases = [
        (lambda: speed.with_variant("x"), "'Speed Limit' defines no variants"),
        (lambda: overshoot.with_variant("x"),
         "variant 'x' not found in 'Overshoot'; available: [bidirectional, step_down, step_up]"),
        (lambda: overshoot.with_variant("step_up").with_variant("nope"),
         "variant 'nope' not found in 'Overshoot'; available: [bidirectional, step_down, step_up]"),
        (lambda: overshoot.with_param("max_overshoot", 1.5),
         "parameter 'max_overshoot' value 1.5 is outside the allowed range [0, 1]"),
        (lambda: overshoot.with_param("T", float("nan")), "parameter 'T' must be finite, got NaN"),
        (lambda: overshoot.with_param("T", float("inf")), "parameter 'T' must be finite, got inf"),
        (lambda: overshoot.with_param("t", 1.0),
         "parameter 't' is not defined in 'Overshoot'; available: "
         "[T, max_overshoot, p, step_amplitude]"),
    ]
    for call, message in cases:
        with pytest.raises(EvaluationError) as error:
            call()
        assert str(error.value) == CONFIG + message
    assert speed.available_variants == []
    assert overshoot.available_variants == ["bidirectional", "step_down", "step_up"]


def test_parameters_and_their_conversion():
    overshoot = SpecBuilder("controls/overshoot")
    defaults = {"max_overshoot": 0.05, "step_amplitude": 1.0, "T": 30.0, "p": 0.95}
    assert overshoot.parameters() == defaults
    assert overshoot.with_param("max_overshoot", 1.0).parameters()["max_overshoot"] == 1.0
    assert overshoot.with_param("T", True).parameters()["T"] == 1.0
    assert overshoot.with_param("T", 10).with_param("T", 20).parameters()["T"] == 20.0
    assert type(overshoot.with_param("T", 10).parameters()["T"]) is float
    with pytest.raises(TypeError, match="^argument 'value': "):
        overshoot.with_param("T", "5")
    with pytest.raises(OverflowError):
        overshoot.with_param("T", 10**400)
    with pytest.raises(TypeError, match="^argument 'name': "):
        overshoot.with_param(3, 1.0)
    with pytest.raises(TypeError, match="^argument 'variant': "):
        overshoot.with_variant(None)
    with pytest.raises(EvaluationError):
        overshoot.with_param("max_overshoot", 2.0)
    assert overshoot.parameters() == defaults
    assert repr(overshoot) == "SpecBuilder(variants=[], params=[])"


@pytest.mark.parametrize("steps, shown", [
    ([("variant", "step_up"), ("p", 0.9)],
     'SpecBuilder(variants=["step_up"], params=[("p", 0.9)])'),
    ([("T", 20)], 'SpecBuilder(variants=[], params=[("T", 20.0)])'),
    ([("step_amplitude", 1e16), ("step_amplitude", 2.5e-5), ("step_amplitude", 1e-4)],
     'SpecBuilder(variants=[], params=[("step_amplitude", 1e16), ("step_amplitude", 2.5e-5), '
     '("step_amplitude", 0.0001)])'),
    ([("variant", "step_down"), ("variant", "step_down")],
     'SpecBuilder(variants=["step_down", "step_down"], params=[])'),
])
def test_repr_shows_the_recorded_steps(steps, shown):
    spec = SpecBuilder("controls/overshoot")
    for key, value in steps:
        spec = spec.with_variant(value) if key == "variant" else spec.with_param(key, value)
    assert repr(spec) == shown


def test_repr_escapes_names(tmp_path):
    path = write(tmp_path / "odd.toml", """\
        [metadata]
        name = 'Odd'
        domain = 'd'
        [parameters]
        "a\\"b\\\\c\\n" = { type = 'float', default = 1.0 }
        [formulas]
        deterministic = 'x > 0'
        [variants]
        "tab\\there" = {}
        "\\u00e9\\u0301" = {}
        """)
    spec = SpecBuilder.from_file(path).with_variant("tab\there").with_variant("\u00e9\u0301")
    spec = spec.with_param('a"b\\c\n', 2.0)
    assert repr(spec) == ('SpecBuilder(variants=["tab\\there", "\u00e9\u0301"], '
                          'params=[("a\\"b\\\\c\\n", 2.0)])')


def test_lookup_messages():
    cases = [
        ("", "specification name cannot be empty; use a library key like 'controls/overshoot' or "
             "a path like './my_spec.toml'"),
        ("controls/overshoot.toml", "failed to read specification file 'controls/overshoot.toml': "
                                    "No such file or directory (os error 2)"),
        ("README.md", "could not parse 'README.md' as TOML, JSON, or YAML; use a recognized file "
                      "extension (.toml, .yaml, .json) for a clearer error"),
        ("nowhere/nothing",
         "specification 'nowhere/nothing' not found in the embedded library or TOLVAR_SPECS_DIR"),
        ("a\0.toml", "failed to read specification file 'a\0.toml': nul byte found in provided "
                     "data at position: 1"),
    ]
    for name, message in cases:
        with pytest.raises(EvaluationError) as error:
            SpecBuilder(name)
        assert str(error.value) == CONFIG + message
    assert SpecBuilder("controls\\overshoot").build_deterministic().startswith("always[0, 30.0]")
    with pytest.raises(TypeError, match="^argument 'name': "):
        SpecBuilder(3)
    with pytest.raises(TypeError):
        SpecBuilder.available(1)


def test_from_file_reads_every_format_every_time(tmp_path):
    body = {
        "toml": """\
            [metadata]
            name = 'From TOML'
            domain = 'd'
            [parameters]
            T = { type = 'float', default = 5 }
            [formulas]
            deterministic = 'always[0, {T}](x > 0)'
            """,
        "json": """\
            {"metadata": {"name": "From JSON", "domain": "d"},
             "parameters": {"T": {"type": "float", "default": 5}},
             "formulas": {"deterministic": "always[0, {T}](x > 0)"}}
            """,
        "yaml": """\
            metadata: {name: From YAML, domain: d}
            parameters: {T: {type: float, default: 5}}
            formulas: {deterministic: 'always[0, {T}](x > 0)'}
            """,
    }
    for extension, text in body.items():
        spec = SpecBuilder.from_file(write(tmp_path / f"t.{extension}", text))
        assert spec.build_deterministic() == "always[0, 5.0](x > 0)"
    path = write(tmp_path / "plain", body["yaml"])  # no extension: every reader is tried
    assert SpecBuilder.from_file(path).smc_settings() is None

    path = write(tmp_path / "a.toml", body["toml"])
    assert SpecBuilder(path).parameters() == {"T": 5.0}
    write(tmp_path / "a.toml", body["toml"].replace("default = 5", "default = 6"))
    assert SpecBuilder.from_file(path).parameters() == {"T": 6.0}
    assert SpecBuilder(path).parameters() == {"T": 5.0}  # the cache keeps the first load

    with pytest.raises(EvaluationError) as error:
        SpecBuilder.from_file(str(tmp_path / "missing.json"))
    assert "No such file or directory (os error 2)" in str(error.value)
    with pytest.raises(EvaluationError) as error:
        SpecBuilder.from_file(write(tmp_path / "bad.json", "{"))
    assert str(error.value).startswith(
        CONFIG + f"failed to parse JSON from '{tmp_path}/bad.json': ")


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="needs FIFOs")
def test_only_regular_files_are_read(tmp_path):
    fifo = tmp_path / "pipe.toml"
    os.mkfifo(fifo)
    for path in (str(fifo), str(tmp_path), "/dev/null"):
        with pytest.raises(EvaluationError) as error:
            SpecBuilder.from_file(path)  # a FIFO without a writer does not block
        assert str(error.value) == CONFIG + f"failed to read specification file '{path}': " \
                                            "not a regular file"
    with pytest.raises(EvaluationError, match="not a regular file"):
        SpecBuilder(str(fifo))


def test_formula_text_failures(tmp_path):
    def spec(formulas, extra=""):
        return SpecBuilder.from_file(write(tmp_path / "s.toml", f"""\
            [metadata]
            name = 'Speed Limit'
            domain = 'd'
            [parameters]
            T = {{ type = 'float', default = 30.0 }}
            {extra}
            [formulas]
            {formulas}
            """))

    plain = spec("deterministic = 'always[0, {T}](speed < 1)'")
    assert plain.build_deterministic() == "always[0, 30.0](speed < 1)"
    with pytest.raises(EvaluationError) as error:
        plain.build_probabilistic_formula()
    assert str(error.value) == CONFIG + "'Speed Limit' does not define a probabilistic formula"
    assert (plain.smc_settings(), plain.sprt_settings(), plain.ams_settings()) == (None,) * 3

    unresolved = spec("deterministic = 'always[0, {T}](speed < {limit})'")
    for build in (unresolved.build_deterministic, unresolved.build_formula):
        with pytest.raises(EvaluationError) as error:
            build()
        assert str(error.value) == CONFIG + (
            "unresolved parameter '{limit}' in the formula for 'Speed Limit'; it appears in the "
            "formula but is not defined in [parameters]")

    lone = spec("deterministic = 'always[0, {T}](speed < {)'")
    assert lone.build_deterministic() == "always[0, 30.0](speed < {)"
    with pytest.raises(ParseError):
        lone.build_formula()

    not_finite = spec("deterministic = 'always[0, {T}](speed < {limit})'",
                      "limit = { type = 'float', default = nan }\nunused = { type = 'float', "
                      "default = inf }")
    with pytest.raises(EvaluationError) as error:
        not_finite.build_deterministic()
    assert str(error.value) == CONFIG + "parameter 'limit' must be finite, got NaN"
    assert math.isnan(not_finite.parameters()["limit"])


def test_signatures_and_docstrings():
    assert SpecBuilder.__text_signature__ == "(name)"
    assert SpecBuilder.__doc__ == "A premade specification, customized by variant and parameter."
    assert SpecBuilder.available.__text_signature__ == "()"
    assert SpecBuilder.from_file.__text_signature__ == "(path)"
    assert SpecBuilder.from_file.__doc__ == "Load a specification template from a TOML file."
    assert SpecBuilder.with_param.__text_signature__ == "($self, name, value)"
    assert SpecBuilder.build_formula.__text_signature__ == "($self)"
    assert SpecBuilder.smc_settings.__doc__ == (
        "The SMC settings the spec recommends as (confidence, sample_budget), or None.")


LOOKUP_THROUGH_SPECS_DIR = r"""
import os, sys
from _tolvar import EvaluationError, SpecBuilder

def local(name, title):
    path = os.path.join(sys.argv[1], name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("[metadata]\nname = '%s'\ndomain = 'd'\n[parameters]\n[formulas]\n"
                "deterministic = 'x > 0'\n" % title)

def title(name):
    try:
        return SpecBuilder(name).build_probabilistic()
    except EvaluationError as e:
        return str(e)

library = SpecBuilder.available()
os.environ["TOLVAR_SPECS_DIR"] = os.path.join(sys.argv[1], "specs")
local("specs/controls/overshoot.toml", "Local Overshoot")
local("specs/team/limit.toml/inner.toml", "Never")  # a directory where the first candidate is
local("specs/team/limit.yaml", "unused")
with open(os.path.join(sys.argv[1], "specs/team/limit.yaml"), "w") as f:
    f.write("metadata: {name: Yaml Limit, domain: d}\nparameters: {}\n"
            "formulas: {deterministic: x > 0, probabilistic: yaml}\n")
local("outside.toml", "Outside")

results = [title("controls/overshoot"), title("team/limit"), title("../outside"),
           title("controls/settling_time")]
os.environ["TOLVAR_SPECS_DIR"] = ""  # candidates relative to the working directory
local("here.toml", "Here")
results.append(title("here"))
del os.environ["TOLVAR_SPECS_DIR"]
results.append(title("controls/overshoot"))  # still the cached local file
results.append(SpecBuilder.available() == library)
print(results)
"""


def test_lookup_through_specs_dir_in_a_fresh_process(tmp_path):
    # A fresh process: this session's cache may already hold the names looked up here.
    env = dict(os.environ)
    env.pop("TOLVAR_SPECS_DIR", None)
    env["PYTHONPATH"] = os.pathsep.join([os.path.dirname(_tolvar.__file__)] +
                                        env.get("PYTHONPATH", "").split(os.pathsep))
    out = subprocess.run([sys.executable, "-c", LOOKUP_THROUGH_SPECS_DIR, str(tmp_path)],
                         cwd=tmp_path, env=env, check=True, capture_output=True, text=True).stdout
    no_probabilistic = CONFIG + "'{}' does not define a probabilistic formula"
    assert eval(out) == [
        no_probabilistic.format("Local Overshoot"),
        "yaml",
        CONFIG + "specification '../outside' not found in the embedded library or "
                 "TOLVAR_SPECS_DIR",
        "P >= 0.95(eventually[0, 5.0](always[0, 25.0](abs(output - reference) < 0.02)))",
        no_probabilistic.format("Here"),
        no_probabilistic.format("Local Overshoot"),
        True,
    ]
