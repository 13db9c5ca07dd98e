#!/bin/sh
# Builds the program and the benchmarks (optimised, no sanitizers: the bench
# preset) and runs them: bytes per key beside the ncurses peer's,
# instructions per key, system calls per list page, the history's copy per
# run, times; then the bytes
# per key in a 60-column field; then the CSV reader's instructions on dense
# input against a plain state machine's (at most 3 times). Arguments go to bench_session (--runs N,
# --keys, --dump DIR, --valgrind none, --strace none, ...). BENCH_BUILD_DIR
# picks another build directory than the preset's build-bench; BENCH_CPUS
# (as taskset -c takes it, e.g. 12-14) pins the session bench and what it
# starts to those processors, where the machine is shared. The exit code
# is 0 when every figure meets its target.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ -n "${BENCH_BUILD_DIR:-}" ]; then
  build=$BENCH_BUILD_DIR
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVMONEDIT_SANITIZE=OFF -DVMONEDIT_BENCH=ON >/dev/null
  cmake --build "$build" --target bench_session bench_field_bytes bench_csv_reader -j 8 >/dev/null
else
  build=$root/build-bench
  cmake --preset bench >/dev/null
  cmake --build --preset bench >/dev/null
fi
status=0
pin=
[ -z "${BENCH_CPUS:-}" ] || pin="taskset -c $BENCH_CPUS"
$pin "$build/bench/bench_session" "$@" || status=$?
echo
field=0
"$build/bench/bench_field_bytes" || field=$?
[ "$status" -ne 0 ] || status=$field

# Instructions under callgrind, less those of making the input.
echo
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$build/bench/bench_csv_reader" "$1" 16 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
made=$(instructions none)
reader_all=$(instructions reader)
plain_all=$(instructions plain)
# A run that gave no count (valgrind missing, or ended early) is a miss,
# not a ratio of nothing to nothing.
if [ -z "$made" ] || [ -z "$reader_all" ] || [ -z "$plain_all" ]; then
  echo "CSV reader: callgrind gave no count for one of its three runs: not measured"
  [ "$status" -ne 0 ] || status=1
else
  reader=$((reader_all - made))
  plain=$((plain_all - made))
  bytes=$((16 * 1024 * 1024))
  awk -v r="$reader" -v p="$plain" -v b="$bytes" 'BEGIN {
    printf "CSV reader, 16 MiB of empty fields in 64 KiB reads: %.1f instructions a byte; a plain state machine %.1f; %.2f times (target: at most 3)\n", r / b, p / b, r / p
    exit (r > 0 && p > 0 && r <= 3 * p) ? 0 : 1
  }' || { [ "$status" -ne 0 ] || status=1; }
fi
exit "$status"
