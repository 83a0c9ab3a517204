"""The bench executables that the Python comparison scripts time the engine through."""
import os
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def timing_executable(build_dir, target):
    """The path of bench executable `target` in `build_dir`, configured and built when missing."""
    exe = os.path.join(build_dir, "bench", target)
    if not os.path.exists(exe):
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DTOLVAR_BUILD_BENCH=ON",
                        "-DTOLVAR_BUILD_TESTS=OFF", "-DTOLVAR_BUILD_PYTHON=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build_dir, "--target", target],
                       check=True, stdout=subprocess.DEVNULL)
    return exe
