"""Synthesis and falsification on a small linear model: find inputs that meet a requirement,
search for disturbances that break one, and keep a running system safe step by step."""
import numpy as np

from _tolvar import Backend, Bounds, Controller, Formula, SafetyFilter, SystemModel, synthesis

# A drone's vertical motion, in steps of 0.5 s: height h (m) and climb rate v (m/s), driven by
# one input, the vertical acceleration u (m/s^2):
#   h' = h + 0.5 v + 0.125 u,   v' = v + 0.5 u
dt = 0.5
A = np.array([[1.0, dt], [0.0, 1.0]])
B = np.array([[dt * dt / 2], [dt]])


def drone(horizon, start=(0.0, 0.0)):
    return SystemModel.linear(A.tolist(), B.tolist(), list(start), ["h", "v"], dt, horizon)


def fly(inputs, start=(0.0, 0.0)):
    """The heights the drone passes through under a sequence of inputs."""
    x, heights = np.array(start), [start[0]]
    for u in inputs:
        x = A @ x + B[:, 0] * u
        heights.append(x[0])
    return [round(float(h), 2) for h in heights]


# 1. Synthesis: plan 8 s of inputs within +-2 m/s^2 so that the drone, starting on the ground,
# is between 4.5 and 5.5 m from 4 s to 8 s. With a finite input box and a requirement linear in
# the states, the default backend is an exact mixed-integer search. It stops after 5 s with the
# best it has, which for long horizons with many nested windows may be far from the best there
# is: choose Backend.CmaEs or Backend.Gradient for those.
horizon = 16
box = Bounds([-2.0] * horizon, [2.0] * horizon)
ledge = Formula.parse("always[4, 8](h >= 4.5 and h <= 5.5)")
plan = synthesis.synthesize(drone(horizon), ledge, box)
print(plan, plan.backend)
print("  heights:", fly(plan.input))
# CMA-ES needs no gradient and no linear model; it gets close.
search = synthesis.synthesize(drone(horizon), ledge, box, backend=Backend.CmaEs)
print(search, search.backend)

# 2. Falsification: now the drone hovers under a feedback controller, and the input is a wind
# gust. Can gusts push it more than 1 m off its hover height within 10 s? CMA-ES searches the
# gust sequences for the one with the lowest robustness.
kp, kd = 1.0, 1.5  # the controller: u = -kp * e - kd * v + gust, e the height error
hover = SystemModel.linear([[1.0, dt], [-kp * dt, 1.0 - kd * dt]], [[0.0], [dt]], [0.0, 0.0],
                           ["e", "v"], dt, 20)
holds_height = Formula.parse("always(e >= -1 and e <= 1)")
for gust in (0.5, 1.0):
    worst = holds_height.falsify(hover, Bounds([-gust] * 20, [gust] * 20), restarts=3)
    found = "violated" if worst.robustness < 0 else "no violation found"
    print(f"gusts up to {gust} m/s^2: {found}, robustness {worst.robustness:.3f}")
    if worst.robustness < 0:
        # Full gusts up (+) and down (-), timed to rock the drone at its own rhythm.
        print("  worst gusts:", "".join("+" if g > 0 else "-" for g in worst.input))
        error = worst.trace["e"]
        k = int(np.argmax(abs(error)))
        print(f"  height off by {error[k]:.2f} m at {worst.trace.times[k]} s")

# 3. A safety filter at run time: the pilot asks for 1.5 m/s^2 of climb, and the filter hands on
# the input closest to that request which keeps the next climb rate within 2 m/s. A barrier
# (a, b) means a . u >= b; here  v + 0.5 u <= 2  is  -0.5 u >= v - 2.
shield = SafetyFilter(Bounds([-2.0], [2.0]))
x, applied = np.zeros(2), []
for _ in range(5):
    u = float(shield.filter([1.5], [([-dt], x[1] - 2.0)])[0])
    applied.append(round(u, 3) + 0.0)
    x = A @ x + B[:, 0] * u
print("pilot asks 1.5, filter applies:", applied, "climb rate now", round(x[1], 3))

# 4. A receding-horizon controller: at every step it plans 4 s ahead from the measured state,
# to be on the ledge 1 to 2 s later, and answers with the first input of that plan. With a
# linear model and a requirement made of "and" and "always" over linear comparisons, each plan
# is one quadratic program; otherwise it searches by gradient for as long as its time budget
# (here 20 ms) allows.
ahead = 8
controller = Controller(drone(ahead), Formula.parse("always[1, 2](h >= 4.5 and h <= 5.5)"),
                        input_width=1, budget_ns=20_000_000,
                        bounds=Bounds([-2.0] * ahead, [2.0] * ahead))
x, heights = np.zeros(2), []
for _ in range(12):
    u = controller.control(x.tolist())[0]
    x = A @ x + B[:, 0] * u
    heights.append(round(float(x[0]), 2))
print("controlled heights:", heights)
