#!/usr/bin/env bash
# Builds and runs every test: the unit and end-to-end tests, then the same
# under AddressSanitizer and UndefinedBehaviorSanitizer, then in a build
# that uses none of the calls beyond POSIX, then as a 32-bit x86 program,
# then the fuzz corpus.
# Each step is a preset of CMakePresets.json, so any one of them can be run
# by hand the same way (HACKING.md).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/ensure-deps.sh" --tests

echo "== build and test"
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default

echo "== sanitizers"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
ctest --preset sanitize

echo "== plain POSIX"
cmake --preset posix >/dev/null
cmake --build --preset posix
ctest --preset posix

echo "== 32-bit x86"
cmake --preset i386 >/dev/null
cmake --build --preset i386
ctest --preset i386

if [ -f "$top/tests/fuzz/CMakeLists.txt" ]; then
  echo "== fuzz harnesses"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
  ctest --preset fuzz
fi
echo "== all tests passed"
