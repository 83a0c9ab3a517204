"""Check a requirement on a noisy sensor: how likely it is to hold, with a confidence interval,
and a sequential test that decides with as few samples as the evidence allows."""
import numpy as np

from _tolvar import (Formula, LiftingRegistry, NoiseModel, SmcConfig, SprtConfig, SprtVerdict,
                     Trace)

# An hour of a thermostat's room temperature, one reading a minute: the heater cycles the
# room between about 20 and 22 degrees.
minutes = np.arange(61.0)
temperature = 21.0 + 0.9 * np.sin(minutes * 2 * np.pi / 20) + 0.002 * minutes
room = Trace(minutes, {"temp": temperature})
print(room, "peak", round(temperature.max(), 2))

# The requirement: the room never gets above 22.5 degrees during the hour.
too_warm = Formula.parse("always[0, 60](temp < 22.5)")
print("on the recorded readings:", round(too_warm.robustness(room), 3))

# But the thermometer reads with Gaussian noise of 0.3 degrees, so the readings are only one
# draw of what the room could have been. The lifting registry says which signal is noisy and
# how; every sample of the check is the trace with fresh noise added to every reading.
thermometer = LiftingRegistry()
thermometer.register("temp", NoiseModel.gaussian(0.0, 0.3))
print(thermometer)

# P >= 0.9 (...): the requirement must hold with probability at least 0.9. A fixed-sample
# check estimates that probability with a confidence interval; the seed makes it repeatable.
requirement = Formula.parse("P >= 0.9 (always[0, 60](temp < 22.5))")
result = requirement.check(room, thermometer, SmcConfig(samples=5000, confidence=0.95, seed=7))
print(result, f"{result.satisfactions} of {result.samples} samples hold")
print(f"95% interval: [{result.interval.lower:.3f}, {result.interval.upper:.3f}]")

# The same samples, seen as a spread of robustness values.
result, spread = requirement.check_distribution(room, thermometer, SmcConfig(5000, seed=7))
print(f"robustness: mean {spread.mean:.3f}, std dev {spread.std_dev:.3f}, "
      f"worst {spread.min:.3f}")


# Wald's sequential test weighs "holds with probability 0.95" (H1) against "only 0.85" (H0),
# with 5% error rates each way, and stops as soon as the evidence crosses one of its
# boundaries. It samples only the formula inside P: its thresholds are p0 and p1, not the
# bound written in the formula.
def sequential(lifting):
    test = requirement.check_sequential(room, lifting, SprtConfig(p0=0.85, p1=0.95, seed=7))
    if test.verdict == SprtVerdict.AcceptH1:
        return f"accepts p >= 0.95 after {test.samples} samples"
    if test.verdict == SprtVerdict.AcceptH0:
        return f"accepts p <= 0.85 after {test.samples} samples"
    return "undecided within the sample budget"


print("this thermometer:", sequential(thermometer))

# A thermometer twice as precise settles the question the other way.
precise = LiftingRegistry()
precise.register("temp", NoiseModel.gaussian(0.0, 0.15))
print("a precise one:", sequential(precise))
