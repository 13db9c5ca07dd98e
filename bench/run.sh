#!/bin/sh
# Builds the program and the benchmarks (optimised, no sanitizers) and runs
# them: bytes per key beside the ncurses peer's, instructions per key, system
# calls per list page, times; then the bytes per key in a 60-column field.
# Arguments go to bench_session (--runs N, --keys, --dump DIR,
# --valgrind none, --strace none, ...). BENCH_BUILD_DIR picks the build
# directory (default: build-bench). The exit code is 0 when every figure
# meets its target.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVMONEDIT_SANITIZE=OFF -DVMONEDIT_BENCH=ON >/dev/null
cmake --build "$build" --target bench_session bench_field_bytes -j 8 >/dev/null
status=0
"$build/bench/bench_session" "$@" || status=$?
echo
field=0
"$build/bench/bench_field_bytes" || field=$?
[ "$status" -ne 0 ] || status=$field
exit "$status"
