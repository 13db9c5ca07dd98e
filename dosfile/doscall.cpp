// Each call of the seam, made again after a signal that is not a break.

#include "dosfile/doscall.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>

#include "console/console.h"
#include "dosfile/dosname.h"

namespace {

// A result of -1 with EINTR is tried again, unless a break waits.
bool Again(long result) { return result < 0 && errno == EINTR && !BreakRequested(); }

// The same for calls that return a pointer.
bool AgainNull(const void* result) { return result == nullptr && errno == EINTR && !BreakRequested(); }

}  // namespace

// The result is declared ahead of the loop because the loop's condition lies outside its body.
// Again reads errno, so nothing may come between the call and that test; the other retrying calls
// here keep the same shape.
int SysOpen(const char* path, int flags, mode_t mode) {
  int fd;
  do fd = FsOpen(path, flags, mode);
  while (Again(fd));
  return fd;
}

int SysClose(int fd) {
  int result = FsClose(fd);
  // A second close could hit an unrelated file that has since been given the same number. With a
  // break waiting, the -1 passes through, yet the descriptor is gone all the same: the caller must
  // not close it again.
  if (result < 0 && errno == EINTR && !BreakRequested()) return 0;
  return result;
}

ssize_t SysRead(int fd, void* buffer, std::size_t count) {
  ssize_t n;
  // Only a failure is repeated. A count smaller than asked for goes back to the caller as it is.
  do n = FsRead(fd, buffer, count);
  while (Again(n));
  return n;
}

ssize_t SysPread(int fd, void* buffer, std::size_t count, off_t at) {
  ssize_t n;
  do n = FsPread(fd, buffer, count, at);
  while (Again(n));
  return n;
}

ssize_t SysWrite(int fd, const void* buffer, std::size_t count) {
  ssize_t n;
  // A short write is returned, not completed, here; WriteEverything carries on with the rest.
  do n = FsWrite(fd, buffer, count);
  while (Again(n));
  return n;
}

ssize_t SysPwrite(int fd, const void* buffer, std::size_t count, off_t at) {
  ssize_t n;
  do n = FsPwrite(fd, buffer, count, at);
  while (Again(n));
  return n;
}

int SysFsync(int fd) {
  int result;
  do result = FsFsync(fd);
  while (Again(result));
  return result;
}

int SysFtruncate(int fd, off_t length) {
  int result;
  do result = FsFtruncate(fd, length);
  while (Again(result));
  return result;
}

int SysFstat(int fd, struct stat* st) {
  int result;
  do result = FsFstat(fd, st);
  while (Again(result));
  return result;
}

int SysStat(const char* path, struct stat* st) {
  int result;
  do result = FsStat(path, st);
  while (Again(result));
  return result;
}

int SysLstat(const char* path, struct stat* st) {
  int result;
  do result = FsLstat(path, st);
  while (Again(result));
  return result;
}

int SysMayWrite(const char* path) {
  int result;
  do result = FsMayWrite(path);
  while (Again(result));
  return result;
}

int SysFchown(int fd, uid_t uid, gid_t gid) {
  int result;
  do result = FsFchown(fd, uid, gid);
  while (Again(result));
  return result;
}

int SysFchmod(int fd, mode_t mode) {
  int result;
  do result = FsFchmod(fd, mode);
  while (Again(result));
  return result;
}

int SysFcntl(int fd, int command, int argument) {
  int result;
  do result = FsFcntl(fd, command, argument);
  while (Again(result));
  return result;
}

int SysFlock(int fd, int operation) {
  int result;
  // An operation that waits for a lock goes back to waiting after an ordinary signal, but a noted
  // Ctrl-Break ends the wait with EINTR.
  do result = FsFlock(fd, operation);
  while (Again(result));
  return result;
}

int SysMkdir(const char* path, mode_t mode) {
  int result;
  do result = FsMkdir(path, mode);
  while (Again(result));
  return result;
}

char* SysRealPath(const char* path, char* resolved) {
  char* result;
  do result = FsRealPath(path, resolved);
  while (AgainNull(result));
  return result;
}

DIR* SysOpenDir(const char* path) {
  DIR* result;
  do result = FsOpenDir(path);
  while (AgainNull(result));
  return result;
}

struct dirent* SysReadDir(DIR* dir) {
  // Only a failure sets errno: the end leaves it as it was.
  errno = 0;
  struct dirent* result;
  do result = FsReadDir(dir);
  while (AgainNull(result));
  return result;
}

int SysCloseDir(DIR* dir) {
  int result = FsCloseDir(dir);
  // As in SysClose, an interrupted close counts as done, since dir may not be used again.
  if (result < 0 && errno == EINTR && !BreakRequested()) return 0;
  return result;
}

int SysLinkUnnamed(int fd, const char* path) {
  int result;
  do result = FsLinkUnnamed(fd, path);
  while (Again(result));
  return result;
}

int SysRename(const char* from, const char* to) {
  int result;
  do result = FsRename(from, to);
  while (Again(result));
  return result;
}

int SysUnlink(const char* path) {
  int result;
  do result = FsUnlink(path);
  while (Again(result));
  return result;
}

int SysCopyAccessList(int from, int to) {
  int result;
  do result = FsCopyAccessList(from, to);
  while (Again(result));
  return result;
}

int SysCopyAttributes(int from, int to) {
  int result;
  do result = FsCopyAttributes(from, to);
  while (Again(result));
  return result;
}

int SysBirthOf(int fd, FsBirth* birth) {
  int result;
  do result = FsBirthOf(fd, birth);
  while (Again(result));
  return result;
}

namespace {

// The one write-everything loop: at the file's offset when `at` is -1.
bool WriteEverything(int fd, const void* bytes, std::size_t count, off_t at) {
  const auto* next = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    ssize_t n = at < 0 ? SysWrite(fd, next, count) : SysPwrite(fd, next, count, at);
    // Bytes stored by earlier rounds stay in the file, and the caller is not told how many there
    // were.
    if (n < 0) return false;
    // Without this exit a write that keeps storing nothing would loop forever.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    next += n;
    count -= static_cast<std::size_t>(n);
    // With 1000 bytes for offset 200, a first write of 600 leaves 400 to go at offset 800. An `at`
    // of -1 must stay -1: adding 600 would make it 599 and send the next round to SysPwrite.
    if (at >= 0) at += n;
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const void* bytes, std::size_t count) { return WriteEverything(fd, bytes, count, -1); }

// `at` must be 0 or more, as a negative value selects writing at the file's own offset.
bool WriteAllAt(int fd, const void* bytes, std::size_t count, off_t at) {
  return WriteEverything(fd, bytes, count, at);
}

int ReadAllAt(int fd, void* into, int most) {
  unsigned char* bytes = static_cast<unsigned char*>(into);
  int got = 0;
  while (got < most) {
    // got is both the place in the buffer and the offset in the file. For a 300-byte file and most
    // 512, the first read can give 300, the next asks for 212 at offset 300 and gets 0, and the
    // result is 300.
    ssize_t n = SysPread(fd, bytes + got, static_cast<std::size_t>(most - got), got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<int>(n);
  }
  return got;
}

bool MakeBlocking(int fd) {
  int flags = SysFcntl(fd, F_GETFL, 0);
  // F_SETFL replaces the status flags as a set, so the present ones are read first and only
  // O_NONBLOCK is cleared. A failed read stops here, before its -1 could be used as flags.
  return flags >= 0 && SysFcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool FlushDirectoryOf(const char* path) {
  char dir[PATH_MAX];
  DirectoryOf(path, dir);
  int fd = SysOpen(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return errno == EACCES;
  int result = SysFsync(fd);
  // Kept because SysClose may change errno, while the result and the caller's errno must tell of
  // the flush.
  int error = errno;
  (void)SysClose(fd);
  errno = error;
  return result == 0 || error == EINVAL;
}
