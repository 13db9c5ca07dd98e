// The file layer's system calls, each counted and each one that can be
// failed or killed at.

#include "tests/support/injected_fileops.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include "config.h"
#include "console/console.h"
#include "dosfile/fileops_real.h"

// Stands between the file layer and the system: each wrapper first asks Fail, which counts the
// call and may make it fail or kill the process, and otherwise the real call is made. Settings and
// results live in one shared mapping, so MapInjection has to run before a fork for both processes
// to see them. While the pointer is null or the injection is not armed, Fail lets calls through
// uncounted.
Injection* injection = nullptr;

bool MapInjection() {
  void* shared = mmap(nullptr, sizeof(Injection), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return false;
  injection = static_cast<Injection*>(shared);
  *injection = Injection{};
  return true;
}

void UnmapInjection() {
  // Clearing the pointer lets a second call, or a wrapper called later, find null instead of
  // unmapped memory.
  if (injection != nullptr) munmap(injection, sizeof(Injection));
  injection = nullptr;
}

namespace {

// True when this call is the one to fail; errno is then set. The call to
// kill at never returns.
bool Fail(const char* what) {
  if (injection == nullptr || !injection->armed) return false;
  int n = ++injection->calls;
  // Calls past the end of the trace are still counted, just not named.
  if (n <= kMostInjectedCalls)
    (void)std::snprintf(injection->trace[n - 1], sizeof injection->trace[0], "%s", what);
  // Counts only calls of the chosen name: with kill_call "write" and kill_nth 2, the run open,
  // write, write dies at its third call.
  bool named = injection->kill_nth > 0 && std::strcmp(what, injection->kill_call) == 0 &&
               ++injection->named_calls == injection->kill_nth;
  if (n == injection->kill_at || named) {
    (void)std::snprintf(injection->what, sizeof injection->what, "%s", what);
    // Set before the signal, since nothing after SIGKILL runs here; another process that shares
    // the mapping can still read it.
    injection->hit = true;
    kill(getpid(), SIGKILL);
  }
  // Numbers start at 1, so a fail_at of 0 fails nothing. One call fails and later ones go through.
  if (n != injection->fail_at) return false;
  injection->hit = true;
  (void)std::snprintf(injection->what, sizeof injection->what, "%s", what);
  if (injection->with_break) RequestBreak();
  // Set last, so that nothing before it can overwrite the error the caller reads.
  errno = injection->error;
  return true;
}

}  // namespace

int FsOpen(const char* path, int flags, mode_t mode) {
  if (Fail("open")) return -1;
#if HAVE_O_TMPFILE
  // O_TMPFILE includes the O_DIRECTORY bit, so all its bits must match, or opening a plain
  // directory would be refused too.
  if (injection != nullptr && injection->no_tmpfile && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
#endif
  return open(path, flags, mode);
}
int FsClose(int fd) {
  if (Fail("close")) {
    close(fd);  // Linux closes the file even when it reports a failure
    return -1;
  }
  return close(fd);
}
ssize_t FsRead(int fd, void* b, std::size_t n) { return Fail("read") ? -1 : read(fd, b, n); }
ssize_t FsPread(int fd, void* b, std::size_t n, off_t at) { return Fail("pread") ? -1 : pread(fd, b, n, at); }
ssize_t FsWrite(int fd, const void* b, std::size_t n) { return Fail("write") ? -1 : write(fd, b, n); }
ssize_t FsPwrite(int fd, const void* b, std::size_t n, off_t at) {
  return Fail("pwrite") ? -1 : pwrite(fd, b, n, at);
}
int FsFsync(int fd) { return Fail("fsync") ? -1 : fsync(fd); }
int FsFtruncate(int fd, off_t length) { return Fail("ftruncate") ? -1 : ftruncate(fd, length); }
int FsFstat(int fd, struct stat* st) { return Fail("fstat") ? -1 : fstat(fd, st); }
int FsStat(const char* path, struct stat* st) { return Fail("stat") ? -1 : stat(path, st); }
int FsLstat(const char* path, struct stat* st) { return Fail("lstat") ? -1 : lstat(path, st); }
int FsMayWrite(const char* path) {
  return Fail("faccessat") ? -1 : faccessat(AT_FDCWD, path, W_OK, AT_EACCESS);
}
int FsFchown(int fd, uid_t uid, gid_t gid) { return Fail("fchown") ? -1 : fchown(fd, uid, gid); }
int FsFchmod(int fd, mode_t mode) { return Fail("fchmod") ? -1 : fchmod(fd, mode); }
int FsFcntl(int fd, int command, int argument) { return Fail("fcntl") ? -1 : fcntl(fd, command, argument); }
int FsFlock(int fd, int operation) { return Fail("flock") ? -1 : flock(fd, operation); }
int FsMkdir(const char* path, mode_t mode) { return Fail("mkdir") ? -1 : mkdir(path, mode); }
char* FsRealPath(const char* path, char* resolved) {
  return Fail("realpath") ? nullptr : realpath(path, resolved);
}
DIR* FsOpenDir(const char* path) { return Fail("opendir") ? nullptr : opendir(path); }
struct dirent* FsReadDir(DIR* dir) {
  // Null also marks the end of the directory; only errno tells the two apart.
  return Fail("readdir") ? nullptr : readdir(dir);
}
int FsCloseDir(DIR* dir) {
  if (Fail("closedir")) {
    // The stream is released all the same, so an injected failure leaks no descriptor.
    closedir(dir);
    return -1;
  }
  return closedir(dir);
}
int FsLinkUnnamed(int fd, const char* path) {
  if (Fail("linkat")) return -1;
  // Tested after Fail, so that while armed a refused call still gets its number and its place in
  // the trace.
  if (injection != nullptr && injection->no_naming) {
    errno = ENOENT;  // as with no /proc
    return -1;
  }
  return RealFsLinkUnnamed(fd, path);
}
int FsRename(const char* from, const char* to) { return Fail("rename") ? -1 : rename(from, to); }
int FsUnlink(const char* path) { return Fail("unlink") ? -1 : unlink(path); }
int FsCopyAccessList(int from, int to) {
  if (Fail("acl")) return -1;
  if (injection != nullptr && injection->no_extras) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return RealFsCopyAccessList(from, to);
}
int FsCopyAttributes(int from, int to) { return Fail("xattr") ? -1 : RealFsCopyAttributes(from, to); }
// As the program's own call: a journal written here is read there.
int FsBirthOf(int fd, FsBirth* birth) { return Fail("birth") ? -1 : RealFsBirthOf(fd, birth); }
