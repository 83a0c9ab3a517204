"""SpecBuilder: the template library, customisation by variant and parameter, formula texts and
formulas, lifting registries, recommended settings and monitors, and the lookup through files and
TOLVAR_SPECS_DIR."""
import math
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import _tolvar
from _tolvar import (EvaluationError, Formula, IntervalMethod, Monitor, ParseError,
                     SemanticError, SmcConfig, SpecBuilder, TimeMode, Trace)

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
    # The template's noise lifts the trace, and its monitor judges the noisy realisation.
    registry = spec.build_lifting_registry()
    assert registry.variables == sorted(registry.variables)
    lifted = registry.lift(small_trace(deterministic.variables), seed=7)
    monitor = spec.build_monitor()
    assert str(monitor.formula) == str(deterministic)
    assert monitor.robustness(lifted) == deterministic.robustness(lifted)
    assert not math.isnan(monitor.robustness(lifted))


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
    for build in (unresolved.build_deterministic, unresolved.build_formula,
                  unresolved.build_monitor):
        with pytest.raises(EvaluationError) as error:
            build()
        assert str(error.value) == CONFIG + (
            "unresolved parameter '{limit}' in the formula for 'Speed Limit'; it appears in the "
            "formula but is not defined in [parameters]")

    lone = spec("deterministic = 'always[0, {T}](speed < {)'")
    assert lone.build_deterministic() == "always[0, 30.0](speed < {)"
    for build in (lone.build_formula, lone.build_monitor):
        with pytest.raises(ParseError):
            build()

    not_finite = spec("deterministic = 'always[0, {T}](speed < {limit})'",
                      "limit = { type = 'float', default = nan }\nunused = { type = 'float', "
                      "default = inf }")
    with pytest.raises(EvaluationError) as error:
        not_finite.build_deterministic()
    assert str(error.value) == CONFIG + "parameter 'limit' must be finite, got NaN"
    assert math.isnan(not_finite.parameters()["limit"])


def noise_spec(tmp_path, noise, variant_noise="", formula="x > 0", verification=""):
    """A one-signal template with the given noise tables and a variant 'v'."""
    noise_table = f"[noise]\n{noise}" if noise else ""
    return SpecBuilder.from_file(write(tmp_path / "noise.toml", f"""\
        [metadata]
        name = 'Noisy'
        domain = 'd'
        [parameters]
        [formulas]
        deterministic = '{formula}'
        {noise_table}
        {verification}
        [variants.v]
        [variants.v.noise]
        {variant_noise}
        """))


DIRAC = "{ model = 'dirac', value = 3, interaction = 'additive' }"


@pytest.mark.parametrize("noise, variant_noise, with_variant, lifted", [
    # A reading of 2 with a draw that is always 3.
    (f"x = {DIRAC}", "", False, 5.0),
    ("x = { model = 'DIRAC', value = 3, interaction = 'Multiplicative', k = 2 }", "", False, 6.0),
    # The variant's entry replaces the template's whole: no key of the Gaussian survives.
    ("x = { model = 'gaussian', std_dev = 1, interaction = 'additive' }", f"x = {DIRAC}", True,
     5.0),
    ("x = { model = 'gaussian', std_dev = 1, interaction = 'additive' }",
     "x = { model = 'gaussian', interaction = 'additive' }", True,
     "noise model 'Gaussian' needs a numeric parameter 'std_dev'; given []"),
    # Without a noise table of its own the template declares none, whatever the variant says.
    ("", f"x = {DIRAC}", True, 2.0),
    ("x = { model = 'Gaussian', mean = 0.5, interaction = 'additive' }", "", False,
     "noise model 'Gaussian' needs a numeric parameter 'std_dev'; given [mean]"),
    ("x = { model = 'Gaussian', mean = 'zero', std_dev = 1, interaction = 'additive' }", "",
     False, "noise model 'Gaussian' needs a numeric parameter 'mean'; given [mean, std_dev]"),
    ("x = { model = 'binomial', n = 2.5, p = 0.5, interaction = 'additive' }", "", False,
     "binomial 'n' must be a non-negative integer that fits a u64, got 2.5"),
    ("x = { model = 'Laplace', interaction = 'add' }", "", False,
     "unknown noise model 'laplace'; supported: dirac, gaussian, uniform, lognormal, "
     "exponential, gamma, beta, weibull, rayleigh, gumbel, cauchy, studentt, truncatednormal, "
     "poisson, binomial. For bootstrap or mixture models, register them on a lifting registry "
     "directly"),
    ("x = { model = 'gaussian', std_dev = 1, interaction = 'Add' }", "", False,
     "unknown noise interaction 'add'; use 'additive' or 'multiplicative'"),
])
def test_lifting_registry_from_template_noise(tmp_path, noise, variant_noise, with_variant,
                                              lifted):
    spec = noise_spec(tmp_path, noise, variant_noise)
    if with_variant:
        spec = spec.with_variant("v")
    trace = Trace(np.arange(3.0), {"x": np.full(3, 2.0)})
    if isinstance(lifted, str):
        with pytest.raises(EvaluationError) as error:
            spec.build_lifting_registry()
        assert str(error.value) == CONFIG + lifted
        return
    registry = spec.build_lifting_registry()
    assert registry.is_empty == (lifted == 2.0)
    assert list(registry.lift(trace)["x"]) == [lifted] * 3


def test_lifting_registry_constructor_checks(tmp_path):
    cases = [
        ("{ model = 'poisson', lambda = 0, interaction = 'additive' }",
         "invalid Poisson noise model: rate must be positive, got 0"),
        ("{ model = 'binomial', n = 0, p = 0.5, interaction = 'additive' }",
         "invalid Binomial noise model: number of trials must be positive"),
    ]
    for entry, message in cases:
        with pytest.raises(EvaluationError) as error:
            noise_spec(tmp_path, f"x = {entry}").build_lifting_registry()
        assert str(error.value) == message
    library = SpecBuilder("controls/disturbance_rejection").build_lifting_registry()
    assert repr(library) == 'LiftingRegistry(variables=["disturbance", "output"])'


SMC = "[verification.smc]\nconfidence = 0.9\nsample_budget = 300"
AMS = "[verification.ams]\nnum_particles = 1000\nmax_steps = 10000"


@pytest.mark.parametrize("verification, samples, confidence", [
    (SMC + "\n" + AMS, 300, 0.9),
    (AMS, 10000, 0.95),
    ("", 10000, 0.95),
])
def test_monitor_checks_with_the_recommended_settings(tmp_path, verification, samples,
                                                      confidence):
    gaussian = "x = { model = 'gaussian', std_dev = 1, interaction = 'additive' }"
    spec = noise_spec(tmp_path, gaussian, formula="P >= 0.5(always[0, 3](x < 1))",
                      verification=verification)
    monitor = spec.build_monitor()
    assert monitor.config.time == TimeMode.Discrete
    trace = Trace(np.arange(5.0), {"x": np.zeros(5)})
    registry = spec.build_lifting_registry()
    result = monitor.check(trace, registry)
    expected = monitor.formula.check(
        trace, registry, SmcConfig(samples, confidence, 42, IntervalMethod.Wilson))
    assert result.samples == samples
    def outcome(r):
        return r.probability, r.interval.lower, r.interval.upper, r.interval.level
    assert outcome(result) == outcome(expected)  # seed 42 and the Wilson interval
    assert result.interval.level == confidence


def test_monitor_of_a_library_template():
    overshoot = SpecBuilder("controls/overshoot")
    monitor = overshoot.build_monitor()
    assert isinstance(monitor, Monitor)
    assert str(monitor.formula) == str(overshoot.build_formula())
    step_down = overshoot.with_variant("step_down").with_param("T", 5).build_monitor()
    assert str(step_down.formula) == "always[0, 5](reference - output < 0.05 * 1)"
    trace = Trace(np.arange(8.0), {"output": np.full(8, 1.0), "reference": np.full(8, 1.02)})
    assert step_down.robustness(trace) == pytest.approx(0.03)
    assert step_down.update(0.0, {"output": 1.0, "reference": 1.02}) is not None
    # The monitor holds the deterministic formula, which sampling checks refuse.
    with pytest.raises(SemanticError) as error:
        step_down.check(trace, overshoot.build_lifting_registry())
    assert str(error.value) == (
        "statistical checking needs a formula wrapped in the probabilistic operator `P`")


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
    assert SpecBuilder.build_lifting_registry.__text_signature__ == "($self)"
    assert SpecBuilder.build_monitor.__doc__ == "Build a monitor from the customized specification."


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
