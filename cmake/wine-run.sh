#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARG...]: runs a Windows program of the build
# under wine, headless, with wine's prefix in PREFIX (the build directory's
# own), made once before the first run: concurrent tests would otherwise
# each start making it. Nothing of the user's home or display is used, and
# wine's first start offers no installs (Mono, Gecko) to wait on.
set -eu
prefix=$1
shift
WINEPREFIX=$prefix
WINEDEBUG=-all
WINEARCH=win64
WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEPREFIX WINEDEBUG WINEARCH WINEDLLOVERRIDES
unset DISPLAY WAYLAND_DISPLAY
if [ ! -e "$prefix/.made" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -e "$prefix/.made" ]; then
      wineboot --init </dev/null >"$prefix.log" 2>&1 || { cat "$prefix.log" >&2; exit 1; }
      wineserver --wait
      touch "$prefix/.made"
    fi
  ) 9>"$prefix.lock"
fi
exec wine "$@"
