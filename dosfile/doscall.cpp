// Each call of the seam, made again after a signal that is not a break.

#include "dosfile/doscall.h"

#include <cerrno>
#include <climits>
#include <type_traits>

#include <fcntl.h>

#include "console/console.h"
#include "dosfile/dospath.h"

namespace {

// A result of -1, or a null pointer, says the call failed.
template <typename Result>
bool Failed(Result result) {
  if constexpr (std::is_pointer_v<Result>)
    return result == nullptr;
  else
    return result < 0;
}

// The call made again while a signal cuts it short, unless a break waits.
template <auto call, typename... Arguments>
auto Retry(Arguments... arguments) {
  decltype(call(arguments...)) result;
  do result = call(arguments...);
  while (Failed(result) && errno == EINTR && !BreakRequested());
  return result;
}

// As Retry, but only a failure sets errno: the end leaves it 0.
template <auto call, typename... Arguments>
auto RetryToEnd(Arguments... arguments) {
  errno = 0;
  return Retry<call>(arguments...);
}

// A close is never made again: Linux has closed the file even when a
// signal cut the close short, and only a waiting break makes it fail.
template <auto call, typename Handle>
int CloseOnce(Handle handle) {
  int result = call(handle);
  if (result < 0 && errno == EINTR && !BreakRequested()) return 0;
  return result;
}

}  // namespace

// The table's arguments come in parentheses of their own, and `retry` names
// a template: neither may be put in parentheses again.
#define FS_CALL(result, name, trace, parameters, arguments, posix, retry, test) \
  result Sys##name parameters { return retry<Fs##name> arguments; }  // NOLINT(bugprone-macro-parentheses)
#include "dosfile/fileops_calls.h"
#undef FS_CALL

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
