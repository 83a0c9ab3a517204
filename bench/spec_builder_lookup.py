"""Cost of SpecBuilder(name) for the library templates: the first load of each name (library
lookup, TOML parse, insert into the process-wide cache) against a later load of the same name
(one cache lookup and one copy), and SpecBuilder.available() with the first load of all 54.

The first load happens once per name and process, so each round runs in a fresh interpreter;
the figures are the best of the rounds. Before timing, every cached builder must give the same
formula text as the first one.

    PYTHONPATH=build/dev/python python3 bench/spec_builder_lookup.py
"""
import json
import os
import subprocess
import sys

ROUNDS = 7
REPEATS = 20  # cached loads of every name per round

ROUND = r"""
import json, sys, time
from _tolvar import SpecBuilder

start = time.perf_counter()
names = SpecBuilder.available()
listed = time.perf_counter() - start

start = time.perf_counter()
first = [SpecBuilder(name) for name in names]
first_load = time.perf_counter() - start

for name, spec in zip(names, first):
    assert SpecBuilder(name).build_deterministic() == spec.build_deterministic(), name

start = time.perf_counter()
for _ in range(REPEATS):
    for name in names:
        SpecBuilder(name)
cached = (time.perf_counter() - start) / REPEATS

print(json.dumps({"names": len(names), "available": listed, "first": first_load,
                  "cached": cached}))
""".replace("REPEATS", str(REPEATS))


def main():
    env = dict(os.environ)
    env.pop("TOLVAR_SPECS_DIR", None)
    rounds = [json.loads(subprocess.run([sys.executable, "-c", ROUND], env=env, check=True,
                                        capture_output=True, text=True).stdout)
              for _ in range(ROUNDS)]
    names = rounds[0]["names"]
    best = {key: min(r[key] for r in rounds) for key in ("available", "first", "cached")}
    print(f"templates: {names}, best of {ROUNDS} fresh processes")
    print(f"available():                      {best['available'] * 1e6:9.1f} us")
    print(f"first load, all templates:        {best['first'] * 1e3:9.3f} ms "
          f"({best['first'] / names * 1e6:.1f} us each)")
    print(f"cached load, all templates:       {best['cached'] * 1e3:9.3f} ms "
          f"({best['cached'] / names * 1e6:.1f} us each)")
    print(f"first load / cached load:         {best['first'] / best['cached']:9.1f} x")
    print(f"available() + first loads:        {(best['available'] + best['first']) * 1e3:9.3f} ms")


if __name__ == "__main__":
    main()
