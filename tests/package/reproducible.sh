#!/usr/bin/env bash
# reproducible.sh CPACK CPACK_CONFIG OUT: two CPack runs of the same build,
# with SOURCE_DATE_EPOCH set, must give the same bytes.
set -euo pipefail
cpack=$1 config=$2 out=$3
rm -rf "$out"
mkdir -p "$out/one" "$out/two"
# The time of the newest changelog entry, as Debian's own builds take it.
changelog=$(dirname "$0")/../../packaging/changelog
stamp=$(sed -n 's/^ -- .*>  //p' "$changelog" | head -n 1)
SOURCE_DATE_EPOCH=$(date -u -d "$stamp" +%s)
export SOURCE_DATE_EPOCH
for run in one two; do
  "$cpack" -G DEB --config "$config" -B "$out/$run" >"$out/$run.log" 2>&1 || { cat "$out/$run.log"; exit 1; }
  # A second apart at least, so that any time that leaks in shows.
  [ "$run" = one ] && sleep 1.1
done
one=("$out"/one/vmonedit_*.deb) two=("$out"/two/vmonedit_*.deb)
if cmp "${one[0]}" "${two[0]}"; then
  echo "the same bytes: $(sha256sum <"${one[0]}")"
else
  exit 1
fi
