#!/usr/bin/env bash
# fallbacks.sh VMONEDIT MAKE_MONSTERS O_TMPFILE PROC_LOCKS LIBACL REPLACES OFD_LOCKS
#
# A build uses what configure found of the calls beyond POSIX, and nothing
# else: each argument after the two programs is 1 where the build has the
# thing, 0 where it must do without. Checked are the libraries the program
# links (readelf) and loads for a save, and under strace a save (an import) and an editor refused
# by the lock: the unnamed temporary file, reads under /proc, and whether
# the file is replaced or rewritten in place; and whether an export beside
# an editor waits on a lock of its open file or is refused. Exit 77 (a skip) without
# strace or readelf.
set -euo pipefail
program=$(realpath "$1") make_monsters=$(realpath "$2") has_tmpfile=$3 has_proc_locks=$4 has_libacl=$5 replaces=$6
has_ofd_locks=$7
for tool in strace readelf flock; do
  command -v "$tool" >/dev/null || { echo "skipped: needs $tool"; exit 77; }
done
# LeakSanitizer cannot run under ptrace: a sanitized build's leaks are
# checked by every other test.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
scratch=$(mktemp -d)
# What a save keeps for later (the history, a journal) stays in the scratch.
XDG_STATE_HOME=$scratch/state
export XDG_STATE_HOME
mkdir -m 700 "$XDG_STATE_HOME"
trap 'rm -rf "$scratch"' EXIT
failures=0
check() {  # check WHAT WANT GOT
  if [ "$2" = "$3" ]; then
    echo "ok: $1 ($3)"
  else
    echo "FAILED: $1: wanted $2, got $3"
    failures=$((failures + 1))
  fi
}
yes_no() { if "$@"; then echo 1; else echo 0; fi; }
differ() { ! cmp -s "$1" "$2"; }

needed=$(readelf -d "$program" | grep NEEDED || true)
# libacl and libattr are loaded by the first save that copies a file's
# ACL and attributes, never linked: the start maps neither.
check "links libacl" 0 "$(yes_no grep -q 'libacl\.so' <<<"$needed")"
check "links libattr" 0 "$(yes_no grep -q 'libattr\.so' <<<"$needed")"

game=$scratch/game
mkdir "$game"
"$make_monsters" "$game"
printf 'slot,gold\n1,4321\n' >"$game/gold.csv"
cp "$game/VENEMY.DAT" "$scratch/old.dat"
inode_before=$(stat -c %i "$game/VENEMY.DAT")
(cd "$game" && strace -f -qq -e trace=%file -o "$scratch/save.trace" "$program" --import gold.csv)
check "the import changed the file" 1 "$(yes_no differ "$game/VENEMY.DAT" "$scratch/old.dat")"
check "the save loads libacl" "$has_libacl" "$(yes_no grep -q 'libacl\.so\.1"' "$scratch/save.trace")"
check "the save loads libattr" "$has_libacl" "$(yes_no grep -q 'libattr\.so\.1"' "$scratch/save.trace")"
check "the save opens an unnamed temporary file" "$has_tmpfile" "$(yes_no grep -q O_TMPFILE "$scratch/save.trace")"
# The unnamed file may be named through /proc/self/fd; nothing else there.
if [ "$has_tmpfile" = 0 ]; then
  check "the save reads under /proc" 0 "$(yes_no grep -q '"/proc' "$scratch/save.trace")"
fi
replaced=$(yes_no [ "$(stat -c %i "$game/VENEMY.DAT")" != "$inode_before" ])
check "the save replaces the file" "$replaces" "$replaced"

# An editor refused while another holds the lock on the monster file:
# this script, through fd 9 (the pid noted is the flock command's).
exec 9<"$game/VENEMY.DAT"
flock -n 9
status=0
(cd "$game" && strace -f -qq -e trace=%file -o "$scratch/refused.trace" "$program" --import gold.csv >/dev/null \
  2>"$scratch/refused.err" 9<&-) || status=$?
check "the import is refused" 1 "$status"
check "the refusal reads /proc/locks" "$has_proc_locks" "$(yes_no grep -q '"/proc/locks"' "$scratch/refused.trace")"
check "the refusal names the holder's pid" "$has_proc_locks" "$(yes_no grep -q "by process [0-9]" "$scratch/refused.err")"
if [ "$has_proc_locks" = 0 ] && [ "$has_tmpfile" = 0 ]; then
  check "the refusal reads under /proc" 0 "$(yes_no grep -q '"/proc' "$scratch/refused.trace")"
fi
# An export beside that editor: with locks of an open file it takes the
# readers' lock and reads; without, it is refused as the import is. The
# pattern takes fcntl64 too, the name of the call in a 32-bit program.
status=0
(cd "$game" && strace -f -qq -e trace=/^fcntl -o "$scratch/reader.trace" "$program" --export >/dev/null \
  2>"$scratch/reader.err" 9<&-) || status=$?
check "the export beside an editor reads" "$has_ofd_locks" "$(yes_no [ "$status" = 0 ])"
check "the export waits on a lock of its open file" "$has_ofd_locks" \
  "$(yes_no grep -q F_OFD_SETLKW "$scratch/reader.trace")"
echo "$failures failed"
[ "$failures" = 0 ]
