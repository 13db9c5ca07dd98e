#!/usr/bin/env bash
# release.sh VERSION: makes a release of the commit tagged vVERSION (or of
# HEAD where there is no such tag) into build-dist/VERSION/:
#
#   vmonedit-VERSION.tar.xz        the source, all but debian/: git archive,
#                                  repacked with every time set to the
#                                  changelog's newest entry
#   vmonedit_VERSION-R.dsc, ...    the Debian source package on that tarball
#   vmonedit_VERSION-R_ARCH.deb    for amd64, arm64, armhf and i386, the
#                                  foreign three cross-built with Debian's
#                                  cross compilers; each with its -dbgsym
#   vmonedit-VERSION-windows-x86_64.zip
#                                  vmonedit.exe, cross-built with MinGW-w64,
#                                  with README.md, LICENSE and the manual as
#                                  text (vmonedit.txt)
#   SHA256SUMS                     of all of the above
#
# The amd64 build runs the tests, as a distribution's build does. Then each
# architecture's program, unpacked from its .deb, runs under qemu-user:
# --version, and --export of the sample monster file, which must give the
# same bytes as on amd64; the Windows program does the same under wine. Last, reprotest builds the amd64 packages twice,
# the second time with the umask, build path, time, time zone, locale, home,
# environment, PATH, CPU count and user (nobody) varied: the same bytes,
# and the same as the release's.
#
# release.sh --orig [DIR]: only writes HEAD's tarball as
# DIR/vmonedit_VERSION.orig.tar.xz; without DIR, in the directory above the
# checkout, where dpkg-buildpackage looks for it.
#
# It installs what it needs with apt-get, and adds the foreign architectures
# to dpkg; run it as root, or with sudo at hand.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
arches=(amd64 arm64 armhf i386)
jobs=${RELEASE_JOBS:-6}

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

usage() {
  echo "usage: scripts/release.sh VERSION | --orig [DIR]" >&2
  exit 2
}
[ $# -eq 1 ] || { [ $# -eq 2 ] && [ "$1" = --orig ]; } || usage

changelog_version=$(dpkg-parsechangelog -S Version)
if [ "$1" = --orig ]; then
  version=${changelog_version%-*}
  commit=HEAD
else
  version=$1
  if git rev-parse -q --verify "refs/tags/v$version" >/dev/null; then
    commit=v$version
  else
    commit=HEAD
    echo "no tag v$version: releasing HEAD, $(git rev-parse --short HEAD)"
  fi
fi
debian_version=$(git show "$commit:debian/changelog" | dpkg-parsechangelog -l- -S Version)
[ "${debian_version%-*}" = "$version" ] ||
  { echo "debian/changelog at $commit is for $debian_version, not $version" >&2; exit 1; }
SOURCE_DATE_EPOCH=$(git show "$commit:debian/changelog" | dpkg-parsechangelog -l- -S Timestamp)
export SOURCE_DATE_EPOCH
[ -z "$(git status --porcelain)" ] || echo "the working tree has changes; the tarball is made of $commit alone"

# The source tarball: what git holds at the commit, without debian/, which
# the source package carries on its own.
source_tarball() {
  local out=$1 stage
  stage=$(mktemp -d)
  git archive --format=tar --prefix="vmonedit-$version/" "$commit" -- . ':(exclude)debian' | tar -C "$stage" -xf -
  "$top/scripts/source-tarball.sh" "$stage/vmonedit-$version" "vmonedit-$version" "$out"
  rm -rf "$stage"
}

if [ "$1" = --orig ]; then
  orig_dir=$(cd "${2:-$top/..}" && pwd)
  source_tarball "$orig_dir/vmonedit_$version.orig.tar.xz"
  echo "$orig_dir/vmonedit_$version.orig.tar.xz"
  exit 0
fi

dist=$top/build-dist/$version
rm -rf "$dist"
mkdir -p "$dist/work"
tarball=vmonedit-$version.tar.xz
source_tarball "$dist/$tarball"
echo "== $tarball: $(sha256sum <"$dist/$tarball" | cut -d' ' -f1)"

# What the builds need: the build dependencies for each architecture (the
# foreign ones for cross building, without the tests'), the cross
# compilers, each architecture's C++ runtime (dpkg-shlibdeps reads it, and
# the program runs on it), and qemu-user to run what they make.
install_needs() {
  local source=$1 arch
  local foreign
  foreign=$(dpkg --print-foreign-architectures)
  for arch in "${arches[@]:1}"; do
    grep -qx "$arch" <<<"$foreign" || "${as_root[@]}" dpkg --add-architecture "$arch"
  done
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq qemu-user crossbuild-essential-arm64 crossbuild-essential-armhf \
    crossbuild-essential-i386 reprotest faketime file g++-mingw-w64-x86-64-posix wine wine64 zip groff-base \
    >/dev/null
  (cd "$source" && "${as_root[@]}" apt-get build-dep -y -qq ./ >/dev/null)
  for arch in "${arches[@]:1}"; do
    (cd "$source" && "${as_root[@]}" apt-get build-dep -y -qq -a "$arch" -Pcross,nocheck ./ >/dev/null)
    "${as_root[@]}" apt-get install -y -qq "libstdc++6:$arch" >/dev/null
  done
}

# Unpacks the tarball with the commit's debian/ beside it, as
# dpkg-source -x would, under work/ARCH.
unpack_source() {
  local dir=$dist/work/$1
  mkdir -p "$dir"
  cp "$dist/$tarball" "$dir/vmonedit_$version.orig.tar.xz"
  tar -C "$dir" -xf "$dir/vmonedit_$version.orig.tar.xz"
  git archive --format=tar "$commit" debian | tar -C "$dir/vmonedit-$version" -xf -
}

unpack_source amd64
install_needs "$dist/work/amd64/vmonedit-$version"

for arch in "${arches[@]}"; do
  echo "== $arch"
  [ "$arch" = amd64 ] || unpack_source "$arch"
  (
    cd "$dist/work/$arch/vmonedit-$version"
    if [ "$arch" = amd64 ]; then
      DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc
    else
      DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc -B -a "$arch" -Pcross,nocheck
    fi
  ) >"$dist/work/$arch.log" 2>&1 || { tail -n 40 "$dist/work/$arch.log"; echo "the $arch build failed: $dist/work/$arch.log"; exit 1; }
  cp "$dist/work/$arch"/*.deb "$dist/"
  [ "$arch" != amd64 ] ||
    cp "$dist/work/amd64/vmonedit_$debian_version".{dsc,debian.tar.xz} "$dist/work/amd64/vmonedit_$version.orig.tar.xz" "$dist/"
done

# Each architecture's program, from its package, on the sample monster
# file: the sample writer is the amd64 build's own.
echo "== the programs under qemu-user"
game=$dist/work/game
mkdir -p "$game"
"$dist/work/amd64/vmonedit-$version/obj-x86_64-linux-gnu/make-monsters" "$game"
declare -A qemu=([arm64]=qemu-aarch64 [armhf]=qemu-arm [i386]=qemu-i386)
fail=0
for arch in "${arches[@]}"; do
  root=$dist/work/root-$arch
  dpkg-deb -x "$dist/vmonedit_${debian_version}_$arch.deb" "$root"
  run=("$root/usr/bin/vmonedit")
  [ "$arch" = amd64 ] || run=("${qemu[$arch]}" "$root/usr/bin/vmonedit")
  file -b "$root/usr/bin/vmonedit" | sed "s/^/$arch: /"
  said=$("${run[@]}" --version | head -n 1)
  if [ "$said" = "vmonedit $version" ]; then echo "$arch: --version says '$said'"; else
    echo "$arch: --version says '$said', not 'vmonedit $version'"
    fail=1
  fi
  "${run[@]}" --export "$dist/work/export-$arch.csv" "$game" || { echo "$arch: --export failed"; fail=1; }
  if [ "$arch" = amd64 ]; then
    echo "amd64: --export wrote $(wc -c <"$dist/work/export-amd64.csv") bytes"
  elif cmp -s "$dist/work/export-amd64.csv" "$dist/work/export-$arch.csv"; then
    echo "$arch: --export gives the same $(wc -c <"$dist/work/export-$arch.csv") bytes as amd64"
  else
    echo "$arch: --export differs from amd64's"
    fail=1
  fi
done

# The Windows zip, built from the release's own tarball; its files dated at
# the changelog's entry and listed in order, so that the same commit gives
# the same bytes. Its program runs under wine, with wine's prefix here.
echo "== windows"
unpack_source windows
win_src=$dist/work/windows/vmonedit-$version
win_build=$dist/work/windows/build
(
  cmake -S "$win_src" -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$win_src/cmake/x86_64-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVMONEDIT_WERROR=ON
  cmake --build "$win_build" -j "$jobs"
) >"$dist/work/windows.log" 2>&1 || { tail -n 40 "$dist/work/windows.log"; echo "the windows build failed: $dist/work/windows.log"; exit 1; }
zip_name=vmonedit-$version-windows-x86_64
stage=$dist/work/windows/$zip_name
mkdir -p "$stage"
cp "$win_build/vmonedit.exe" "$win_build/vmonedit.txt" "$win_src/README.md" "$win_src/LICENSE" "$stage/"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$dist/work/windows" && find "$zip_name" | LC_ALL=C sort | TZ=UTC zip -X -q -@ "$dist/$zip_name.zip")
wine_run=("$win_src/cmake/wine-run.sh" "$dist/work/wine")
said=$("${wine_run[@]}" "$stage/vmonedit.exe" --version </dev/null | head -n 1 | tr -d '\r')
if [ "$said" = "vmonedit $version" ]; then echo "windows: --version says '$said'"; else
  echo "windows: --version says '$said', not 'vmonedit $version'"
  fail=1
fi
"${wine_run[@]}" "$stage/vmonedit.exe" --export "$dist/work/export-windows.csv" "$game" </dev/null ||
  { echo "windows: --export failed"; fail=1; }
if cmp -s "$dist/work/export-amd64.csv" "$dist/work/export-windows.csv"; then
  echo "windows: --export gives the same $(wc -c <"$dist/work/export-windows.csv") bytes as amd64"
else
  echo "windows: --export differs from amd64's"
  fail=1
fi
[ $fail -eq 0 ] || exit 1

echo "== reprotest"
unpack_source reprotest
# reprotest asks sudo for "-h localhost", which sudo 1.9 refuses as a remote
# host; this sudo drops it.
mkdir -p "$dist/work/bin"
cat >"$dist/work/bin/sudo" <<'SUDO'
#!/usr/bin/env bash
args=()
while [ $# -gt 0 ]; do
  if [ "$1" = -h ] && [ "${2:-}" = localhost ]; then shift 2; continue; fi
  args+=("$1")
  shift
done
exec /usr/bin/sudo "${args[@]}"
SUDO
chmod +x "$dist/work/bin/sudo"
# reprotest keeps both builds' trees under TMPDIR and runs the second as
# nobody, who must reach them and make its own temporary files there: under
# a private TMPDIR (0700) that build fails ("cleanup failed"). It gets a
# directory of this run's own in /tmp instead, open to all and sticky as
# /tmp is, whatever TMPDIR the release runs with.
reprotest_tmp=$(TMPDIR=/tmp mktemp -d -t vmonedit-reprotest.XXXXXX)
chmod 1777 "$reprotest_tmp"
trap 'rm -rf "$reprotest_tmp"' EXIT
(
  cd "$dist/work"
  TMPDIR=$reprotest_tmp PATH=$dist/work/bin:$PATH reprotest --min-cpus="$jobs" --store-dir="$dist/work/reprotest-store" \
    --vary=-all,+umask,+build_path,+time,+timezone,+locales,+home,+environment,+exec_path,+num_cpus \
    --vary=+user_group,user_group.available+=nobody:nogroup \
    -c "cd vmonedit-$version && DEB_BUILD_OPTIONS='nocheck parallel=$jobs' dpkg-buildpackage --no-sign -b -Pnocheck" \
    reprotest '*.deb' -- null
) >"$dist/work/reprotest.log" 2>&1 || { tail -n 40 "$dist/work/reprotest.log"; echo "reprotest failed: $dist/work/reprotest.log"; exit 1; }
grep -A2 '^No differences' "$dist/work/reprotest.log"
for name in vmonedit vmonedit-dbgsym; do
  deb=${name}_${debian_version}_amd64.deb
  cmp "$dist/work/reprotest-store/control/source-root/$deb" "$dist/$deb" ||
    { echo "reprotest's $deb is not the release's"; exit 1; }
done
echo "reprotest's packages are the release's"

released=$(cd "$dist" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort)
(cd "$dist" && xargs sha256sum <<<"$released" >SHA256SUMS)
echo "== $dist"
cat "$dist/SHA256SUMS"
