"""Requirements from templates: one from the built-in library, one from your own TOML file."""
import os
import tempfile
from pathlib import Path

import numpy as np

from _tolvar import SmcConfig, SpecBuilder, SprtConfig, Trace

names = SpecBuilder.available()
print(len(names), "templates in the library, for example", [n for n in names if "uav" in n])

# A minute of a survey flight, one sample a second: climb from 8 m to 40 m, hold, and come down
# to 5.5 m at the end.
t = np.arange(61.0)
altitude = np.minimum(np.minimum(8.0 + 4.0 * t, 40.0), 5.5 + 3.0 * (60.0 - t))
flight = Trace(t, {"altitude": altitude})

# 1. From the library: "uav/altitude_band" keeps a drone between a floor and a ceiling. Set the
# parameters for this flight; the rest keep their defaults.
band = SpecBuilder("uav/altitude_band").with_param("floor", 5.0).with_param("T", 60)
print(band)
print("parameters:", dict(sorted(band.parameters().items())))
requirement = band.build_formula()
print(requirement, "->", requirement.robustness(flight))

# The template also knows how the altimeter is disturbed and how many samples it recommends
# for a statistical check: everything for the probabilistic form of the requirement.
confidence, budget = band.smc_settings()
result = band.build_probabilistic_formula().check(
    flight, band.build_lifting_registry(), SmcConfig(budget, confidence, seed=1))
print(band.build_probabilistic(), "->", result)
# "holds" compares the estimate with the bound 0.99; the interval says how sure that is.
print(f"  {confidence:.0%} interval [{result.interval.lower:.4f}, {result.interval.upper:.4f}]")

# 2. Your own template: a TOML file in a folder that TOLVAR_SPECS_DIR names. A name such as
# "greenhouse/humidity" is looked for there (greenhouse/humidity.toml) before the library.
# Templates are kept once read, for the rest of the process: set the variable before the first
# lookup of the name; the file itself is not needed afterwards.
OWN_TEMPLATE = """
[metadata]
name = "Greenhouse Humidity"
domain = "agriculture"
description = "Relative humidity stays in a band that suits the crop."

[variables]
humidity = { unit = "%", description = "Relative humidity of the air." }

[parameters]
T = { type = "float", default = 60.0, unit = "seconds" }
low = { type = "float", default = 60.0, range = [0.0, 100.0] }
high = { type = "float", default = 80.0, range = [0.0, 100.0] }
p = { type = "float", default = 0.95, range = [0.0, 1.0] }

[formulas]
deterministic = "always[0, {T}](humidity > {low} and humidity < {high})"
probabilistic = "P >= {p}(always[0, {T}](humidity > {low} and humidity < {high}))"

[noise]
humidity = { model = "Gaussian", std_dev = 1.5, interaction = "additive" }

[verification.sprt]
p0 = 0.85
p1 = 0.95
alpha = 0.05
beta = 0.05
max_samples = 2000

# At night the plants tolerate drier air.
[variants.night]
parameters.low.default = 50.0
"""

with tempfile.TemporaryDirectory() as folder:
    (Path(folder) / "greenhouse").mkdir()
    (Path(folder) / "greenhouse" / "humidity.toml").write_text(OWN_TEMPLATE)
    os.environ["TOLVAR_SPECS_DIR"] = folder
    humidity = SpecBuilder("greenhouse/humidity")

# A minute of readings in the small hours: the air dries to 55 %.
night_air = Trace(t, {"humidity": 62.0 - 7.0 * np.sin(t * np.pi / 60)})
print("variants:", humidity.available_variants)
for spec in (humidity, humidity.with_variant("night")):
    print(spec.build_deterministic())
    # build_monitor gives a Monitor over the deterministic form.
    print("  on the readings:", spec.build_monitor().robustness(night_air))
    # The recommended sequential test, on the probabilistic form and the template's noise.
    test = spec.build_probabilistic_formula().check_sequential(
        night_air, spec.build_lifting_registry(), SprtConfig(*spec.sprt_settings(), seed=1))
    print("  with sensor noise:", test)
