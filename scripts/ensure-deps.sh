#!/usr/bin/env bash
# Installs the Debian packages the build needs, and with --tests those the
# tests need too, when any is missing. Where it cannot install (not root and
# no sudo, or apt-get fails, as without a network), it says in one line what
# to install and stops with exit code 1.
set -euo pipefail
# libncurses-dev: the terminal's terminfo entry; libacl and libattr: the
# saves copy ACLs and extended attributes.
packages=(cmake make g++ libncurses-dev libacl1-dev libattr1-dev)
if [ "${1:-}" = "--tests" ]; then
  # GoogleTest, libvterm for the end-to-end tests and the less common
  # terminfo entries they run under (ncurses-term), clang for the fuzz
  # harnesses, dpkg-dev and debhelper to build the package, lintian and
  # hardening-check (devscripts) to check it, rsvg-convert for the pictures'
  # test, setfacl, getfacl, setfattr and getfattr (acl, attr) for the test
  # that a save keeps ACLs and attributes, strace for the list's system calls,
  # clang-tidy and clang-format for the test script's static and layout checks.
  packages+=(libgtest-dev libvterm-dev ncurses-term clang-14 libclang-rt-14-dev dpkg-dev debhelper lintian devscripts
             librsvg2-bin acl attr strace clang-tidy-14 clang-format-14)
  # The 32-bit x86 build (the i386 preset): the cross compiler and the
  # :i386 libraries; xfsprogs makes the file system whose inode numbers
  # need more than 32 bits.
  packages+=(g++-i686-linux-gnu libncurses-dev:i386 libacl1-dev:i386 libattr1-dev:i386 libgtest-dev:i386
             libvterm-dev:i386 xfsprogs)
  # The Windows build (the windows preset): MinGW-w64's cross compiler,
  # GoogleTest's sources to build with it, and wine to run what it makes.
  packages+=(g++-mingw-w64-x86-64-posix googletest wine wine64)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

cannot() {
  echo "ensure-deps: $1; install these Debian packages and run again: ${missing[*]}" >&2
  exit 1
}
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || cannot "not root and no sudo"
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386 || cannot "dpkg --add-architecture i386 failed"
fi
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"${as_root[@]}" apt-get update -qq >"$log" 2>&1 || cannot "apt-get update failed (no network?)"
"${as_root[@]}" apt-get install -y -qq "${missing[@]}" >"$log" 2>&1 ||
  cannot "apt-get install failed ($(tail -n 1 "$log"))"
