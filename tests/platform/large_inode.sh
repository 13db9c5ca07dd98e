#!/usr/bin/env bash
# large_inode.sh VMONEDIT MAKE_MONSTERS
#
# The program exports and imports in a game directory whose inode number
# is 2^32 or more, as XFS gives one (and NFS from a 64-bit server, btrfs,
# overlayfs): a 32-bit build without large-file calls fails stat there with
# EOVERFLOW and finds no monster file. The directory is made on an XFS
# image mounted through a loop device with inode64, whose third allocation
# group's inodes start at 2^32; that needs root, a loop device, XFS and
# mkfs.xfs, and without them the test is skipped (exit 77), saying why; so
# it is when VMONEDIT_NO_LOOP_MOUNT is set (scripts/test.sh sets it when
# told not to mount).
set -euo pipefail
program=$(realpath "$1") make_monsters=$(realpath "$2")
skip() {
  echo "skipped: $1"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "needs root: only root may mount a file system image"
[ -z "${VMONEDIT_NO_LOOP_MOUNT:-}" ] || skip "told not to mount a file system image (VMONEDIT_NO_LOOP_MOUNT)"
command -v mkfs.xfs >/dev/null || skip "needs mkfs.xfs (Debian: xfsprogs)"
grep -qw xfs /proc/filesystems || modprobe xfs 2>/dev/null || skip "the kernel has no XFS"
scratch=$(mktemp -d /var/tmp/vmonedit-inode-XXXXXX)
# What a save keeps for later (the history, a journal) stays in the scratch.
XDG_STATE_HOME=$scratch/state
export XDG_STATE_HOME
mkdir -m 700 "$XDG_STATE_HOME"
mounted=
cleanup() {
  if [ -n "$mounted" ]; then umount "$scratch/mnt" || umount -l "$scratch/mnt"; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# Allocation groups of 2^27 + 4096 blocks of 4 KiB: their block numbers
# take 28 bits, and with eight 512-byte inodes to a block, inode numbers
# in group g start at g * 2^31. Sparse, the image takes about 65 MiB.
ag_blocks=$(((1 << 27) + 4096))
truncate -s $((ag_blocks * 4096 * 3)) "$scratch/xfs.img"
mkfs.xfs -q -b size=4096 -i size=512 -l size=64m -d agsize=${ag_blocks}b "$scratch/xfs.img"
mkdir "$scratch/mnt"
mount -o loop,inode64 "$scratch/xfs.img" "$scratch/mnt" 2>"$scratch/mount.err" ||
  skip "cannot mount a loop device here: $(head -n 1 "$scratch/mount.err")"
mounted=1

# New directories go to the groups in turn: one of the first few lands in the third.
game=
for i in $(seq 1 12); do
  mkdir "$scratch/mnt/d$i"
  if [ "$(stat -c %i "$scratch/mnt/d$i")" -ge $((1 << 32)) ]; then
    game=$scratch/mnt/d$i
    break
  fi
done
[ -n "$game" ] || { echo "FAILED: no directory got an inode number of 2^32 or more"; exit 1; }
echo "game directory inode: $(stat -c %i "$game")"

mkdir "$scratch/low"
"$make_monsters" "$scratch/low"
cp "$scratch/low/VENEMY.DAT" "$game/VENEMY.DAT"
(cd "$scratch/low" && "$program" --export >"$scratch/low.csv")
(cd "$game" && "$program" --export >"$scratch/high.csv")
cmp "$scratch/low.csv" "$scratch/high.csv"
echo "ok: the export there is the export from an ordinary directory ($(wc -l <"$scratch/high.csv") lines)"

# An import saves there too, and the file then exports as it does elsewhere.
printf 'slot,gold\n1,4321\n' >"$scratch/gold.csv"
(cd "$scratch/low" && "$program" --import "$scratch/gold.csv")
(cd "$game" && "$program" --import "$scratch/gold.csv")
cmp "$scratch/low/VENEMY.DAT" "$game/VENEMY.DAT"
echo "ok: an import there saves the file an import elsewhere saves"
