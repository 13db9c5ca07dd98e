#!/usr/bin/env bash
# reproducible.sh TOP FIRST OUT: builds the packages once more into OUT, in
# another directory, under umask 002 and another time zone, later than the
# build in FIRST, and compares every .deb with FIRST's byte for byte.
set -euo pipefail
top=$1 first=$2 out=$3
BUILD_UMASK=002 TZ=Pacific/Kiritimati "$(dirname "$0")/build_package.sh" "$top" "$out"
status=0
for deb in "$first"/*.deb; do
  name=$(basename "$deb")
  if cmp "$deb" "$out/$name"; then
    echo "$name: the same bytes, $(sha256sum <"$deb" | cut -d' ' -f1)"
  else
    status=1
  fi
done
exit $status
