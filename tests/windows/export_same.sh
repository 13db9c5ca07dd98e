#!/bin/sh
# export_same.sh WINE_RUN PREFIX VMONEDIT_EXE MAKE_MONSTERS_EXE LINUX_VMONEDIT:
# the sample monster file exported by vmonedit.exe under wine, to a file and
# to standard output, and imported back, byte for byte what the Linux
# program exports of it; and its check's words and exit code the Linux one's;
# and a save in place in a directory others may write has its journal. Skips (77) where no Linux build is at hand.
set -eu
wine_run=$1 prefix=$2 exe=$3 make_monsters=$4 linux=$5
if [ ! -x "$linux" ]; then
  echo "no Linux program at $linux to compare with (build the default preset first)"
  exit 77
fi
game=$(mktemp -d)
trap 'rm -rf "$game"' EXIT
cd "$game"
"$wine_run" "$prefix" "$make_monsters" . </dev/null
"$linux" --export linux.csv .
"$wine_run" "$prefix" "$exe" --export windows.csv . </dev/null
"$wine_run" "$prefix" "$exe" --export - . </dev/null >windows-stdout.csv
cmp linux.csv windows.csv
cmp linux.csv windows-stdout.csv
# The check says the same, in the same words, with the same exit code.
linux_check=0 windows_check=0
"$linux" --check . >linux-check.txt 2>&1 || linux_check=$?
"$wine_run" "$prefix" "$exe" --check . </dev/null >windows-check.txt 2>&1 || windows_check=$?
[ "$linux_check" = "$windows_check" ] || { echo "--check: exit code $windows_check, not $linux_check"; exit 1; }
cmp linux-check.txt windows-check.txt
# The table read back in leaves the file as it was, and the export the same.
cp VENEMY.DAT before.dat
"$wine_run" "$prefix" "$exe" --import windows.csv . </dev/null >import.out
cmp before.dat VENEMY.DAT
"$linux" --export again.csv .
cmp linux.csv again.csv
# In a directory every user may write, the journal of a save in place may
# not lie beside the file: it goes to the user's state directory (under the
# Windows profile, C:/users/NAME/.local/state/vmonedit in wine's prefix).
chmod 777 .
sed '10s/^\(9,[^,]*,[^,]*,[^,]*,\)[0-9]*,/\14321,/' linux.csv >gold.csv
"$wine_run" "$prefix" "$exe" --import gold.csv . </dev/null >import.out 2>import.err
if grep -q "without a journal" import.err; then
  cat import.err
  exit 1
fi
"$linux" --export after.csv .
cmp gold.csv after.csv
echo "vmonedit.exe under wine exports the same $(wc -c <linux.csv) bytes as the Linux program, imports them back, and checks the file in the same words"
