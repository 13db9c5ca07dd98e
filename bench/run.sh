#!/bin/sh
# Builds the program and the benchmarks (optimised, no sanitizers: the bench
# preset) and runs them: bytes per key beside the ncurses peer's,
# instructions per key, system calls per list page, times; then the bytes
# per key in a 60-column field. Arguments go to bench_session (--runs N,
# --keys, --dump DIR, --valgrind none, --strace none, ...). BENCH_BUILD_DIR
# picks another build directory than the preset's build-bench. The exit code
# is 0 when every figure meets its target.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ -n "${BENCH_BUILD_DIR:-}" ]; then
  build=$BENCH_BUILD_DIR
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVMONEDIT_SANITIZE=OFF -DVMONEDIT_BENCH=ON >/dev/null
  cmake --build "$build" --target bench_session bench_field_bytes -j 8 >/dev/null
else
  build=$root/build-bench
  cmake --preset bench >/dev/null
  cmake --build --preset bench >/dev/null
fi
status=0
"$build/bench/bench_session" "$@" || status=$?
echo
field=0
"$build/bench/bench_field_bytes" || field=$?
[ "$status" -ne 0 ] || status=$field
exit "$status"
