// DOS file services on Linux: one open file, errno turned into DOS failure
// numbers by one table, and a save that cannot leave half a file behind
// when the file system lets it be replaced whole.

#include "editor/dosfile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "console/host.h"
#include "input/keychoice.h"

namespace {

// ===== Module state ========================================================

constexpr int kPathBytes = PATH_MAX;

enum class Use { kNone, kRecords, kProbe, kSave };

struct DosFileState {
  int fd = -1;                  // the open file (or a save's temporary file), -1 when none
  Use use = Use::kNone;         // what the open file is for
  bool replacing = false;       // the save goes to `temp` and is renamed over `target` at close
  char path[kPathBytes] = {};   // the name as found on disk, or as given when nothing matched
  char target[kPathBytes] = {}; // the regular file a replacing save puts its bytes in place of
  char temp[kPathBytes] = {};   // a replacing save's temporary file; "" once renamed or removed
  char dir[kPathBytes] = {};    // scratch: a directory to search or to flush
};

DosFileState g;

// ===== Failure numbers =====================================================

struct ErrnoNumber {
  int error;   // Linux errno
  int number;  // DOS failure number
};

constexpr ErrnoNumber kErrnoNumbers[] = {
    {ENOENT, 2},         // file not found
    {ENOTDIR, 3},        // path not found
    {ELOOP, 3},          //
    {ENAMETOOLONG, 3},   //
    {EMFILE, 4},         // too many open files
    {ENFILE, 4},         //
    {EACCES, 5},         // access denied
    {EPERM, 5},          //
    {EISDIR, 5},         //
    {EBUSY, 5},          //
    {EROFS, 150},        // disk is write-protected
    {ENOSPC, 101},       // disk full: the record was not stored whole
    {EDQUOT, 101},       //
    {EFBIG, 101},        //
};

// ===== Failure stop ========================================================

// Drops whatever is open; a replacing save's temporary file goes with it, so
// the old file is all that is left.
void Abandon() {
  if (g.fd >= 0) close(g.fd);
  if (g.temp[0] != '\0') unlink(g.temp);
  g.fd = -1;
  g.temp[0] = '\0';
  g.use = Use::kNone;
  g.replacing = false;
}

[[noreturn]] void Stop(int number, DosPlace place) {
  Abandon();
  StopWithRuntimeError(number, place);
}

[[noreturn]] void StopOnError(int error, DosAccess access, DosPlace place) {
  Stop(DosErrorNumber(error, access), place);
}

// A call cut short by a signal: a Ctrl-C ends the program here (exit code
// 255, no runtime error); any other signal lets the call be made again.
bool Interrupted(long result) {
  if (result >= 0 || errno != EINTR) return false;
  CheckBreak();
  return true;
}

// ===== Names on disk =======================================================

bool SameName(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (UpperCaseChar(static_cast<unsigned char>(*a)) != UpperCaseChar(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

// Puts the text into g.path; false when it cannot name a file (a NUL inside).
bool TakeName(const ShortString& name) {
  if (std::memchr(name.chars, '\0', name.length) != nullptr) return false;
  std::memcpy(g.path, name.chars, name.length);
  g.path[name.length] = '\0';
  return true;
}

// When g.path names nothing, looks in its directory for an entry whose name
// differs only in letter case and takes that name instead. Such names have
// the same length, so the path's buffer holds it. Among several, the first
// in byte order wins, so the choice does not depend on directory order.
void FindOnDisk() {
  struct stat st;
  if (lstat(g.path, &st) == 0 || errno != ENOENT) return;
  char* slash = std::strrchr(g.path, '/');
  char* base = slash != nullptr ? slash + 1 : g.path;
  if (*base == '\0') return;
  if (slash == nullptr) {
    std::strcpy(g.dir, ".");
  } else if (slash == g.path) {
    std::strcpy(g.dir, "/");
  } else {
    std::memcpy(g.dir, g.path, slash - g.path);
    g.dir[slash - g.path] = '\0';
  }
  DIR* d = opendir(g.dir);
  if (d == nullptr) return;
  char best[NAME_MAX + 1] = "";
  while (const dirent* e = readdir(d))
    if (SameName(e->d_name, base) && (best[0] == '\0' || std::strcmp(e->d_name, best) < 0))
      std::strcpy(best, e->d_name);
  closedir(d);
  if (best[0] != '\0') std::memcpy(base, best, std::strlen(best));
}

// Files are opened without blocking, so that a FIFO of the file's name
// cannot hang the open, and then made to block as a file does.
bool MakeBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int OpenPath(const char* path, int flags, DosPlace place) {
  int fd;
  do fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  while (Interrupted(fd));
  if (fd < 0) StopOnError(errno, DosAccess::kOther, place);
  g.fd = fd;
  if (!MakeBlocking(fd)) StopOnError(errno, DosAccess::kOther, place);
  return fd;
}

// A link stays a link: what a save replaces is the file it leads to, whose
// name goes to g.target. False for a link that leads nowhere; g.target is
// then g.path, and the open creates the link's target.
bool FindTarget() {
  FindOnDisk();
  std::strcpy(g.target, g.path);
  struct stat st;
  if (lstat(g.path, &st) == 0 && S_ISLNK(st.st_mode) && realpath(g.path, g.target) == nullptr) {
    std::strcpy(g.target, g.path);
    return false;
  }
  return true;
}

// g.dir := the directory part of g.target ("." for a bare name).
void TargetDirectory() {
  const char* slash = std::strrchr(g.target, '/');
  if (slash == nullptr) {
    std::strcpy(g.dir, ".");
  } else {
    std::size_t n = slash == g.target ? 1 : static_cast<std::size_t>(slash - g.target);
    std::memcpy(g.dir, g.target, n);
    g.dir[n] = '\0';
  }
}

// The temporary files of a save are named ".<name>.XXXXXX" beside it, the
// Xs letters and digits: this tells whether `entry` is one of them.
bool IsTemporaryOf(const char* entry, const char* base) {
  std::size_t n = std::strlen(base);
  if (entry[0] != '.' || std::strlen(entry) != n + 8 || entry[n + 1] != '.') return false;
  char name[NAME_MAX + 1];
  std::memcpy(name, entry + 1, n);
  name[n] = '\0';
  if (!SameName(name, base)) return false;
  for (const char* c = entry + n + 2; *c != '\0'; ++c)
    if (!((*c >= '0' && *c <= '9') || (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z'))) return false;
  return true;
}

// ===== Atomic save =========================================================

mode_t CreationMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Starts a temporary file next to g.target with the old file's mode and
// owner (`old`, or none for a new file). False when that cannot be done
// here (no writing in the directory, the owner cannot be kept): the caller
// then rewrites in place. Other failures stop the program.
bool StartReplacement(const struct stat* old, DosPlace place) {
  const char* slash = std::strrchr(g.target, '/');
  std::size_t dir_length = slash != nullptr ? static_cast<std::size_t>(slash - g.target) + 1 : 0;
  const char* base = g.target + dir_length;
  if (dir_length + std::strlen(base) + 9 >= sizeof g.temp) return false;
  std::memcpy(g.temp, g.target, dir_length);
  std::snprintf(g.temp + dir_length, sizeof g.temp - dir_length, ".%s.XXXXXX", base);
  int fd;
  do fd = mkostemp(g.temp, O_CLOEXEC);
  while (Interrupted(fd));
  if (fd < 0) {
    int error = errno;
    g.temp[0] = '\0';
    if (error == EACCES || error == EPERM) return false;
    StopOnError(error, DosAccess::kOther, place);
  }
  g.fd = fd;
  struct stat now;
  if (fstat(fd, &now) != 0) StopOnError(errno, DosAccess::kOther, place);
  if (old != nullptr && (now.st_uid != old->st_uid || now.st_gid != old->st_gid) &&
      fchown(fd, old->st_uid, old->st_gid) != 0) {
    Abandon();
    return false;
  }
  // After the owner: a change of owner clears the set-id bits.
  mode_t mode = old != nullptr ? (old->st_mode & 07777) : CreationMode();
  if (fchmod(fd, mode) != 0) StopOnError(errno, DosAccess::kOther, place);
  g.use = Use::kSave;
  g.replacing = true;
  return true;
}

// Flushes the directory that holds g.target, so that the rename survives a
// crash. A file system that cannot flush directories says EINVAL: nothing
// more can be done there.
void FlushTargetDirectory(DosPlace place) {
  TargetDirectory();
  int fd;
  do fd = open(g.dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (Interrupted(fd));
  if (fd < 0) StopOnError(errno, DosAccess::kWriting, place);
  int result;
  do result = fsync(fd);
  while (Interrupted(result));
  int error = errno;
  close(fd);
  if (result != 0 && error != EINVAL) StopOnError(error, DosAccess::kWriting, place);
}

void FinishReplacement(DosPlace place) {
  int result;
  do result = fsync(g.fd);
  while (Interrupted(result));
  if (result != 0) StopOnError(errno, DosAccess::kWriting, place);
  result = close(g.fd);
  g.fd = -1;
  if (result != 0 && errno != EINTR) StopOnError(errno, DosAccess::kWriting, place);
  if (rename(g.temp, g.target) != 0) StopOnError(errno, DosAccess::kOther, place);
  g.temp[0] = '\0';
  FlushTargetDirectory(place);
}

}  // namespace

// ===== File operations =====================================================

void DosReset(const ShortString& name, DosPlace place) {
  Abandon();
  if (!TakeName(name)) Stop(2, place);
  FindOnDisk();
  OpenPath(g.path, O_RDWR, place);
  g.use = Use::kRecords;
}

bool DosProbe(const ShortString& name) {
  Abandon();
  if (!TakeName(name)) return false;
  FindOnDisk();
  int fd;
  do fd = open(g.path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  while (Interrupted(fd));
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !MakeBlocking(fd)) {
    close(fd);
    return false;
  }
  g.fd = fd;
  g.use = Use::kProbe;
  return true;
}

void DosRewrite(const ShortString& name, DosPlace place) {
  Abandon();
  if (!TakeName(name)) Stop(2, place);
  bool linked_nowhere = !FindTarget();
  struct stat st;
  if (!linked_nowhere) {
    if (stat(g.target, &st) == 0) {
      // A second hard link would keep the old bytes under its name. A file
      // we may not write, a directory or a device is left for the open to
      // refuse, as DOS did: a rename would get round the refusal.
      if (S_ISREG(st.st_mode) && st.st_nlink == 1 && faccessat(AT_FDCWD, g.target, W_OK, AT_EACCESS) == 0 &&
          StartReplacement(&st, place))
        return;
    } else if (errno == ENOENT) {
      if (StartReplacement(nullptr, place)) return;
    }
  }
  OpenPath(g.path, O_WRONLY | O_CREAT | O_TRUNC, place);
  g.use = Use::kSave;
  g.replacing = false;
}

void DosRead(unsigned char (&record)[kDosRecordSize], DosPlace place) {
  if (g.fd < 0) Stop(162, place);
  int got = 0;
  while (got < kDosRecordSize) {
    ssize_t n;
    do n = read(g.fd, record + got, kDosRecordSize - got);
    while (Interrupted(n));
    if (n < 0) StopOnError(errno, DosAccess::kReading, place);
    if (n == 0) Stop(kDosShortRead, place);
    got += static_cast<int>(n);
  }
}

void DosWrite(const unsigned char (&record)[kDosRecordSize], DosPlace place) {
  if (g.fd < 0) Stop(162, place);
  int put = 0;
  while (put < kDosRecordSize) {
    ssize_t n;
    do n = write(g.fd, record + put, kDosRecordSize - put);
    while (Interrupted(n));
    if (n < 0) StopOnError(errno, DosAccess::kWriting, place);
    if (n == 0) Stop(kDosShortWrite, place);
    put += static_cast<int>(n);
  }
}

bool DosEof(DosPlace place) {
  if (g.fd < 0) Stop(162, place);
  struct stat st;
  if (fstat(g.fd, &st) != 0) StopOnError(errno, DosAccess::kReading, place);
  off_t position = lseek(g.fd, 0, SEEK_CUR);
  if (position < 0) StopOnError(errno, DosAccess::kReading, place);
  return position >= st.st_size;
}

void DosClose(DosPlace place) {
  if (g.fd < 0) Stop(162, place);
  if (g.use == Use::kSave && g.replacing) {
    FinishReplacement(place);
  } else {
    DosAccess access = g.use == Use::kSave ? DosAccess::kWriting : DosAccess::kOther;
    int result = close(g.fd);
    g.fd = -1;
    // Linux has closed the file even when a signal cut the close short.
    if (result != 0 && errno == EINTR) {
      CheckBreak();
      result = 0;
    }
    if (result != 0) StopOnError(errno, access, place);
  }
  g.use = Use::kNone;
  g.replacing = false;
}

// ===== Around the saves ====================================================

bool DosSaveDirectory(const ShortString& name, char (&dir)[PATH_MAX]) {
  Abandon();
  if (!TakeName(name)) return false;
  FindTarget();
  TargetDirectory();
  std::strcpy(dir, g.dir);
  return true;
}

void DosRemoveStrayTemporaries(const ShortString& name) {
  Abandon();
  if (!TakeName(name)) return;
  FindTarget();
  TargetDirectory();
  const char* slash = std::strrchr(g.target, '/');
  const char* base = slash != nullptr ? slash + 1 : g.target;
  DIR* d = opendir(g.dir);
  if (d == nullptr) return;
  int dir_fd = dirfd(d);
  while (const dirent* e = readdir(d)) {
    struct stat st;
    if (IsTemporaryOf(e->d_name, base) && fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode))
      unlinkat(dir_fd, e->d_name, 0);
  }
  closedir(d);
}

// ===== Failures ============================================================

int DosErrorNumber(int error, DosAccess access) {
  for (const ErrnoNumber& e : kErrnoNumbers)
    if (e.error == error) return e.number;
  if (access == DosAccess::kWriting) return 160;
  if (access == DosAccess::kReading) return 161;
  return 162;
}

int FormatRuntimeError(char (&out)[40], int number, DosPlace place) {
  return std::snprintf(out, sizeof out, "Runtime error %03d at %04X:%04X.\r\n", number, place.segment,
                       place.offset);
}

void StopWithRuntimeError(int number, DosPlace place) {
  // The last frame goes out first, so the line starts where the cursor stands.
  HostGiveBack();
  char line[40];
  int n = FormatRuntimeError(line, number, place);
  std::fwrite(line, 1, static_cast<std::size_t>(n), stdout);
  EndProgram(number);
}

// ===== Read-only view ======================================================

bool DosFileIsOpen() { return g.fd >= 0; }
bool DosSaveReplaces() { return g.use == Use::kSave && g.replacing; }
