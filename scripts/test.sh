#!/usr/bin/env bash
# scripts/test.sh [--yes]
#
# What CI runs: every tracked source file checked against .clang-format,
# then the unit and end-to-end tests, the same build under clang-tidy (a
# finding fails it), the tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then in a build that uses none of the calls
# beyond POSIX, then as a 32-bit x86 program, then as a 64-bit Windows
# program under wine, then the fuzz corpus. Each build is a preset of
# CMakePresets.json, so any one of them can be run by hand the same way
# (HACKING.md); every preset turns warnings into errors. JOBS=N caps the
# build and test jobs below the presets' own.
#
# Before any long step it says what it would change on the machine and
# asks: the Debian packages it lacks (scripts/ensure-deps.sh) and, as root,
# the loop mount of the large-inode test. --yes or CI=true answers yes; with
# neither and no terminal to ask on, it installs nothing and mounts nothing.
# As another user than root, the tests that need root skip; after each run
# the skips are counted by their reasons.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
yes=0
for arg in "$@"; do
  case "$arg" in
    --yes) yes=1 ;;
    *)
      echo "usage: scripts/test.sh [--yes]" >&2
      exit 2
      ;;
  esac
done
[ "${CI:-}" = true ] && yes=1
jobs=()
[ -n "${JOBS:-}" ] && jobs=(-j "$JOBS")

# True when told yes, or asked on the terminal and answered yes.
agreed() {
  if [ "$yes" = 1 ]; then
    echo "$1 yes (--yes or CI=true)"
    return 0
  fi
  [ -t 0 ] || return 1
  local answer
  read -r -p "$1 [y/N] " answer
  [[ "$answer" == [yY]* ]]
}

echo "== what the tests need"
deps=(--tests)
[ "$yes" = 1 ] && deps+=(--yes)
"$top/scripts/ensure-deps.sh" "${deps[@]}"
if [ "$(id -u)" = 0 ]; then
  echo "As root, the large-inode test (platform_large_inode) loads the kernel's XFS module if it is"
  echo "not loaded, and mounts a sparse XFS image (about 65 MiB on disk) through a loop device under"
  echo "/var/tmp, in each of the default, sanitize, posix and i386 runs; it unmounts and removes it after."
  if ! agreed "Let it mount?"; then
    echo "No loop mount: that test skips."
    export VMONEDIT_NO_LOOP_MOUNT=1
  fi
else
  echo "Not root: the tests that need root skip, each with its reason (summed up after each run)."
fi

skips=$(mktemp -d)
trap 'rm -rf "$skips"' EXIT
# One step: its title, then what it prints as it goes, then its time.
step() {
  local title=$1 started=$SECONDS
  shift
  echo "== $title"
  "$@"
  echo "== $title: done in $((SECONDS - started)) s"
}

# One preset configured, built and, unless told build-only, tested; the
# run's skips counted by their reasons.
run_preset() {
  echo "configuring the $1 preset"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" "${jobs[@]}"
  [ "${2:-}" = build-only ] && return
  ctest --preset "$1" "${jobs[@]}" --output-junit "$skips/$1.xml"
  "$top/scripts/skipped.sh" "$skips/$1.xml"
}

step "layout (clang-format)" sh -c "git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror"
step "build and test" run_preset default
step "static checks (clang-tidy)" run_preset tidy build-only
step "sanitizers" run_preset sanitize
step "plain POSIX" run_preset posix
step "32-bit x86" run_preset i386
step "64-bit Windows (MinGW-w64, the tests under wine)" run_preset windows
# Each fuzzer replays its stored corpus, then runs for the fuzz build's
# VMONEDIT_FUZZ_SECONDS (20) from it; the three run side by side.
step "fuzz harnesses (the corpora, then 20 s of fuzzing each)" run_preset fuzz
echo "== all checks passed"
