#!/usr/bin/env bash
# Builds and runs every test: the unit and end-to-end tests, then the same
# under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz corpus.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$top/scripts/ensure-deps.sh" --tests

echo "== build and test"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVMONEDIT_TESTS=ON -DVMONEDIT_BENCH=ON >/dev/null
cmake --build "$top/build" -j"$jobs"
ctest --test-dir "$top/build" --output-on-failure -j"$jobs"

echo "== sanitizers"
cmake -S "$top" -B "$top/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DVMONEDIT_SANITIZE=ON \
  -DVMONEDIT_TESTS=ON >/dev/null
cmake --build "$top/build-sanitize" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$top/build-sanitize" --output-on-failure -j"$jobs"

if [ -f "$top/tests/fuzz/CMakeLists.txt" ]; then
  echo "== fuzz harnesses"
  CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVMONEDIT_FUZZ=ON -DVMONEDIT_TESTS=OFF >/dev/null
  cmake --build "$top/build-fuzz" -j"$jobs"
  ctest --test-dir "$top/build-fuzz" --output-on-failure -L fuzz
fi
echo "== all tests passed"
