#!/bin/sh
# Builds the program and the benchmarks (optimised, no sanitizers) and runs
# them: bytes per key, instructions per key, times. Arguments go to
# bench_session (--runs N, --keys, --dump DIR, --valgrind none, ...).
# BENCH_BUILD_DIR picks the build directory (default: build-bench).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVMONEDIT_SANITIZE=OFF -DVMONEDIT_BENCH=ON >/dev/null
cmake --build "$build" --target bench_session -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
exec "$build/bench/bench_session" "$@"
