"""The programs of examples/: each runs to the end and still prints what it shows. They run in
a subprocess of their own, from the examples folder, with the module under test on their path
and the rest of the environment inherited (the sanitizer runtime included)."""
import re
import subprocess
import sys
from pathlib import Path

import pytest

from bounded_subprocess import module_env

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"

# Lines that each program must print: stable facts such as verdicts, kept loose where the
# numbers come from NumPy's generator rather than the module's own.
EXPECTED = {
    "quickstart.py": [
        r"robustness: -1\.83",
        r"gap too small from 12\.5 s to 13\.5 s",
        r"headway too short during: \[Interval\(start=11\.5, end=14\.5\)\]",
    ],
    "streaming.py": [
        r"alarm at 11\.0 s: gap 8\.5 m, robustness at most -1\.5",
        r"MultiMonitor\(formulas=4\) \['gap', 'headway', 'recovers', 'gap_noisy'\]",
        r" 0\.0 .*\| holds  holds    pending   1\.000",
        r"11\.0 .*\| FAILS  FAILS    holds     0\.0\d\d",
        r"20\.0 .*\| holds  holds    holds     1\.000",
    ],
    "noisy_sensor.py": [
        r"on the recorded readings: 0\.51",
        r"SmcResult\(probability=0\.7\d*, holds=false\)",
        r"this thermometer: accepts p <= 0\.85 after \d+ samples",
        r"a precise one: accepts p >= 0\.95 after \d+ samples",
    ],
    "noise_fit_json.py": [
        r"400 residuals",
        r"weight 0\.[89]\d\d: mean 0\.0\d\d m",
        r"weight 0\.1\d\d: mean 0\.[34]\d\d m",
        r"read back the same model: True",
        r"gaussian P\(no false alarm\) = 0\.0\d\d",
        r"mixture  P\(no false alarm\) = 0\.[5-7]\d\d",
    ],
    "rare_event.py": [
        r"SimModel\(variables=\[\"alt\"\], horizon=120\)",
        r"reaching 103\.5 m: plain sampling 0\.01\d\d, splitting 0\.01\d\d",
        r"reaching 105 m: plain sampling 0\.0000",
        r"RareEventResult\(probability=0\.9999\d*, holds=true\)",
        r"reaching 105 m: splitting \d\.\de-05",
    ],
    "synthesis.py": [
        r"holds=true\) Backend\.Milp",
        r"heights: \[0\.0, .*, 5\.0, 5\.0\]",
        r"holds=true\) Backend\.CmaEs",
        r"gusts up to 0\.5 m/s\^2: no violation found",
        r"gusts up to 1\.0 m/s\^2: violated",
        r"pilot asks 1\.5, filter applies: \[1\.5, 1\.5, 1\.0, 0\.0, 0\.0\] climb rate now 2\.0",
        r"controlled heights: \[.*, 5\.0\]",
    ],
    "templates.py": [
        r"\d+ templates in the library",
        r"always\[0, 60\]\(\(altitude > 5 and altitude < 120\)\) -> 0\.5",
        r"SmcResult\(probability=0\.99\d*, holds=true\)",
        r"humidity > 60\.0 and .*\n  on the readings: -5\.0\n.*SprtVerdict\.AcceptH0",
        r"humidity > 50\.0 and .*\n  on the readings: 5\.0\n.*SprtVerdict\.AcceptH1",
    ],
}


def test_every_example_is_checked():
    assert sorted(p.name for p in EXAMPLES.glob("*.py")) == sorted(EXPECTED)


@pytest.mark.parametrize("script", sorted(EXPECTED))
def test_example_prints_what_it_shows(script):
    done = subprocess.run([sys.executable, script], cwd=EXAMPLES, env=module_env(),
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr[-3000:] or f"ended by signal {-done.returncode}"
    missing = [line for line in EXPECTED[script] if not re.search(line, done.stdout)]
    assert not missing, f"{script} printed:\n{done.stdout}"
