#!/usr/bin/env bash
# cross-test.sh [ARCH]: builds the program and its tests for another Debian
# architecture (mips64el, the one without SIGSTKFLT, unless told) with
# Debian's cross compiler into build-ARCH/, and runs the unit tests and the
# export under qemu-user. The target's libraries are unpacked from their
# Debian packages into build-ARCH/root with dpkg-deb -x rather than
# installed, since a mirror whose security updates serve the machine's own
# architecture alone cannot install both at one version.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:-mips64el}
jobs=${JOBS:-6}
case $arch in
  mips64el) triple=mips64el-linux-gnuabi64 qemu=qemu-mips64el ;;
  *) echo "cross-test.sh: no toolchain file for $arch" >&2; exit 2 ;;
esac
build=$top/build-$arch
root=$build/root

need=(g++-$triple qemu-user)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
dpkg --print-foreign-architectures | grep -qx "$arch" || { dpkg --add-architecture "$arch"; apt-get update -qq; }

if [ ! -e "$root/.unpacked" ]; then
  debs=$(mktemp -d)
  trap 'rm -rf "$debs"' EXIT
  # apt's download user must be able to write where it downloads.
  chmod 755 "$debs"
  (cd "$debs" && apt-get download -q \
    libncurses-dev:"$arch" libncurses6:"$arch" libncursesw6:"$arch" libtinfo6:"$arch" \
    libacl1:"$arch" libacl1-dev:"$arch" libattr1:"$arch" libattr1-dev:"$arch" \
    libgtest-dev:"$arch" libvterm0:"$arch" libvterm-dev:"$arch" >/dev/null)
  rm -rf "$root"
  mkdir -p "$root"
  for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$root"; done
  touch "$root/.unpacked"
fi

cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/$triple.cmake" -DVMONEDIT_CROSS_ROOT="$root" \
  -DVMONEDIT_TESTS=ON -DVMONEDIT_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"
file -b "$build/vmonedit"
# The unit tests, each through the emulator (CMAKE_CROSSCOMPILING_EMULATOR);
# not the two that configure anew and look for the installed packages,
# which the unpacked libraries are not.
ctest --test-dir "$build" -L unit -E '^configure_' -j "$jobs" --output-on-failure
# The export of the sample monster file, byte for byte the host's where a
# host build is at hand.
game=$(mktemp -d)
trap 'rm -rf "$game" "${debs:-}"' EXIT
"$qemu" "$build/make-monsters" "$game"
"$qemu" "$build/vmonedit" --export "$game/export.csv" "$game"
echo "$arch: --export wrote $(wc -c <"$game/export.csv") bytes, sha256 $(sha256sum <"$game/export.csv" | cut -d' ' -f1)"
if [ -x "$top/build/vmonedit" ]; then
  "$top/build/vmonedit" --export "$game/host.csv" "$game"
  cmp "$game/host.csv" "$game/export.csv" && echo "$arch: the same bytes as this machine's build/vmonedit"
fi
