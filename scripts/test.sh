#!/usr/bin/env bash
# What CI runs: every tracked source file checked against .clang-format,
# then the unit and end-to-end tests, the same build under clang-tidy (a
# finding fails it), the tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then in a build that uses none of the calls
# beyond POSIX, then as a 32-bit x86 program, then as a 64-bit Windows
# program under wine, then the fuzz corpus. Each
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

# One preset configured, built and, unless told build-only, tested.
run_preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" "${jobs[@]}"
  [ "${2:-}" = build-only ] || ctest --preset "$1" "${jobs[@]}"
}

echo "== build and test"
run_preset default

echo "== static checks (clang-tidy)"
run_preset tidy build-only

echo "== sanitizers"
run_preset sanitize

echo "== plain POSIX"
run_preset posix

echo "== 32-bit x86"
run_preset i386

echo "== 64-bit Windows (MinGW-w64, the tests under wine)"
run_preset windows

if [ -f "$top/tests/fuzz/CMakeLists.txt" ]; then
  echo "== fuzz harnesses"
  run_preset fuzz
fi
echo "== all checks passed"
