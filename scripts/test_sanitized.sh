#!/usr/bin/env bash
# Builds the engine tests, the module and the fuzz harnesses with AddressSanitizer and
# UndefinedBehaviorSanitizer in a Debug build of their own, runs ctest and pytest there, and
# replays every fuzz corpus. test.sh runs it after the plain tests and passes its interpreter;
# run alone, it sets up first.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then python=$1; else source scripts/setup.sh; fi

build=${TOLVAR_SANITIZED_BUILD_DIR:-build/asan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVAR_SANITIZE=ON \
  -DTOLVAR_BUILD_FUZZ=ON -DTOLVAR_WERROR=ON \
  -DPython3_EXECUTABLE="$(command -v "$python")" >/dev/null
cmake --build "$build" -j "$(nproc)"

(cd "$build" && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$(nproc)")

# The interpreter is not instrumented: the sanitizer runtime is preloaded, and with it the C++
# runtime, which the interpreter does not link and whose exception functions the sanitizer
# intercepts from the start. pytest captures what the tests write, so the reports go to files,
# shown and failed on after the run. CPython leaks by design at exit: no leak check here.
logs=$PWD/$build/sanitizer-logs
rm -rf "$logs" && mkdir -p "$logs"
status=0
LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)" \
  ASAN_OPTIONS="log_path=$logs/asan,detect_leaks=0" \
  UBSAN_OPTIONS="log_path=$logs/ubsan,print_stacktrace=1" TOLVAR_SANITIZED=1 \
  PYTHONPATH="$PWD/$build/python" "$python" -m pytest -q tests/python || status=$?
if [ -n "$(ls -A "$logs")" ]; then
  cat "$logs"/* >&2
  exit 1
fi
[ "$status" -eq 0 ] || exit "$status"

# Every corpus, and every fixture of tests/data through every harness, since a reader must take
# any bytes. The allocation cap stands in for libFuzzer's -malloc_limit_mb. Standard output only
# carries the MAT reader's lines about the elements it skips.
for harness in "$build"/fuzz/*_fuzz; do
  name=$(basename "$harness")
  UBSAN_OPTIONS=print_stacktrace=1 ASAN_OPTIONS=max_allocation_size_mb=256 \
    "$harness" "fuzz/corpus/$name" tests/data >/dev/null
done
