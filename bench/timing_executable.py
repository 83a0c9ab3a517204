"""The bench executables that the Python comparison scripts time the engine through."""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def timing_executable(build_dir, target):
    """The path of bench executable `target` in `build_dir`, configured and built when missing."""
    exe = os.path.join(build_dir, "bench", target)
    if not os.path.exists(exe):
        # A folder already configured keeps its settings (module, tests, build type): only the
        # benchmarks are switched on. A new one is configured as the benchmark guide does.
        configure = ["cmake", "-S", ROOT, "-B", build_dir, "-DTOLVAR_BUILD_BENCH=ON"]
        if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
            configure += ["-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                          f"-DPython3_EXECUTABLE={sys.executable}"]
        subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build_dir, "--target", target],
                       check=True, stdout=subprocess.DEVNULL)
    return exe
