#!/usr/bin/env bash
# Builds the engine, the module and the C++ tests, then runs every test; then again under the
# sanitizers, with the fuzz corpora replayed (test_sanitized.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh  # sets $python

build=${TOLVAR_BUILD_DIR:-build/dev}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVAR_WERROR=ON \
  -DPython3_EXECUTABLE="$(command -v "$python")" >/dev/null
cmake --build "$build" -j "$(nproc)"

(cd "$build" && ctest --output-on-failure -j "$(nproc)")
PYTHONPATH="$PWD/$build/python" "$python" -m pytest -q tests/python

bash scripts/test_sanitized.sh "$python"
