#!/bin/sh
# wine_run_layout.sh WINE_RUN: wine-run.sh starts wine with the address
# space laid out without randomness (the personality flag
# ADDR_NO_RANDOMIZE, 0x0040000), which keeps the loader's heap off the
# address Windows programs' shared user data must take. A stand-in wine
# on PATH reports the personality it was started with.
set -eu
wine_run=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/bin" "$dir/prefix"
touch "$dir/prefix/.made"
cat >"$dir/bin/wine" <<'STUB'
#!/bin/sh
cat /proc/self/personality
STUB
chmod 755 "$dir/bin/wine"
flags=$(PATH="$dir/bin:$PATH" "$wine_run" "$dir/prefix" program.exe)
if [ $((0x$flags & 0x0040000)) -eq 0 ]; then
  echo "wine was started with personality $flags: its addresses are randomised"
  exit 1
fi
echo "wine was started with personality $flags: addresses not randomised"
