#include "dosfile/history.h"

#include <algorithm>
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
#include "dosfile/dosname.h"
#include "dosfile/dosnote.h"
#include "dosfile/dospath.h"
#include "dosfile/trust.h"

namespace {

// ===== Module state ========================================================

struct HistoryState {
  bool on;                                    // the program keeps history (DosKeepHistory)
  bool kept;                                  // this run's copy is made, or given up
  unsigned char bytes[kMaxHistoryBytes + 1];  // the file being kept, one byte more to tell one too large
  HistoryList list;                           // the runs kept, while a new one is added
  long kept_number;                           // this run's copy, NUMBER.run; 0 where it made none
  int kept_count;                             // the bytes in it, as in bytes
  ShortString name;                           // the monster file's name, to look at it again at the end
};

HistoryState history;

constexpr const char* kRunSuffix = ".run";
constexpr long kSecondsPerDay = 24L * 60 * 60;

// ===== Where ===============================================================

// FNV-1a, 64 bits: a short name for a long path.
std::uint64_t NameHash(const char* text) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char* c = text; *c != '\0'; ++c) h = (h ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
  return h;
}

// The name a file's runs go under in its directory. Where the file is the
// one its directory's name finds in any letter case (dosname.h), that name
// in upper case: a file renamed to another case, or gone and made again
// under the name given, keeps its runs. A file that only a link names,
// beside another case of it that its directory's name finds, is another
// file, and keeps its own name.
void RunsName(const ShortString& name, const char* target, char (&base)[NAME_MAX + 1]) {
  (void)std::snprintf(base, sizeof base, "%s", BaseOf(target));
  char given[PATH_MAX];
  if (!TakeDosName(name, given) || !DosSameName(base, BaseOf(given))) return;
  char dir[PATH_MAX];
  DirectoryOf(target, dir);
  char found[PATH_MAX];
  const int n = std::snprintf(found, sizeof found, "%s/%s", dir, BaseOf(given));
  if (n <= 0 || n >= static_cast<int>(sizeof found)) return;
  FindOnDisk(found);
  if (std::strcmp(BaseOf(found), base) != 0) return;
  for (char* c = base; *c != '\0'; ++c) *c = static_cast<char>(UpperCaseChar(static_cast<unsigned char>(*c)));
}

// The file's absolute name, links followed, as a save writes it: its
// directory's absolute name and its name there (RunsName), whether it is
// there or gone, so that the runs of a file that is gone can make it
// again. A game directory deeper than any absolute name the system takes
// has none; its file is named as a journal names it, by its directory's
// device and inode and its name there, which no absolute name can look
// like.
bool AbsoluteName(const ShortString& name, char (&absolute)[PATH_MAX]) {
  char target[PATH_MAX];
  if (!DosSaveTarget(name, target)) {
    errno = ENOENT;
    return false;
  }
  char base[NAME_MAX + 1];
  RunsName(name, target, base);
  char dir[PATH_MAX];
  DirectoryOf(target, dir);
  char directory[PATH_MAX];
  if (SysRealPath(dir, directory) != nullptr) {
    const bool root = std::strcmp(directory, "/") == 0;
    const int n = std::snprintf(absolute, sizeof absolute, "%s%s%s", directory, root ? "" : "/", base);
    if (n > 0 && n < static_cast<int>(sizeof absolute)) return true;
    errno = ENAMETOOLONG;
  }
  if (errno != ENAMETOOLONG) return false;
  struct stat st;
  if (SysFstatAt(AT_FDCWD, dir, &st, 0) != 0) return false;
  const int n =
      std::snprintf(absolute, sizeof absolute, "%llx-%llx/%s", static_cast<unsigned long long>(st.st_dev),
                    static_cast<unsigned long long>(st.st_ino), base);
  if (n > 0 && n < static_cast<int>(sizeof absolute)) return true;
  errno = ENAMETOOLONG;
  return false;
}

// The directory `name` in `dir`, made where missing with `make`: held open
// only where no one but the user and root may make entries in it.
int OpenPrivate(int dir, const char* name, bool make) {
  if (make && SysMkdirAt(dir, name, 0700) != 0 && errno != EEXIST) return -1;
  const int fd = SysOpenAt(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct stat st;
  if (SysFstat(fd, &st) != 0 || !OnlyOursMayCreate(st)) {
    (void)SysClose(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// Why a place could not be had, for a message: the state directory's lack,
// or errno's.
struct PlaceLack {
  char words[kStateNameBytes + 256];  // "STATE: what is wrong"
};

bool List(int dir, HistoryList& list);

// A full disk or a kill while a place's "path" was written leaves the start
// of the name and no run beside it: such a place is this file's, begun and
// holding nothing yet. With `remove`, its name goes, to be written again.
// False, and nothing removed, for any other name.
bool NameCutShort(int dir, const char* named, int n, const char* absolute, std::size_t length, bool remove) {
  if (n < 0 || n >= static_cast<int>(length) || std::memcmp(named, absolute, static_cast<std::size_t>(n)) != 0)
    return false;
  HistoryList runs;
  return List(dir, runs) && runs.count == 0 && (!remove || SysUnlinkAt(dir, "path", 0) == 0);
}

// The directory of the file's runs, history/HASH in the state directory,
// held open; its file "path" names the file, so that two files whose names
// share a hash are never taken for one. -1 with why filled.
int Place(const ShortString& name, bool make, PlaceLack& why) {
  char absolute[PATH_MAX];
  if (!AbsoluteName(name, absolute)) {
    (void)std::snprintf(why.words, sizeof why.words, "the monster file's name: %s", std::strerror(errno));
    return -1;
  }
  const StateDirectory state = OpenStateDirectory(make);
  if (state.fd < 0) {
    (void)std::snprintf(why.words, sizeof why.words, "%s: %s", state.shown, StateLackWords(state));
    errno = state.lack == StateLack::kMissing ? ENOENT : EPERM;
    return -1;
  }
  char hash[32];
  (void)std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(NameHash(absolute)));
  const int all = OpenPrivate(state.fd, "history", make);
  const int dir = all >= 0 ? OpenPrivate(all, hash, make) : -1;
  const int error = errno;
  (void)SysClose(state.fd);
  if (all >= 0) (void)SysClose(all);
  if (dir < 0) {
    (void)std::snprintf(why.words, sizeof why.words, "%s/history/%s: %s", state.shown, hash,
                        error == EPERM ? "not this user's own" : std::strerror(error));
    errno = error;
    return -1;
  }
  const std::size_t length = std::strlen(absolute);
  Trust trust = Trust::kTrusted;
  struct stat seen {};
  int fd = OpenTrusted(dir, "path", true, trust, seen);
  bool unnamed = fd < 0 && errno == ENOENT;
  if (fd >= 0) {
    char named[PATH_MAX];
    const int n = ReadAllAt(fd, named, static_cast<int>(sizeof named));
    (void)SysClose(fd);
    if (n == static_cast<int>(length) && std::memcmp(named, absolute, length) == 0) return dir;
    unnamed = NameCutShort(dir, named, n, absolute, length, make);
    if (unnamed && !make) {
      (void)SysClose(dir);
      errno = ENOENT;  // as where no place was made: no run kept yet
      return -1;
    }
    if (!unnamed)
      (void)std::snprintf(why.words, sizeof why.words, "%s/history/%s holds another file's runs", state.shown,
                          hash);
  }
  if (unnamed && make) {
    fd = SysOpenAt(dir, "path", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && WriteAll(fd, absolute, length);
    if (fd >= 0) (void)SysClose(fd);
    if (written) return dir;
    (void)std::snprintf(why.words, sizeof why.words, "%s/history/%s/path: %s", state.shown, hash,
                        std::strerror(errno));
  } else if (fd < 0) {
    (void)std::snprintf(why.words, sizeof why.words, "%s/history/%s/path: %s", state.shown, hash,
                        errno == 0 ? TrustWords(trust) : std::strerror(errno));
  }
  (void)SysClose(dir);
  errno = EPERM;
  return -1;
}

// "NUMBER.run".
void RunName(long number, char (&name)[32]) {
  (void)std::snprintf(name, sizeof name, "%ld%s", number, kRunSuffix);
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

// The runs in dir that count (trust.h), oldest first.
bool List(int dir, HistoryList& list) {
  list.count = 0;
  // Opened anew, not duplicated: a duplicate shares the last listing's offset.
  const int copy = SysOpenAt(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  DIR* d = copy >= 0 ? SysFdOpenDir(copy) : nullptr;
  if (d == nullptr) {
    if (copy >= 0) (void)SysClose(copy);
    return false;
  }
  while (const dirent* e = SysReadDir(d)) {
    const long number = RunNumber(e->d_name);
    struct stat st;
    if (number == 0 || SysFstatAt(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        TrustOf(st) != Trust::kTrusted)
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

void Prune(int dir, const Limits& limits) {
  if (!List(dir, history.list)) return;
  const long long now = static_cast<long long>(std::time(nullptr));
  const HistoryList& list = history.list;
  for (int i = 0; i < list.count; ++i) {
    const bool recent_run = list.count - i <= limits.runs;
    const bool recent_day = now - list.runs[i].time < limits.days * kSecondsPerDay;
    char name[32];
    RunName(list.runs[i].number, name);
    if (!recent_run && !recent_day) (void)SysUnlinkAt(dir, name, 0);
  }
}

// Writes the copy as NUMBER.run, whole or not at all: under a temporary
// name first, flushed, then renamed, and the directory flushed.
bool WriteRun(int dir, long number, int count) {
  char temporary[32];
  char name[32];
  (void)std::snprintf(temporary, sizeof temporary, ".%ld.tmp", number);
  RunName(number, name);
  (void)SysUnlinkAt(dir, temporary, 0);  // a copy a kill cut short
  const int fd = SysOpenAt(dir, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, history.bytes, static_cast<std::size_t>(count)) && SysFsync(fd) == 0;
  int error = errno;
  if (SysClose(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && SysRenameAt(dir, temporary, dir, name) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) (void)SysUnlinkAt(dir, temporary, 0);
  if (ok) (void)SysFsync(dir);
  errno = error;
  return ok;
}

// Why this run keeps no history, where that is no screen.
void SayNotKept(const char* why, int error) {
  if (FailureLinesQuiet()) return;
  (void)std::fprintf(stderr, "vmonedit: this run keeps no history: %s%s%s\n", why, error != 0 ? ": " : "",
                     error != 0 ? std::strerror(error) : "");
}

// At the end of a run that kept a copy: where the file holds just what the
// copy holds (every save of the run wrote back what was there, or failed
// and was undone), the run changed nothing, and a run that changes nothing
// keeps nothing.
void ForgetCopyOfNoChange() {
  if (history.kept_number == 0) return;
  const long number = history.kept_number;
  history.kept_number = 0;
  char path[PATH_MAX], target[PATH_MAX];
  if (!TakeDosName(history.name, path)) return;
  DosFound found{};
  const int fd = OpenTarget(path, target, found, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return;
  struct stat st;
  bool same = SysFstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == history.kept_count;
  unsigned char chunk[4096];
  for (int at = 0; same && at < history.kept_count;) {
    const int want = std::min(static_cast<int>(sizeof chunk), history.kept_count - at);
    same = SysPread(fd, chunk, static_cast<std::size_t>(want), at) == want &&
           std::memcmp(chunk, history.bytes + at, static_cast<std::size_t>(want)) == 0;
    at += want;
  }
  (void)SysClose(fd);
  if (!same) return;
  PlaceLack why;
  const int dir = Place(history.name, false, why);
  if (dir < 0) return;
  char run[32];
  RunName(number, run);
  (void)SysUnlinkAt(dir, run, 0);
  (void)SysClose(dir);
}

}  // namespace

void DosKeepHistory() { history.on = true; }

void KeepHistoryBeforeFirstChange(const ShortString& name) {
  if (!history.on || history.kept) return;
  history.kept = true;
  char path[PATH_MAX], target[PATH_MAX];
  if (!TakeDosName(name, path)) return;
  DosFound found{};
  const int fd = OpenTarget(path, target, found, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return;  // no file yet: nothing was there to keep; a link not followed: the save says so
  struct stat st;
  int count = -1;
  if (SysFstat(fd, &st) == 0 && S_ISREG(st.st_mode) && MakeBlocking(fd))
    count = ReadAllAt(fd, history.bytes, static_cast<int>(sizeof history.bytes));
  const int error = errno;
  (void)SysClose(fd);
  if (count < 0) return SayNotKept("the monster file cannot be read", error);
  if (count > kMaxHistoryBytes) return SayNotKept("the monster file is larger than 1 MiB", 0);
  PlaceLack why;
  const int dir = Place(name, true, why);
  if (dir < 0) return SayNotKept(why.words, 0);
  long number = 0;
  if (!List(dir, history.list)) {
    SayNotKept("its directory cannot be read", errno);
  } else {
    number = history.list.count > 0 ? history.list.runs[history.list.count - 1].number + 1 : 1;
    if (!WriteRun(dir, number, count)) {
      SayNotKept("the copy cannot be written", errno);
    } else {
      Prune(dir, HistoryLimits(!FailureLinesQuiet()));
      history.kept_number = number;
      history.kept_count = count;
      history.name = name;
      (void)std::atexit(ForgetCopyOfNoChange);
    }
  }
  (void)SysClose(dir);
}

bool ListHistory(const ShortString& name, HistoryList& list, char (&why)[kHistoryWhyBytes]) {
  PlaceLack lack;
  const int dir = Place(name, false, lack);
  list.count = 0;
  if (dir < 0 && errno == ENOENT) return true;  // no run has been kept yet
  if (dir < 0) {
    (void)std::snprintf(why, sizeof why, "%s", lack.words);
    return false;
  }
  const bool listed = List(dir, list);
  if (!listed) (void)std::snprintf(why, sizeof why, "its directory cannot be read: %s", std::strerror(errno));
  (void)SysClose(dir);
  return listed;
}

int ReadHistory(const ShortString& name, long number, unsigned char* into, int most) {
  PlaceLack lack;
  const int dir = Place(name, false, lack);
  if (dir < 0) return -1;  // errno ENOENT only where no run was ever kept
  char run[32];
  RunName(number, run);
  Trust trust = Trust::kTrusted;
  struct stat seen {};
  const int fd = OpenTrusted(dir, run, true, trust, seen);
  int error = errno;
  (void)SysClose(dir);
  if (fd < 0) {
    errno = error != 0 ? error : EPERM;
    return -1;
  }
  const int n = ReadAllAt(fd, into, most);
  error = errno;
  (void)SysClose(fd);
  errno = error;
  return n;
}
