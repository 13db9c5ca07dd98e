#!/usr/bin/env bash
# Builds vmonedit and starts it in a scratch game directory holding a sample monster file.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/ensure-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target vmonedit make-monsters >/dev/null
game=$(mktemp -d "${TMPDIR:-/tmp}/varn-game.XXXXXX")
"$top/build/make-monsters" "$game"
cd "$game"
status=0
"$top/build/vmonedit" || status=$?
printf "\n"
echo "The sample game directory was $game; run $top/build/vmonedit there to go on."
exit "$status"
