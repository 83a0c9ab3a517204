"""Learn a sensor's noise from calibration data, save the model as JSON and read it back."""
import json
import tempfile
from pathlib import Path

import numpy as np

from _tolvar import Formula, LiftingRegistry, NoiseInteraction, NoiseModel, SmcConfig, Trace

# Calibration: a drone's laser altimeter against surveyed heights, 400 pairs. The altimeter
# reads with about 5 cm of noise, and one reading in ten bounces off something and reads
# about 40 cm long.
rng = np.random.default_rng(3)
truth = rng.uniform(1.0, 30.0, 400)
bounce = rng.random(400) < 0.1
sensor = truth + rng.normal(0.0, 0.05, 400) + np.where(bounce, rng.normal(0.4, 0.05, 400), 0.0)

# What the sensor adds to the truth, pair by pair.
residuals = NoiseModel.residuals(truth, sensor, NoiseInteraction.Additive)
print(f"{len(residuals)} residuals, mean {residuals.mean():.4f} m")

# A single Gaussian spreads the bounces over every reading.
gaussian = NoiseModel.fit_gaussian(residuals)
print(gaussian)

# A mixture of two Gaussians keeps them apart. Save it: one line of JSON.
mixture = NoiseModel.fit_gaussian_mixture(residuals, 2, 200)
with tempfile.TemporaryDirectory() as folder:
    saved = Path(folder) / "altimeter_noise.json"
    saved.write_text(mixture.to_json())
    print("saved", saved.name, f"({saved.stat().st_size} bytes)")

    # The JSON form is plain data, for any tool to read: here, the two components.
    document = json.loads(saved.read_text())["kind"]["Mixture"]
    for weight, component in zip(document["weights"], document["components"]):
        part = component["kind"]["Gaussian"]
        print(f"  weight {weight:.3f}: mean {part['mean']:.3f} m, "
              f"std dev {part['std_dev']:.3f} m")

    # Read it back, in this program or another one: the same model, to the last bit.
    loaded = NoiseModel.from_file(str(saved))
print("read back the same model:", loaded.to_json() == mixture.to_json())

# Use it. A drone hovers at 2.0 m for 10 s, and a low-altitude alarm fires on any reading
# below 1.9 m: how likely is a hover without a false alarm? The single Gaussian, which puts
# too much weight in the lower tail, gets it badly wrong.
hover = Trace(np.arange(0.0, 10.0, 0.5), {"height": np.full(20, 2.0)})
no_false_alarm = Formula.parse("P >= 0.9 (always(height > 1.9))")
for name, model in (("gaussian", gaussian), ("mixture", loaded)):
    altimeter = LiftingRegistry()
    altimeter.register("height", model)
    result = no_false_alarm.check(hover, altimeter, SmcConfig(4000, seed=5))
    print(f"{name:8} P(no false alarm) = {result.probability:.3f}")
