"""OnlineMonitor.with_lifting from Python, one core: samples per second over 100 and 1000
particles for an atemporal body and a window, the cost of a sample at 1000 particles against 100
(goal: at most 12 times), and the share of a sample spent in noise draws, found as the time the
same monitor saves when its registry is empty.

    PYTHONPATH=build/dev/python python3 bench/online_particles.py
"""
import time

from _tolvar import LiftingRegistry, NoiseModel, OnlineMonitor, SmcConfig

SAMPLES = 2000
REPEATS = 3
BODIES = ("x > 0.5 and y < 0.8", "always[0, 10](x > y)", "x > 0 until[0, 10] y > 0")


def noisy():
    lifting = LiftingRegistry()
    lifting.register("x", NoiseModel.gaussian(0, 0.1))
    lifting.register("y", NoiseModel.gaussian(0, 0.1))
    return lifting


def seconds_per_sample(body, lifting, particles):
    best = float("inf")
    for _ in range(REPEATS):
        m = OnlineMonitor.with_lifting(f"P>=0.5({body})", lifting, SmcConfig(particles))
        update = m.update
        start = time.perf_counter()
        for k in range(SAMPLES):
            update(float(k), {"x": (k % 17) / 8.0 - 1.0, "y": (k % 5) / 4.0})
        best = min(best, time.perf_counter() - start)
    return best / SAMPLES


def main():
    for body in BODIES:
        per = {}
        for n in (100, 1000):
            with_noise = seconds_per_sample(body, noisy(), n)
            without = seconds_per_sample(body, LiftingRegistry(), n)
            per[n] = with_noise
            print(f"{body:28s} {n:5d} particles: {1 / with_noise:9.0f} samples/s, "
                  f"{with_noise / n * 1e9:5.1f} ns per particle; draws {100 * (with_noise - without) / with_noise:4.1f}%"
                  f", particle steps {100 * without / with_noise:4.1f}%")
        print(f"{'':28s} 1000 / 100 particles: {per[1000] / per[100]:.2f} (goal <= 12)")


if __name__ == "__main__":
    main()
