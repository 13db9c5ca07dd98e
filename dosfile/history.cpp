#include "dosfile/history.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/printable.h"
#include "dosfile/doscall.h"
#include "dosfile/dosfile.h"
#include "dosfile/dosnote.h"
#include "dosfile/statedir.h"

namespace {

// ===== Module state ========================================================

struct HistoryState {
  bool on;                                    // the program keeps history (DosKeepHistory)
  bool kept;                                  // this run's copy is made, or given up
  unsigned char bytes[kMaxHistoryBytes + 1];  // the file being kept, one byte more to tell one too large
  HistoryList list;                           // the runs kept, while a new one is added
};

HistoryState history;

constexpr const char* kRunSuffix = ".run";
constexpr long kSecondsPerDay = 24L * 60 * 60;

// ===== Where =================================================================

// FNV-1a, 64 bits: a short name for a long path.
std::uint64_t NameHash(const char* text) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char* c = text; *c != '\0'; ++c) h = (h ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
  return h;
}

// The file's absolute name, links followed, as a save writes it.
bool AbsoluteName(const ShortString& name, char (&absolute)[PATH_MAX]) {
  char target[PATH_MAX];
  if (!DosSaveTarget(name, target)) {
    errno = ENOENT;
    return false;
  }
  return SysRealPath(target, absolute) != nullptr;
}

// The directory of the file's runs; its file "path" names the file, so that
// two files whose names share a hash are never taken for one.
bool Place(const ShortString& name, char (&dir)[PATH_MAX]) {
  char absolute[PATH_MAX];
  if (!AbsoluteName(name, absolute)) return false;
  char sub[64];
  (void)std::snprintf(sub, sizeof sub, "history/%016llx", static_cast<unsigned long long>(NameHash(absolute)));
  if (!TrustedStateDirectory(sub, dir)) return false;
  char path[PATH_MAX];
  if (std::snprintf(path, sizeof path, "%s/path", dir) >= static_cast<int>(sizeof path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  const std::size_t length = std::strlen(absolute);
  int fd = OpenTrustedFile(path);
  if (fd >= 0) {
    char named[PATH_MAX];
    const int n = ReadAllAt(fd, named, static_cast<int>(sizeof named));
    (void)SysClose(fd);
    if (n == static_cast<int>(length) && std::memcmp(named, absolute, length) == 0) return true;
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  fd = SysOpen(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, absolute, length);
  const int error = errno;
  (void)SysClose(fd);
  errno = error;
  return written;
}

// "DIR/NUMBER.run".
bool RunPath(const char* dir, long number, char (&path)[PATH_MAX]) {
  const int n = std::snprintf(path, sizeof path, "%s/%ld%s", dir, number, kRunSuffix);
  return n > 0 && n < static_cast<int>(sizeof path);
}

// The number of a run's file name, or 0 for any other name.
long RunNumber(const char* file) {
  long number = 0;
  const char* c = file;
  for (; *c >= '0' && *c <= '9'; ++c) {
    if (number > 100000000L) return 0;
    number = number * 10 + (*c - '0');
  }
  return c != file && file[0] != '0' && std::strcmp(c, kRunSuffix) == 0 ? number : 0;
}

bool List(const char* dir, HistoryList& list) {
  list.count = 0;
  DIR* d = SysOpenDir(dir);
  if (d == nullptr) return false;
  while (const dirent* e = SysReadDir(d)) {
    const long number = RunNumber(e->d_name);
    char path[PATH_MAX];
    struct stat st;
    if (number == 0 || !RunPath(dir, number, path) || SysLstat(path, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid())
      continue;
    // In order as they come: the list is short, and most often read in order.
    int at = list.count;
    if (at >= kMaxHistoryRuns) {
      if (number < list.runs[0].number) continue;
      std::memmove(list.runs, list.runs + 1, sizeof list.runs[0] * (kMaxHistoryRuns - 1));
      at = --list.count;
    }
    while (at > 0 && list.runs[at - 1].number > number) {
      list.runs[at] = list.runs[at - 1];
      --at;
    }
    list.runs[at] = {number, static_cast<long long>(st.st_mtime)};
    ++list.count;
  }
  (void)SysCloseDir(d);
  return true;
}

// ===== Keeping =============================================================

struct Limits {
  long runs;  // at least the last this many runs
  long days;  // and every run younger than this
};

// VMONEDIT_HISTORY=RUNS:DAYS; the defaults where it is not set. A value
// that is no such pair is said once and the defaults kept.
Limits HistoryLimits(bool may_say) {
  Limits limits = {kDefaultHistoryRuns, kDefaultHistoryDays};
  const char* value = std::getenv("VMONEDIT_HISTORY");
  if (value == nullptr) return limits;
  long runs = 0;
  long days = 0;
  char end = 0;
  if (std::sscanf(value, "%6ld:%6ld%c", &runs, &days, &end) == 2 && runs >= 1 && days >= 0 && value[0] >= '0' &&
      value[0] <= '9')
    return {runs, days};
  if (may_say)
    (void)std::fprintf(stderr, "vmonedit: VMONEDIT_HISTORY=%s is not RUNS:DAYS; %d runs and %d days are kept\n",
                       Printable(value).text, kDefaultHistoryRuns, kDefaultHistoryDays);
  return limits;
}

void Prune(const char* dir, const Limits& limits) {
  if (!List(dir, history.list)) return;
  const long long now = static_cast<long long>(std::time(nullptr));
  const HistoryList& list = history.list;
  for (int i = 0; i < list.count; ++i) {
    const bool recent_run = list.count - i <= limits.runs;
    const bool recent_day = now - list.runs[i].time < limits.days * kSecondsPerDay;
    char path[PATH_MAX];
    if (!recent_run && !recent_day && RunPath(dir, list.runs[i].number, path)) (void)SysUnlink(path);
  }
}

// Writes the copy as NUMBER.run, whole or not at all: under a temporary
// name first, flushed, then renamed.
bool WriteRun(const char* dir, long number, int count) {
  char temporary[PATH_MAX];
  char path[PATH_MAX];
  if (std::snprintf(temporary, sizeof temporary, "%s/.%ld.tmp", dir, number) >=
          static_cast<int>(sizeof temporary) ||
      !RunPath(dir, number, path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  (void)SysUnlink(temporary);  // a copy a kill cut short
  const int fd = SysOpen(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, history.bytes, static_cast<std::size_t>(count)) && SysFsync(fd) == 0;
  int error = errno;
  if (SysClose(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && SysRename(temporary, path) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) (void)SysUnlink(temporary);
  if (ok) (void)FlushDirectoryOf(path);
  errno = error;
  return ok;
}

// Why this run keeps no history, where that is no screen.
void SayNotKept(const char* why, int error) {
  if (FailureLinesQuiet()) return;
  (void)std::fprintf(stderr, "vmonedit: this run keeps no history: %s%s%s\n", why, error != 0 ? ": " : "",
                     error != 0 ? std::strerror(error) : "");
}

}  // namespace

void DosKeepHistory() { history.on = true; }

void KeepHistoryBeforeFirstChange(const ShortString& name) {
  if (!history.on || history.kept) return;
  history.kept = true;
  char target[PATH_MAX];
  if (!DosSaveTarget(name, target)) return;
  const int fd = SysOpen(target, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return;  // no file yet: nothing was there to keep
  struct stat st;
  int count = -1;
  if (SysFstat(fd, &st) == 0 && S_ISREG(st.st_mode) && MakeBlocking(fd))
    count = ReadAllAt(fd, history.bytes, static_cast<int>(sizeof history.bytes));
  const int error = errno;
  (void)SysClose(fd);
  if (count < 0) return SayNotKept("the monster file cannot be read", error);
  if (count > kMaxHistoryBytes) return SayNotKept("the monster file is larger than 1 MiB", 0);
  char dir[PATH_MAX];
  if (!Place(name, dir)) return SayNotKept("no state directory this user alone may write", errno);
  if (!List(dir, history.list)) return SayNotKept("its directory cannot be read", errno);
  const long number = history.list.count > 0 ? history.list.runs[history.list.count - 1].number + 1 : 1;
  if (!WriteRun(dir, number, count)) return SayNotKept("the copy cannot be written", errno);
  Prune(dir, HistoryLimits(!FailureLinesQuiet()));
}

bool ListHistory(const ShortString& name, HistoryList& list) {
  char dir[PATH_MAX];
  return Place(name, dir) && List(dir, list);
}

int ReadHistory(const ShortString& name, long number, unsigned char* into, int most) {
  char dir[PATH_MAX];
  char path[PATH_MAX];
  if (!Place(name, dir)) return -1;
  if (!RunPath(dir, number, path)) {
    errno = ENOENT;
    return -1;
  }
  const int fd = OpenTrustedFile(path);
  if (fd < 0) return -1;
  const int n = ReadAllAt(fd, into, most);
  const int error = errno;
  (void)SysClose(fd);
  errno = error;
  return n;
}
