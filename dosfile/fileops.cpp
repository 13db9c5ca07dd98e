// The file layer's system calls as the program makes them.

#include "dosfile/fileops.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

int FsOpen(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }
int FsClose(int fd) { return close(fd); }
ssize_t FsRead(int fd, void* buffer, std::size_t count) { return read(fd, buffer, count); }
ssize_t FsPread(int fd, void* buffer, std::size_t count, off_t at) { return pread(fd, buffer, count, at); }
ssize_t FsWrite(int fd, const void* buffer, std::size_t count) { return write(fd, buffer, count); }
ssize_t FsPwrite(int fd, const void* buffer, std::size_t count, off_t at) {
  return pwrite(fd, buffer, count, at);
}
int FsFsync(int fd) { return fsync(fd); }
int FsFtruncate(int fd, off_t length) { return ftruncate(fd, length); }
int FsFstat(int fd, struct stat* st) { return fstat(fd, st); }
int FsStat(const char* path, struct stat* st) { return stat(path, st); }
int FsLstat(const char* path, struct stat* st) { return lstat(path, st); }
int FsMayWrite(const char* path) { return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS); }
int FsFchown(int fd, uid_t uid, gid_t gid) { return fchown(fd, uid, gid); }
int FsFchmod(int fd, mode_t mode) { return fchmod(fd, mode); }
int FsFcntl(int fd, int command, int argument) { return fcntl(fd, command, argument); }
int FsFlock(int fd, int operation) { return flock(fd, operation); }
int FsMkdir(const char* path, mode_t mode) { return mkdir(path, mode); }
char* FsRealPath(const char* path, char* resolved) { return realpath(path, resolved); }
DIR* FsOpenDir(const char* path) { return opendir(path); }
struct dirent* FsReadDir(DIR* dir) {
  return readdir(dir);
}
int FsCloseDir(DIR* dir) { return closedir(dir); }

int FsLinkUnnamed(int fd, const char* path) {
  // AT_EMPTY_PATH needs a capability that most users lack; the file's
  // entry under /proc does the same for anyone.
  if (linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return -1;
  char proc[40];
  (void)std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW);
}

int FsRename(const char* from, const char* to) { return rename(from, to); }
int FsUnlink(const char* path) { return unlink(path); }

int FsCopyAccessList(int from, int to) {
  acl_t acl = acl_get_fd(from);
  if (acl == nullptr) return errno == ENOTSUP ? 0 : -1;
  int result = acl_set_fd(to, acl);
  int error = errno;
  acl_free(acl);
  errno = error;
  return result;
}

int FsCopyAttributes(int from, int to) {
  // Only the names matter to the library's messages, and it gets no place
  // to write them: a failure is told by the result alone.
  return attr_copy_fd("", from, "", to, nullptr, nullptr);
}

int FsBirthOf(int fd, FsBirth* birth) {
  *birth = FsBirth{};
  struct statx sx {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0) {
    if ((sx.stx_mask & STATX_BTIME) != 0) {
      birth->seconds = sx.stx_btime.tv_sec;
      birth->nanoseconds = sx.stx_btime.tv_nsec;
    }
  } else if (errno != ENOSYS) {
    return -1;
  }
  // Not every file system has generations; those that do not refuse.
  int generation = 0;
  if (ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) birth->generation = static_cast<unsigned>(generation);
  return 0;
}
