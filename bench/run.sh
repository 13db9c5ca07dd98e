#!/bin/sh
# Builds the program and the benchmarks (optimised, no sanitizers: the bench
# preset) and runs them: bytes per key, instructions per key, times.
# Arguments go to bench_session (--runs N, --keys, --dump DIR, --valgrind none, ...).
# BENCH_BUILD_DIR picks another build directory than the preset's build-bench.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ -n "${BENCH_BUILD_DIR:-}" ]; then
  build=$BENCH_BUILD_DIR
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVMONEDIT_SANITIZE=OFF -DVMONEDIT_BENCH=ON >/dev/null
  cmake --build "$build" --target bench_session -j 8 >/dev/null
else
  build=$root/build-bench
  cmake --preset bench >/dev/null
  cmake --build --preset bench >/dev/null
fi
exec "$build/bench/bench_session" "$@"
