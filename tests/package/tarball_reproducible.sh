#!/usr/bin/env bash
# tarball_reproducible.sh TOP OUT: the release tarball of HEAD, made in TOP
# and again in a clone elsewhere, under umask 002, in another time zone and
# later, is the same bytes; it holds no debian/, and every entry is owned
# by root, not writable by group or others, and dated at the changelog's
# newest entry.
set -euo pipefail
top=$1 out=$2
rm -rf "$out"
mkdir -p "$out/one" "$out/two"
"$top/scripts/release.sh" --orig "$out/one" >/dev/null
git clone -q --no-hardlinks "$top" "$out/clone"
git -C "$out/clone" checkout -q "$(git -C "$top" rev-parse HEAD)"
(umask 002 && TZ=Pacific/Kiritimati "$out/clone/scripts/release.sh" --orig "$out/two" >/dev/null)
one=("$out"/one/*.orig.tar.xz)
two=("$out"/two/*.orig.tar.xz)
fail=0
cmp "${one[0]}" "${two[0]}" || fail=1

epoch=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Timestamp)
listing=$(tar --utc --full-time -tvJf "${one[0]}")
odd=$(awk -v day="$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" \
  '$2 != "0/0" || substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w" || $4 " " $5 != day' <<<"$listing")
[ -z "$odd" ] || { echo "entries with another owner, a group or other write bit, or another time:"; echo "$odd"; fail=1; }
if grep -q '/debian/' <<<"$listing"; then echo "the tarball holds debian/"; fail=1; fi
[ $fail -ne 0 ] || echo "the same bytes: $(sha256sum <"${one[0]}" | cut -d' ' -f1), $(wc -l <<<"$listing") entries"
exit $fail
