#!/usr/bin/env bash
# What CI runs: every tracked source file checked against .clang-format,
# then the unit and end-to-end tests, the same build under clang-tidy (a
# finding fails it), the tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then in a build that uses none of the calls
# beyond POSIX, then as a 32-bit x86 program, then the fuzz corpus. Each
# build is a preset of CMakePresets.json, so any one of them can be run by
# hand the same way (HACKING.md); every preset turns warnings into errors. JOBS=N caps the
# build and test jobs below the presets' own.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/ensure-deps.sh" --tests
jobs=()
[ -n "${JOBS:-}" ] && jobs=(-j "$JOBS")

echo "== layout (clang-format)"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror

echo "== build and test"
cmake --preset default >/dev/null
cmake --build --preset default "${jobs[@]}"
ctest --preset default "${jobs[@]}"

echo "== static checks (clang-tidy)"
cmake --preset tidy >/dev/null
cmake --build --preset tidy "${jobs[@]}"

echo "== sanitizers"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize "${jobs[@]}"
ctest --preset sanitize "${jobs[@]}"

echo "== plain POSIX"
cmake --preset posix >/dev/null
cmake --build --preset posix "${jobs[@]}"
ctest --preset posix "${jobs[@]}"

echo "== 32-bit x86"
cmake --preset i386 >/dev/null
cmake --build --preset i386 "${jobs[@]}"
ctest --preset i386 "${jobs[@]}"

if [ -f "$top/tests/fuzz/CMakeLists.txt" ]; then
  echo "== fuzz harnesses"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz "${jobs[@]}"
  ctest --preset fuzz "${jobs[@]}"
fi
echo "== all checks passed"
