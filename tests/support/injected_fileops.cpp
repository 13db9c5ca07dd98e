// The file layer's system calls, each counted and each one that can be
// failed or killed at: one for each row of dosfile/fileops_calls.h.

#include "tests/support/injected_fileops.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <type_traits>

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
  if (n <= kMostInjectedCalls)
    (void)std::snprintf(injection->trace[n - 1], sizeof injection->trace[0], "%s", what);
  bool named = injection->kill_nth > 0 && std::strcmp(what, injection->kill_call) == 0 &&
               ++injection->named_calls == injection->kill_nth;
  if (named && injection->stop_instead) {
    (void)raise(SIGSTOP);
    named = false;
  }
  if (n == injection->kill_at || named) {
    (void)std::snprintf(injection->what, sizeof injection->what, "%s", what);
    injection->hit = true;
    kill(getpid(), SIGKILL);
  }
  if (n != injection->fail_at) return false;
  injection->hit = true;
  (void)std::snprintf(injection->what, sizeof injection->what, "%s", what);
  if (injection->with_break) RequestBreak();
  errno = injection->error;
  return true;
}

// What a failed call returns.
template <typename Result>
Result Failure() {
  if constexpr (std::is_pointer_v<Result>)
    return nullptr;
  else
    return -1;
}

}  // namespace

// A plain call fails when it is the one chosen, and otherwise makes the
// program's body; the others are written out below.
// The table's arguments come in parentheses of their own, and `posix`
// names a procedure: neither may be put in parentheses again.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define FS_INJECTED_Plain(result, name, trace, parameters, arguments, posix) \
  result Fs##name parameters { return Fail(trace) ? Failure<result>() : posix arguments; }
// NOLINTEND(bugprone-macro-parentheses)
#define FS_INJECTED_Own(result, name, trace, parameters, arguments, posix)
#define FS_CALL(result, name, trace, parameters, arguments, posix, retry, test) \
  FS_INJECTED_##test(result, name, trace, parameters, arguments, posix)
#include "dosfile/fileops_calls.h"
#undef FS_CALL

int FsOpenAt(int dir, const char* name, int flags, mode_t mode) {
  if (Fail("openat")) return -1;
#if HAVE_O_TMPFILE
  if (injection != nullptr && injection->no_tmpfile && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
#endif
  return openat(dir, name, flags, mode);
}
int FsClose(int fd) {
  if (Fail("close")) {
    close(fd);  // Linux closes the file even when it reports a failure
    return -1;
  }
  return close(fd);
}
int FsCloseDir(DIR* dir) {
  if (Fail("closedir")) {
    closedir(dir);
    return -1;
  }
  return closedir(dir);
}
int FsLinkUnnamed(int fd, int dir, const char* path) {
  if (Fail("linkat")) return -1;
  if (injection != nullptr && injection->no_naming) {
    errno = ENOENT;  // as with no /proc
    return -1;
  }
  return RealFsLinkUnnamed(fd, dir, path);
}
int FsHomeOfUser(char* home, std::size_t size) {
  if (Fail("getpwuid")) return -1;
  if (injection == nullptr || injection->home[0] == '\0') return RealFsHomeOfUser(home, size);
  if (std::strcmp(injection->home, "-") == 0) {
    errno = ENOENT;
    return -1;
  }
  (void)std::snprintf(home, size, "%s", injection->home);
  return 0;
}
int FsCopyAccessList(int from, int to) {
  if (Fail("acl")) return -1;
  if (injection != nullptr && injection->no_extras) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return RealFsCopyAccessList(from, to);
}
