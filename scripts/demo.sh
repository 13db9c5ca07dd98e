#!/usr/bin/env bash
# scripts/demo.sh [--yes]
#
# Builds vmonedit and starts it in a scratch game directory holding a
# sample monster file. What the build lacks, scripts/ensure-deps.sh offers
# to install first (--yes or CI=true answers for you); the build shows its
# progress as it goes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/ensure-deps.sh" "$@"
echo "demo: configuring the build in $top/build"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
echo "demo: building vmonedit and the sample file's maker"
cmake --build "$top/build" -j"$(nproc)" --target vmonedit make-monsters
game=$(mktemp -d "${TMPDIR:-/tmp}/varn-game.XXXXXX")
"$top/build/make-monsters" "$game"
cd "$game"
status=0
"$top/build/vmonedit" || status=$?
printf "\n"
echo "The sample game directory was $game; run $top/build/vmonedit there to go on."
exit "$status"
