// The POSIX calls of posix_windows.h that the rooms above the seam make
// directly, over the seam's own Windows calls (fileops_windows.cpp). A
// directory descriptor's name is asked of Windows at each call.

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "dosfile/fileops.h"

namespace {

bool Absolute(const char* path) {
  return path[0] == '/' || path[0] == '\\' || (path[0] != '\0' && path[1] == ':');
}

// path under dir, as one name in out; false (errno set) when it does not fit.
bool Under(int dir, const char* path, char (&out)[PATH_MAX]) {
  if (dir == AT_FDCWD || Absolute(path)) {
    if (std::snprintf(out, sizeof out, "%s", path) < static_cast<int>(sizeof out)) return true;
    errno = ENAMETOOLONG;
    return false;
  }
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(dir));
  wchar_t wide[PATH_MAX];
  const DWORD n = GetFinalPathNameByHandleW(h, wide, PATH_MAX, FILE_NAME_NORMALIZED);
  char name[PATH_MAX];
  if (n == 0 || n >= PATH_MAX ||
      WideCharToMultiByte(CP_UTF8, 0, wide, -1, name, sizeof name, nullptr, nullptr) <= 0) {
    errno = n == 0 ? EBADF : ENAMETOOLONG;
    return false;
  }
  // The directory's name comes as \\?\C:\..., under which Windows would
  // take no "." or "/" for what they are: without the prefix it does.
  const char* plain = name;
  if (std::strncmp(name, "\\\\?\\", 4) == 0 && name[4] != '\0' && name[5] == ':') plain = name + 4;
  if (std::snprintf(out, sizeof out, "%s\\%s", plain, path) >= static_cast<int>(sizeof out)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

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

int WinOpenAt(int dir, const char* path, int flags, int mode) {
  char name[PATH_MAX];
  return Under(dir, path, name) ? WinOpen(name, flags, mode) : -1;
}

int openat(int dir, const char* path, int flags, int mode) { return WinOpenAt(dir, path, flags, mode); }

int fstatat(int dir, const char* path, struct stat* st, int flags) {
  char name[PATH_MAX];
  if (!Under(dir, path, name)) return -1;
  return (flags & AT_SYMLINK_NOFOLLOW) != 0 ? FsLstat(name, st) : FsStat(name, st);
}

int unlinkat(int dir, const char* path, int) {
  char name[PATH_MAX];
  return Under(dir, path, name) ? FsUnlink(name) : -1;
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  char a[PATH_MAX];
  char b[PATH_MAX];
  return Under(from_dir, from, a) && Under(to_dir, to, b) ? FsRename(a, b) : -1;
}

// Links are not followed to their target here: every name is its own file.
ssize_t readlinkat(int, const char*, char*, std::size_t) {
  errno = EINVAL;
  return -1;
}

int fchmod(int fd, mode_t mode) { return FsFchmod(fd, mode); }

int fcntl(int fd, int command, int argument) {
  if (command != F_DUPFD_CLOEXEC) return FsFcntl(fd, command, argument);
  const int copy = _dup(fd);
  return copy >= 0 ? copy : -1;
}
