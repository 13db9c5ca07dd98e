// The POSIX calls of posix_windows.h that the rooms above the seam make
// directly (the table's), over the seam's own Windows calls
// (fileops_windows.cpp), and standard input and output in binary.

#include <windows.h>

#include "dosfile/fileops.h"

namespace {

// Standard input and output carry a table's bytes as they are: no CR is
// put before each LF, and none taken out.
struct BinaryStandardStreams {
  BinaryStandardStreams() {
    (void)_setmode(0, _O_BINARY);
    (void)_setmode(1, _O_BINARY);
    (void)_setmode(2, _O_BINARY);
  }
};
const BinaryStandardStreams binary_standard_streams;

}  // namespace

int openat(int dir, const char* path, int flags, int mode) {
  return FsOpenAt(dir, path, flags, static_cast<mode_t>(mode));
}

int fstatat(int dir, const char* path, struct stat* st, int flags) { return FsFstatAt(dir, path, st, flags); }

int unlinkat(int dir, const char* path, int flags) { return FsUnlinkAt(dir, path, flags); }

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return FsRenameAt(from_dir, from, to_dir, to);
}

DIR* fdopendir(int fd) { return FsFdOpenDir(fd); }

// Links are not followed to their target here: every name is its own file.
ssize_t readlinkat(int, const char*, char*, std::size_t) {
  errno = EINVAL;
  return -1;
}

int fchmod(int fd, mode_t mode) { return FsFchmod(fd, mode); }

int fcntl(int fd, int command, int argument) { return FsFcntl(fd, command, argument); }
