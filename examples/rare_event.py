"""Estimate the probability of a rare failure by adaptive multilevel splitting, where plain
sampling would need tens of thousands of runs to see it even once."""
from _tolvar import Formula, NoiseModel, RareEventConfig, SimExpr, SimModel

# A drone holds 100 m in gusty wind, for 60 s in steps of 0.5 s. Each step its altitude
# controller closes a fifth of the gap to 100 m while a gust pushes it up or down; a gust is a
# draw from noise source 0, a Gaussian of 0.6 m.
altitude, gust, target = SimExpr.prev(0), SimExpr.noise(0), SimExpr.constant(100.0)
drone = SimModel(
    variables=["alt"],
    dt=0.5,
    horizon=120,
    init=[target],
    advance=[altitude + 0.2 * (target - altitude) + gust],
    noise=[NoiseModel.gaussian(0.0, 0.6)],
)
print(drone)
flight = drone.simulate(seed=1)
print(f"one flight: from {min(flight['alt']):.2f} m to {max(flight['alt']):.2f} m")


def plain(ceiling, flights=4000):
    """The share of simulated flights that reach the ceiling."""
    return sum(max(drone.simulate(seed=s)["alt"]) >= ceiling for s in range(flights)) / flights


# Splitting keeps a population of flights, drops those farthest from the ceiling and restarts
# copies of the closest ones, level after level, until they cross. It needs a safety-shaped
# requirement, one that a bad stretch of flight settles for good: always(...) here.
system = drone.to_stochastic_system()


def splitting(ceiling):
    stays_below = Formula.parse(f"P >= 0.9999 (always(alt < {ceiling}))")
    return stays_below.check_rare_event(system, RareEventConfig(particles=500, seed=3))


# Where plain sampling still sees the event, the two agree.
print(f"reaching 103.5 m: plain sampling {plain(103.5):.4f}, "
      f"splitting {splitting(103.5).violation_probability:.4f}")

# The airspace ends at 105 m, which 4000 plain flights never reach.
print(f"reaching 105 m: plain sampling {plain(105.0):.4f}")
result = splitting(105.0)
print(result)
print(f"reaching 105 m: splitting {result.violation_probability:.1e}, from "
      f"{result.simulations} simulated steps (about {result.simulations // drone.horizon} "
      "flights' worth)")
