#!/usr/bin/env bash
# lint_package.sh OUT: runs Debian's package checks on what build_package.sh
# made in OUT. lintian shows every tag on the .changes (the source package,
# the program's package and its debug symbols), and any error or warning
# among them fails. hardening-check must find the installed program built
# with stack protection, fortified functions, PIE, full RELRO and stack clash
# protection, and with control-flow protection where the C library's start
# files allow it; where they do not, the program's code must still carry its
# landing instructions.
set -uo pipefail
out=$1
changes=("$out"/vmonedit_*.changes)
program=$out/root/usr/bin/vmonedit
if [ ! -f "${changes[0]}" ] || [ ! -x "$program" ]; then
  echo "no .changes in $out: the package_build test makes it"
  exit 1
fi
fail=0
for tool in lintian hardening-check readelf objdump; do
  command -v "$tool" >/dev/null || { echo "$tool not found: install lintian, devscripts and binutils"; exit 1; }
done

echo "== lintian, every tag"
report=$(lintian --fail-on none -EviIL +pedantic "${changes[0]}" 2>&1)
status=$?
echo "$report"
# With --fail-on none only lintian's own failure gives a non-zero status.
[ $status -eq 0 ] || { echo "lintian failed to run: $status"; fail=1; }
if grep -Eq '^[EW]: ' <<<"$report"; then
  echo "lintian found errors or warnings:"
  grep -E '^[EW]: ' <<<"$report"
  fail=1
fi

echo "== hardening-check"
skip=()
if [ "$(dpkg-architecture -qDEB_HOST_ARCH_CPU)" = amd64 ]; then
  crt1=$(gcc -print-file-name=crt1.o)
  notes=$(readelf -n "$crt1")
  if ! grep -q 'x86 feature:.*IBT' <<<"$notes"; then
    echo "$crt1 carries no control-flow marks, so neither can the program"
    skip=(--nocfprotection)
    landings=$(objdump -d "$program" | grep -c endbr64)
    echo "endbr64 landing instructions in the program: $landings"
    [ "$landings" -gt 0 ] || { echo "the program's code has no endbr64"; fail=1; }
  fi
fi
hardening-check "${skip[@]}" "$program" || fail=1
exit $fail
