#!/usr/bin/env bash
# lint_package.sh OUT: runs Debian's package checks on the .deb that
# build_package.sh made in OUT. lintian shows every tag, and any error or
# warning among them fails; hardening-check must find the installed binary
# built with stack protection, fortified functions, PIE and full RELRO.
set -uo pipefail
out=$1
debs=("$out"/vmonedit_*.deb)
[ -f "${debs[0]}" ] || { echo "no .deb in $out: the package_build test makes it"; exit 1; }
fail=0
for tool in lintian hardening-check; do
  command -v "$tool" >/dev/null || { echo "$tool not found: install lintian and devscripts"; exit 1; }
done

echo "== lintian, every tag"
report=$(lintian --fail-on none -EviIL +pedantic "${debs[0]}" 2>&1)
status=$?
echo "$report"
# With --fail-on none only lintian's own failure gives a non-zero status.
[ $status -eq 0 ] || { echo "lintian failed to run: $status"; fail=1; }
if grep -Eq '^[EW]: ' <<<"$report"; then
  echo "lintian found errors or warnings:"
  grep -E '^[EW]: ' <<<"$report"
  fail=1
fi

# Debian's C start files carry no control-flow protection marks, so no
# program linked with them can have those; every other check must pass.
echo "== hardening-check"
hardening-check --nocfprotection "$out/root/usr/bin/vmonedit" || fail=1
exit $fail
