#!/usr/bin/env bash
# build_package.sh TOP OUT: builds the Debian source and binary packages
# from the working tree at TOP, as a distribution would (an orig tarball, then
# dpkg-buildpackage), into OUT; checks the package's control data, files,
# modes, debug symbols and manual page, and unpacks it into OUT/root.
#
# The tests ran already in the build that runs this, so the package's build
# skips them (nocheck). BUILD_UMASK sets the umask the package is built
# under (022 when not set); OUT/build.log holds the build's output.
set -euo pipefail
top=$1 out=$2
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
upstream=${version%-*}
rm -rf "$out"
mkdir -p "$out/tree"

# The files git knows or would take (so a change not yet committed is in),
# without the build trees. As in a release, the upstream tarball holds all
# but debian/, which the source package adds.
git -C "$top" ls-files -z --cached --others --exclude-standard |
  (cd "$top" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
  tar -C "$top" --null -T - -cf - | tar -C "$out/tree" -xf -
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Timestamp)
export SOURCE_DATE_EPOCH
mv "$out/tree/debian" "$out/debian"
"$top/scripts/source-tarball.sh" "$out/tree" "vmonedit-$upstream" "$out/vmonedit_$upstream.orig.tar.xz"
tar -C "$out" -xf "$out/vmonedit_$upstream.orig.tar.xz"
mv "$out/debian" "$out/vmonedit-$upstream/debian"
rm -rf "$out/tree"

(
  cd "$out/vmonedit-$upstream"
  umask "${BUILD_UMASK:-022}"
  DEB_BUILD_OPTIONS="nocheck parallel=${BUILD_JOBS:-6}" dpkg-buildpackage -us -uc -Pnocheck
) >"$out/build.log" 2>&1 || { tail -n 60 "$out/build.log"; exit 1; }

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=$out/vmonedit_${version}_$arch.deb
dbgsym=$out/vmonedit-dbgsym_${version}_$arch.deb
fail=0
for f in "$deb" "$dbgsym" "$out/vmonedit_${version}_$arch.changes" "$out/vmonedit_$version.dsc"; do
  [ -f "$f" ] || { echo "dpkg-buildpackage made no $(basename "$f")"; fail=1; }
done
[ $fail -eq 0 ] || exit 1

control_field() { sed -n "s/^$1: *//p" "$top/debian/control" | head -n 1; }
expect_field() {
  local got
  got=$(dpkg-deb -f "$deb" "$1")
  [ "$got" = "$2" ] || { echo "control field $1: '$got', expected '$2'"; fail=1; }
}
expect_field Package vmonedit
expect_field Version "$version"
expect_field Maintainer "$(control_field Maintainer)"
homepage=$(sed -n 's/^set(VMONEDIT_HOMEPAGE "\(.*\)")$/\1/p' "$top/cmake/addresses.cmake")
contact=$(sed -n 's/^set(VMONEDIT_CONTACT "\(.*\)")$/\1/p' "$top/cmake/addresses.cmake")
expect_field Homepage "$homepage"
grep -Eq '(^|, )libc6( |,|$)' <<<"$(dpkg-deb -f "$deb" Depends)" ||
  { echo "Depends does not name libc6: $(dpkg-deb -f "$deb" Depends)"; fail=1; }

# Exactly the program, its manual page, the README, the copyright, the
# changelog, and the one lintian tag it answers for.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
expected=$'./usr/bin/vmonedit\n./usr/share/doc/vmonedit/README.md.gz\n./usr/share/doc/vmonedit/changelog.Debian.gz\n./usr/share/doc/vmonedit/copyright\n./usr/share/lintian/overrides/vmonedit\n./usr/share/man/man1/vmonedit.1.gz'
[ "$files" = "$expected" ] || { echo "package files:"; echo "$files"; echo "expected:"; echo "$expected"; fail=1; }

# Modes and owners that do not depend on who built it, nor under which umask:
# in both packages (a symbolic link has no mode of its own) and in the ar
# archives that hold them.
for d in "$deb" "$dbgsym"; do
  odd=$(dpkg-deb -c "$d" | awk '$2 != "root/root" ||
    ($1 ~ /^d/ && $1 != "drwxr-xr-x") || ($1 ~ /^-/ && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x") || $1 !~ /^[-dl]/')
  [ -z "$odd" ] || { echo "$(basename "$d"): modes or owners off:"; echo "$odd"; fail=1; }
  odd=$(ar tv "$d" | awk '$1 != "rw-r--r--" || $2 != "0/0"')
  [ -z "$odd" ] || { echo "$(basename "$d"): ar members off:"; echo "$odd"; fail=1; }
done
[ "$(dpkg-deb -c "$deb" | awk '$NF == "./usr/bin/vmonedit" {print $1}')" = "-rwxr-xr-x" ] ||
  { echo "usr/bin/vmonedit is not -rwxr-xr-x"; fail=1; }

# The debug symbols are in the -dbgsym package, under the program's build id.
dpkg-deb -x "$deb" "$out/root"
build_id=$(readelf -n "$out/root/usr/bin/vmonedit" | sed -n 's/^ *Build ID: *//p')
debug=./usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug
grep -qxF "$debug" <<<"$(dpkg-deb -c "$dbgsym" | awk '{print $NF}')" || { echo "vmonedit-dbgsym has no $debug"; fail=1; }
grep -q '\.debug_info' <<<"$(readelf -S "$out/root/usr/bin/vmonedit")" && { echo "usr/bin/vmonedit is not stripped"; fail=1; }

# The manual page as installed must render without a single warning, and
# name the project's addresses.
man=$(gzip -dc "$out/root/usr/share/man/man1/vmonedit.1.gz")
if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z 2>&1 <<<"$man")
  [ -z "$warnings" ] || { echo "groff warnings:"; echo "$warnings"; fail=1; }
fi
for address in "$homepage" "$contact"; do
  grep -qF "$address" <<<"$man" || { echo "the manual page does not name $address"; fail=1; }
done
exit $fail
