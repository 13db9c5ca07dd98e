#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARG...]: runs a Windows program of the build
# under wine, headless, with wine's prefix in PREFIX (the build directory's
# own), made once before the first run: concurrent tests would otherwise
# each start making it. Nothing of the user's home or display is used, and
# wine's first start offers no installs (Mono, Gecko) to wait on.
# wine names the Unix files in the Unix locale's character set, so under a
# locale without UTF-8 (a fresh Debian sets none) a name beyond ASCII could
# not be made at all: the Windows program always gets UTF-8 names, whatever
# the user's locale.
# wine is run with the address space laid out without randomness: Debian's
# wine has no preloader to reserve the low addresses Windows programs
# expect, so now and then the kernel put the loader's heap where the
# shared user data (0x7ffe0000) must go, and the program did not start
# ("failed to map the shared user data: c0000018", then "ShellExecuteEx
# failed: Internal error"). Laid out the same each time, the heap starts
# just after the loader, far below it.
set -eu
prefix=$1
shift
WINEPREFIX=$prefix
WINEDEBUG=-all
WINEARCH=win64
WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
LC_ALL=C.UTF-8
export WINEPREFIX WINEDEBUG WINEARCH WINEDLLOVERRIDES LC_ALL
unset DISPLAY WAYLAND_DISPLAY
if [ ! -e "$prefix/.made" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -e "$prefix/.made" ]; then
      setarch "$(uname -m)" --addr-no-randomize wineboot --init </dev/null >"$prefix.log" 2>&1 || { cat "$prefix.log" >&2; exit 1; }
      wineserver --wait
      touch "$prefix/.made"
    fi
  ) 9>"$prefix.lock"
fi
exec setarch "$(uname -m)" --addr-no-randomize wine "$@"
