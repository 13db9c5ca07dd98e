// DOS file services on Linux: one open file, errno turned into DOS failure
// numbers by one table, names matched without regard to case, and the
// failure stop. The saves are in dossave.cpp.

#include "dosfile/dosfile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "console/host.h"
#include "dosfile/dosstate.h"
#include "dosfile/fileops.h"

namespace dosstate {

DosFileState dosfile;

}  // namespace dosstate

using namespace dosstate;

namespace {

// ===== Module state ========================================================
// The rest of the layer's state, which the saves share, is in dosstate.h.

// Records are read a block at a time, so that listing a page costs one read
// of the file, not one read and two end tests per record.
constexpr int kReadAheadBytes = 16 * kDosRecordSize;

struct ReadAheadState {
  unsigned char bytes[kReadAheadBytes];  // taken from the file; bytes[next..end) not yet handed out
  int next = 0;                          // the first byte not yet handed out
  int end = 0;                           // bytes held
  off_t offset = 0;                      // where in the file bytes[next] came from
  bool pipe = false;                     // the file has no offsets (a FIFO): plain reads, nothing read twice
};

ReadAheadState read_ahead;

// ===== Failure numbers =====================================================

struct ErrnoNumber {
  int error;   // Linux errno
  int number;  // DOS failure number
};

constexpr ErrnoNumber kErrnoNumbers[] = {
    {ENOENT, 2},        // file not found
    {ENOTDIR, 3},       // path not found
    {ELOOP, 3},         //
    {ENAMETOOLONG, 3},  //
    {EMFILE, 4},        // too many open files
    {ENFILE, 4},        //
    {EACCES, 5},        // access denied
    {EPERM, 5},         //
    {EISDIR, 5},        //
    {EBUSY, 5},         //
    {EROFS, 150},       // disk is write-protected
    {ENOSPC, 101},      // disk full: the record was not stored whole
    {EDQUOT, 101},      //
    {EFBIG, 101},       //
};

}  // namespace

// ===== Names ===============================================================

bool DosSameName(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (UpperCaseChar(static_cast<unsigned char>(*a)) != UpperCaseChar(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

namespace dosstate {

// ===== Failure stop ========================================================

// Drops whatever is open, so that the file is as it was: an in-place save's
// old bytes go back, a replacing save's temporary file goes away.
void Abandon() {
  if (dosfile.fd >= 0 && dosfile.use == Use::kSave && dosfile.way == Way::kInPlace) RestoreInPlace();
  if (dosfile.fd >= 0) FsClose(dosfile.fd);
  if (dosfile.temp[0] != '\0') FsUnlink(dosfile.temp);
  dosfile.fd = -1;
  dosfile.temp[0] = '\0';
  dosfile.use = Use::kNone;
  dosfile.way = Way::kInPlace;
  dosfile.restorable = false;
}

[[noreturn]] void Stop(int number, DosPlace place) {
  Abandon();
  StopWithRuntimeError(number, place);
}

[[noreturn]] void StopOnError(int error, DosAccess access, DosPlace place) {
  Stop(DosErrorNumber(error, access), place);
}

// A call cut short by a signal: a Ctrl-Break ends the program here (exit
// code 255, no runtime error), once what the file layer holds is dropped
// as a failure drops it; any other signal lets the call be made again.
bool Interrupted(long result) {
  if (result >= 0 || errno != EINTR) return false;
  if (BreakRequested()) {
    Abandon();
    CheckBreak();
  }
  return true;
}

void CloseOpenFile(DosAccess access, DosPlace place) {
  int result = FsClose(dosfile.fd);
  dosfile.fd = -1;
  // Linux has closed the file even when a signal cut the close short.
  if (result != 0 && errno == EINTR)
    Interrupted(result);
  else if (result != 0)
    StopOnError(errno, access, place);
}

// ===== Names on disk =======================================================

// Puts the text into dosfile.path; false when it cannot name a file (a NUL inside).
bool TakeName(const ShortString& name) {
  if (std::memchr(name.chars, '\0', name.length) != nullptr) return false;
  std::memcpy(dosfile.path, name.chars, name.length);
  dosfile.path[name.length] = '\0';
  return true;
}

// When dosfile.path names nothing, looks in its directory for an entry whose name
// differs only in letter case and takes that name instead. Such names have
// the same length, so the path's buffer holds it. Among several, the first
// in byte order wins, so the choice does not depend on directory order.
void FindOnDisk() {
  struct stat st;
  int result;
  do result = FsLstat(dosfile.path, &st);
  while (Interrupted(result));
  if (result == 0 || errno != ENOENT) return;
  char* slash = std::strrchr(dosfile.path, '/');
  char* base = slash != nullptr ? slash + 1 : dosfile.path;
  if (*base == '\0') return;
  if (slash == nullptr) {
    std::strcpy(dosfile.dir, ".");
  } else if (slash == dosfile.path) {
    std::strcpy(dosfile.dir, "/");
  } else {
    std::memcpy(dosfile.dir, dosfile.path, slash - dosfile.path);
    dosfile.dir[slash - dosfile.path] = '\0';
  }
  DIR* d = opendir(dosfile.dir);
  if (d == nullptr) return;
  char best[NAME_MAX + 1] = "";
  while (const dirent* e = readdir(d))
    if (DosSameName(e->d_name, base) && (best[0] == '\0' || std::strcmp(e->d_name, best) < 0))
      std::strcpy(best, e->d_name);
  closedir(d);
  if (best[0] != '\0') std::memcpy(base, best, std::strlen(best));
}

// A link stays a link: what a save replaces is the file it leads to, whose
// name goes to dosfile.target. False for a link that leads nowhere; the target
// is then the link itself, and the open creates the file it leads to.
bool FindTarget() {
  FindOnDisk();
  std::strcpy(dosfile.target, dosfile.path);
  struct stat st;
  int result;
  do result = FsLstat(dosfile.path, &st);
  while (Interrupted(result));
  if (result == 0 && S_ISLNK(st.st_mode) && realpath(dosfile.path, dosfile.target) == nullptr) {
    std::strcpy(dosfile.target, dosfile.path);
    return false;
  }
  return true;
}

// dosfile.dir := the directory part of dosfile.target ("." for a bare name).
void TargetDirectory() {
  const char* slash = std::strrchr(dosfile.target, '/');
  if (slash == nullptr) {
    std::strcpy(dosfile.dir, ".");
  } else {
    std::size_t n = slash == dosfile.target ? 1 : static_cast<std::size_t>(slash - dosfile.target);
    std::memcpy(dosfile.dir, dosfile.target, n);
    dosfile.dir[n] = '\0';
  }
}

const char* TargetBase() {
  const char* slash = std::strrchr(dosfile.target, '/');
  return slash != nullptr ? slash + 1 : dosfile.target;
}

// ===== Opening =============================================================

// Files are opened without blocking, so that a FIFO of the file's name
// cannot hang the open, and then made to block as a file does.
bool MakeBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int OpenPath(const char* path, int flags, DosPlace place) {
  int fd;
  do fd = FsOpen(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  while (Interrupted(fd));
  if (fd < 0) StopOnError(errno, DosAccess::kOther, place);
  dosfile.fd = fd;
  if (!MakeBlocking(fd)) StopOnError(errno, DosAccess::kOther, place);
  return fd;
}

}  // namespace dosstate

namespace {

// ===== Reading ahead =======================================================

// Moves the bytes not yet handed out to the front and reads after them as
// many as fit. Reads at the offset the caller has reached, not at the
// kernel's, so that what was read ahead can be dropped without a seek.
// Returns what the read gave: 0 at the file's end.
int ReadAhead(DosPlace place) {
  ReadAheadState& a = read_ahead;
  int held = a.end - a.next;
  std::memmove(a.bytes, a.bytes + a.next, static_cast<std::size_t>(held));
  a.next = 0;
  a.end = held;
  std::size_t room = sizeof a.bytes - static_cast<std::size_t>(held);
  ssize_t n;
  for (;;) {
    n = a.pipe ? FsRead(dosfile.fd, a.bytes + held, room)
               : FsPread(dosfile.fd, a.bytes + held, room, a.offset + held);
    if (n < 0 && errno == ESPIPE && !a.pipe) {
      a.pipe = true;
      continue;
    }
    if (!Interrupted(n)) break;
  }
  if (n < 0) StopOnError(errno, DosAccess::kReading, place);
  a.end += static_cast<int>(n);
  return static_cast<int>(n);
}

}  // namespace

// ===== File operations =====================================================

namespace {

void ResetWith(const ShortString& name, int flags, DosPlace place) {
  Abandon();
  if (!TakeName(name)) Stop(2, place);
  FindOnDisk();
  OpenPath(dosfile.path, flags, place);
  dosfile.use = Use::kRecords;
  read_ahead = ReadAheadState{};
}

}  // namespace

void DosReset(const ShortString& name, DosPlace place) { ResetWith(name, O_RDWR, place); }

void DosResetForReading(const ShortString& name, DosPlace place) { ResetWith(name, O_RDONLY, place); }

bool DosProbe(const ShortString& name) {
  Abandon();
  if (!TakeName(name)) return false;
  FindOnDisk();
  int fd;
  do fd = FsOpen(dosfile.path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  while (Interrupted(fd));
  if (fd < 0) return false;
  struct stat st;
  int result;
  do result = FsFstat(fd, &st);
  while (Interrupted(result));
  if (result != 0 || !S_ISREG(st.st_mode) || !MakeBlocking(fd)) {
    FsClose(fd);
    return false;
  }
  dosfile.fd = fd;
  dosfile.use = Use::kProbe;
  return true;
}

void DosRead(unsigned char (&record)[kDosRecordSize], DosPlace place) {
  if (dosfile.fd < 0) Stop(162, place);
  ReadAheadState& a = read_ahead;
  while (a.end - a.next < kDosRecordSize)
    if (ReadAhead(place) == 0) Stop(kDosShortRead, place);
  std::memcpy(record, a.bytes + a.next, kDosRecordSize);
  a.next += kDosRecordSize;
  a.offset += kDosRecordSize;
}

bool DosEof(DosPlace place) {
  if (dosfile.fd < 0) Stop(162, place);
  if (read_ahead.end > read_ahead.next) return false;
  return ReadAhead(place) == 0;
}

void DosDropReadAhead() {
  if (read_ahead.pipe) return;  // a pipe's bytes cannot be read again
  read_ahead.next = 0;
  read_ahead.end = 0;
}

void DosClose(DosPlace place) {
  if (dosfile.fd < 0) Stop(162, place);
  if (dosfile.use == Use::kSave && dosfile.way != Way::kInPlace) {
    FinishReplacement(place);
  } else if (dosfile.use == Use::kSave) {
    FinishInPlace(place);
  } else {
    CloseOpenFile(DosAccess::kOther, place);
  }
  dosfile.use = Use::kNone;
  dosfile.way = Way::kInPlace;
}

// ===== Around the saves ====================================================

bool DosSaveDirectory(const ShortString& name, char (&dir)[PATH_MAX]) {
  Abandon();
  if (!TakeName(name)) return false;
  FindTarget();
  TargetDirectory();
  std::strcpy(dir, dosfile.dir);
  return true;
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
  // With no reader left, the line is lost but the exit code must still be
  // the failure number: SIGPIPE is ignored for this one write, whatever
  // handler the rest of the run has for it.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &before);
  (void)std::fflush(stdout);
  for (int put = 0; put < n;) {
    ssize_t k = write(STDOUT_FILENO, line + put, static_cast<std::size_t>(n - put));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    put += static_cast<int>(k);
  }
  sigaction(SIGPIPE, &before, nullptr);
  EndProgram(number);
}

// ===== Read-only view ======================================================

bool DosFileIsOpen() { return dosfile.fd >= 0; }
bool DosSaveReplaces() { return dosfile.use == Use::kSave && dosfile.way != Way::kInPlace; }
bool DosSaveUnnamed() { return dosfile.use == Use::kSave && dosfile.way == Way::kUnnamed; }
