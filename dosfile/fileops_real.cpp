// The seam's calls that are more than one system call, or one with
// arguments of its own, as both the program and the tests' copy of the
// seam make them.

#include "dosfile/fileops_real.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config.h"
#if HAVE_FS_IOC_GETVERSION
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

int RealFsMayWrite(const char* path) { return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS); }

int RealFsWaitToRead(int fd) {
  struct pollfd ready = {fd, POLLIN, 0};
  return poll(&ready, 1, -1) < 0 ? -1 : 0;
}

int RealFsLinkUnnamed(int fd, int dir, const char* path) {
#if !HAVE_O_TMPFILE
  // No file is ever made without a name here.
  (void)fd;
  (void)dir;
  (void)path;
  errno = ENOSYS;
  return -1;
#else
#if HAVE_AT_EMPTY_PATH
  // AT_EMPTY_PATH needs a capability that most users lack; the file's
  // entry under /proc does the same for anyone.
  if (linkat(fd, "", dir, path, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return -1;
#endif
  char proc[40];
  (void)std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, proc, dir, path, AT_SYMLINK_FOLLOW);
#endif
}

int RealFsBirthOf(int fd, FsBirth* birth) {
  *birth = FsBirth{};
#if HAVE_STATX
  struct statx sx {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0) {
    if ((sx.stx_mask & STATX_BTIME) != 0) {
      birth->seconds = sx.stx_btime.tv_sec;
      birth->nanoseconds = sx.stx_btime.tv_nsec;
    }
  } else if (errno != ENOSYS) {
    return -1;
  }
#else
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
#if HAVE_ST_BIRTHTIMESPEC
  birth->seconds = st.st_birthtimespec.tv_sec;
  birth->nanoseconds = static_cast<std::uint32_t>(st.st_birthtimespec.tv_nsec);
#endif
#endif
#if HAVE_FS_IOC_GETVERSION
  // Not every file system has generations; those that do not refuse.
  int generation = 0;
  if (ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) birth->generation = static_cast<unsigned>(generation);
#endif
  return 0;
}

// Never inlined: its buffer would join the frame of every caller, whose
// pages the stack-clash probes touch as the frame is made, though the
// database is asked only where HOME is unset.
[[gnu::noinline]] int RealFsHomeOfUser(char* home, std::size_t size) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[16384];
  int error = getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found);
  if (found == nullptr) {
    errno = error != 0 ? error : ENOENT;
    return -1;
  }
  int n = std::snprintf(home, size, "%s", entry.pw_dir);
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return 0;
}

int RealFsLockRange(int fd, int type) {
  struct flock whole {};
  whole.l_type = static_cast<short>(type);
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;  // to the end, however far it grows
#if HAVE_OFD_LOCKS
  return fcntl(fd, F_OFD_SETLKW, &whole);
#else
  return fcntl(fd, F_SETLKW, &whole);
#endif
}
