#!/usr/bin/env bash
# ensure-deps.sh [--tests] [--yes] [--plan]
#
# Installs the Debian packages the build needs, and with --tests those the
# tests need too, when any is missing. Before it changes the machine it
# says what it will do (the packages, and the i386 architecture added to
# dpkg where the 32-bit build's libraries need it) and asks, unless --yes is
# given or CI=true is set; without either and with no terminal to ask on, it
# stops rather than wait. --plan prints what it would do and does nothing.
# Where it cannot install (told no, not root and no sudo, or apt-get fails,
# as without a network), it says what to install and stops with exit code 1.
set -euo pipefail
tests=0 yes=0 plan_only=0
for arg in "$@"; do
  case "$arg" in
    --tests) tests=1 ;;
    --yes) yes=1 ;;
    --plan) plan_only=1 ;;
    *)
      echo "usage: ensure-deps.sh [--tests] [--yes] [--plan]" >&2
      exit 2
      ;;
  esac
done
[ "${CI:-}" = true ] && yes=1

# libncurses-dev: the terminal's terminfo entry; libacl and libattr: the
# saves copy ACLs and extended attributes.
packages=(cmake make g++ libncurses-dev libacl1-dev libattr1-dev)
if [ "$tests" = 1 ]; then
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
  # GoogleTest's sources to build with it, wine to run what it makes, Python
  # for the scripts that drive it in a pseudo-terminal, and groff for the
  # manual as text.
  packages+=(g++-mingw-w64-x86-64-posix googletest wine wine64 python3 groff-base)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

add_i386=0
if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  add_i386=1
fi
as_root=()
how="as root"
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
  how="through sudo"
fi

# What it will do, one change a line.
what="the build needs"
[ "$tests" = 1 ] && what="the build and the tests need"
echo "ensure-deps: to get what $what, $how it will:"
if [ "$add_i386" = 1 ]; then
  echo "  add the i386 architecture to dpkg (dpkg --add-architecture i386), for the 32-bit build's libraries"
fi
echo "  update apt's package lists and install ${#missing[@]} Debian packages with what they depend on (apt-get install):"
echo "${missing[*]}" | fold -s -w 72 | sed 's/^/    /'
[ "$plan_only" = 1 ] && exit 0

cannot() {
  echo "ensure-deps: $1; install these Debian packages and run again: ${missing[*]}" >&2
  exit 1
}
if [ ${#as_root[@]} -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || cannot "not root and no sudo"
fi
if [ "$yes" != 1 ]; then
  [ -t 0 ] || cannot "no terminal to ask on (--yes or CI=true lets it install)"
  read -r -p "ensure-deps: make these changes to this machine? [y/N] " answer
  [[ "$answer" == [yY]* ]] || cannot "told not to"
fi
if [ "$add_i386" = 1 ]; then
  echo "ensure-deps: dpkg --add-architecture i386"
  "${as_root[@]}" dpkg --add-architecture i386 || cannot "dpkg --add-architecture i386 failed"
fi
export DEBIAN_FRONTEND=noninteractive
echo "ensure-deps: apt-get update"
"${as_root[@]}" apt-get update -q || cannot "apt-get update failed (no network?)"
# apt's own lines show its progress: the downloads, then each package
# unpacked and set up.
echo "ensure-deps: apt-get install ${missing[*]}"
"${as_root[@]}" apt-get install -y -q "${missing[@]}" || cannot "apt-get install failed"
echo "ensure-deps: installed"
