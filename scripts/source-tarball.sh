#!/usr/bin/env bash
# source-tarball.sh DIR PREFIX OUT: packs the files under DIR as PREFIX/...
# into OUT (.tar.xz), the same bytes from the same files whoever packs them:
# names sorted, owner root, no write bit for group or others, and every time
# SOURCE_DATE_EPOCH, which must be set.
set -euo pipefail
dir=$1 prefix=$2 out=$3
: "${SOURCE_DATE_EPOCH:?set SOURCE_DATE_EPOCH}"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp -a "$dir" "$stage/$prefix"
tar --create --sort=name --format=pax --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime \
  --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --mode=u+rw,go-w \
  -C "$stage" "$prefix" | xz -9 --threads=1 >"$out"
