#!/usr/bin/env bash
# build_package.sh CPACK CPACK_CONFIG OUT: builds the .deb into OUT, checks
# its control data and file list, and unpacks it into OUT/root.
set -euo pipefail
cpack=$1 config=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
"$cpack" -G DEB --config "$config" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
debs=("$out"/vmonedit_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one vmonedit_*.deb in $out"; exit 1; }
deb=${debs[0]}

fail=0
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
  local got
  got=$(field "$1")
  [ "$got" = "$2" ] || { echo "control field $1: '$got', expected '$2'"; fail=1; }
}
expect_field Package vmonedit
expect_field Maintainer "vmonedit developers <vmonedit@example.org>"
field Depends | grep -Eq '(^|, )libc6( |,|$)' || { echo "Depends does not name libc6: $(field Depends)"; fail=1; }

# Exactly the program and its manual page, nothing from the build tree.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
expected=$'./usr/bin/vmonedit\n./usr/share/doc/vmonedit/changelog.gz\n./usr/share/doc/vmonedit/copyright\n./usr/share/man/man1/vmonedit.1.gz'
[ "$files" = "$expected" ] || { echo "package files:"; echo "$files"; echo "expected:"; echo "$expected"; fail=1; }

dpkg-deb -x "$deb" "$out/root"
[ -x "$out/root/usr/bin/vmonedit" ] || { echo "usr/bin/vmonedit is not executable"; fail=1; }

# The changelog's newest entry is this version.
version=$(field Version)
top=$(gzip -dc "$out/root/usr/share/doc/vmonedit/changelog.gz" | head -n 1)
case "$top" in
  "vmonedit ($version) "*) ;;
  *) echo "changelog.gz begins '$top', not version $version"; fail=1 ;;
esac

# The manual page as installed must render without a single warning.
if command -v groff >/dev/null; then
  warnings=$(gzip -dc "$out/root/usr/share/man/man1/vmonedit.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || { echo "groff warnings:"; echo "$warnings"; fail=1; }
fi
exit $fail
