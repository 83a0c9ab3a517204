"""A first session with _tolvar: read a recorded drive, check requirements, see where they fail."""
from pathlib import Path

import _tolvar
from _tolvar import Expr, Formula, Trace

print("tolvar", _tolvar.__version__)

# Twenty seconds of adaptive cruise control: our speed (m/s) and the gap to the car ahead (m).
drive = Trace.from_path(str(Path(__file__).with_name("cruise.csv")))
print(drive)

# Requirement 1, written as text: the gap stays above 10 m for the whole drive.
keep_gap = Formula.parse("gap > 10")
requirement = keep_gap.always(0, 20)
print("requirement:", requirement)
print("robustness:", requirement.robustness(drive))
for span in keep_gap.violations(drive):
    print("  gap too small from", span.start, "s to", span.end, "s")

# Requirement 2, built from terms: at least 0.8 s of headway, that is gap > 0.8 * speed,
# read in dense time (signals linear between samples).
speed, gap = Expr.var("speed"), Expr.var("gap")
headway = gap > speed * 0.8
requirement = headway.always(0, 20)
print("requirement:", requirement)
print("dense robustness:", round(requirement.robustness_dense(drive), 3))
print("headway too short during:", headway.violations(drive))
