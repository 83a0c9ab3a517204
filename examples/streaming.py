"""Watch a live signal: verdicts sample by sample with OnlineMonitor and MultiMonitor."""
from _tolvar import LiftingRegistry, MultiMonitor, NoiseModel, OnlineMonitor, SmcConfig


def drive():
    """Following another car, one sample every 0.5 s for 20 s: (time, our speed in m/s, gap in
    m). The car ahead brakes from 20 to 10 m/s at 8 s; we brake a second later, to 8 m/s."""
    lead, ours, gap = 20.0, 20.0, 18.0
    for k in range(41):
        t = k * 0.5
        yield t, ours, gap
        new_lead = max(10.0, lead - 2.0) if t >= 8 else lead
        new_ours = max(8.0, ours - 2.0) if t >= 9 else ours
        gap += 0.25 * (lead + new_lead - ours - new_ours)
        lead, ours = new_lead, new_ours


# One requirement, one monitor. An "always" without an end cannot be settled while the stream
# goes on, so its verdict stays pending; but its upper bound drops below zero at the first
# sample that breaks it, which is the moment to raise an alarm.
watch = OnlineMonitor("always(gap > 10)")
print(watch)
for t, speed, gap in drive():
    verdict = watch.update(t, {"gap": gap, "speed": speed})
    if verdict.upper < 0:
        print(f"alarm at {t} s: gap {gap} m, robustness at most {verdict.upper}")
        break

# Several requirements under one clock; every update returns one verdict per id.
monitors = MultiMonitor()
monitors.add("gap", "gap > 10")  # the current sample alone
monitors.add("headway", "historically[0, 2](gap > 0.8 * speed)")  # the last two seconds
# A short gap must grow back above 12 m within 3 s. This looks 3 s ahead, so the verdict that
# comes with the sample at time t is about time t - 3, and the first 3 s are pending.
monitors.add("recovers", "gap < 10 -> eventually[0, 3](gap > 12)")

# The gap comes from a radar with about 0.5 m of noise: follow the probability that the gap is
# really above 10 m, estimated over 1000 noisy copies of each reading.
radar = LiftingRegistry()
radar.register("gap", NoiseModel.gaussian(0.0, 0.5))
monitors.add_probabilistic("gap_noisy", "P >= 0.9 (gap > 10)", radar, SmcConfig(1000, seed=1))
print(monitors, monitors.ids)


def show(verdict):
    if not verdict.resolved:
        return "pending"
    return "holds" if verdict.satisfied else "FAILS"


print("time  speed   gap | gap    headway  recovers  P(gap > 10)")
for t, speed, gap in drive():
    verdicts = monitors.update(t, {"speed": speed, "gap": gap})
    # Print every 2 s, and every second around the closest approach.
    if t % 2 == 0 or (9 <= t <= 14 and t % 1 == 0):
        print(f"{t:4.1f} {speed:6.1f} {gap:5.1f} | {show(verdicts['gap']):6} "
              f"{show(verdicts['headway']):8} {show(verdicts['recovers']):9} "
              f"{monitors.probability('gap_noisy'):.3f}")
