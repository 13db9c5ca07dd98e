#!/usr/bin/env bash
# skipped.sh JUNIT_FILE
#
# The tests a ctest run skipped, counted by their reasons, from the JUnit
# file that `ctest --output-junit` wrote: a GoogleTest case's reason is the
# line after its "Skipped", a script's the line it began with "skipped: "
# before it ended with 77. A reason that begins "needs root:" is a test that
# only root can run (another user skips it). Prints nothing when none was
# skipped.
set -euo pipefail
[ -f "$1" ] || exit 0
awk '
  function flush() {
    if (skipped) counts[reason == "" ? "(no reason given)" : reason]++
    skipped = 0; reason = ""; after_mark = 0
  }
  /<testcase / { flush(); skipped = ($0 ~ /status="notrun"/) }
  skipped && after_mark && reason == "" { reason = $0; after_mark = 0 }
  skipped && /: Skipped$/ { after_mark = 1 }
  skipped && reason == "" && /^(.*<system-out>)?skipped: / {
    reason = $0; sub(/^.*skipped: /, "", reason)
  }
  END {
    flush()
    total = 0
    for (r in counts) total += counts[r]
    if (total == 0) exit
    printf "%d test%s skipped, by reason:\n", total, total == 1 ? "" : "s"
    for (r in counts) {
      shown = r
      gsub(/&lt;/, "<", shown); gsub(/&gt;/, ">", shown); gsub(/&quot;/, "\"", shown)
      gsub(/&apos;/, "\047", shown); gsub(/&amp;/, "\\&", shown)
      printf "  %4d  %s\n", counts[r], shown
    }
  }
' "$1" | { read -r head || exit 0; echo "$head"; sort -k2; }
