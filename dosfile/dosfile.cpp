// DOS file services on POSIX: the one open file, its records read ahead a
// block at a time, and the dispatch of a save to dossave.cpp. Names on disk
// are in dosname.cpp, failures in dosfail.cpp.

#include "dosfile/dosfile.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dosfile/doscall.h"
#include "dosfile/dosname.h"
#include "dosfile/dosnote.h"
#include "dosfile/dossave.h"
#include "dosfile/history.h"
#include "dosfile/journal.h"

namespace {

// ===== Module state ========================================================

// Records are read a block at a time, so that listing a page costs one read
// of the file, not one read and two end tests per record.
constexpr int kReadAheadBytes = 16 * kDosRecordSize;

// The open file when it is not a save's (a save's is dossave.cpp's).
enum class Use { kNone, kRecords, kProbe };

struct OpenFileState {
  int fd = -1;                           // the open file, -1 when none
  Use use = Use::kNone;                  // what it is open for; kNone exactly when fd is -1
  char path[PATH_MAX] = {};              // the name as found on disk, or as given when nothing matched
  unsigned char bytes[kReadAheadBytes];  // taken from the file; bytes[next..end) not yet handed out
  int next = 0;                          // the first byte not yet handed out
  int end = 0;                           // bytes held
  off_t offset = 0;                      // where in the file bytes[next] came from
  bool pipe = false;                     // the file has no offsets (a FIFO): plain reads, nothing read twice
  bool rolled_back = false;              // read as a hot journal's rollback will leave it (journal.h)
  int probe_failure = 0;  // why the last DosProbe opened nothing: its errno, 0 for a non-plain file
};

OpenFileState open_file;

// Where a probe that found another file in the locked one's place stops.
constexpr DosPlace kProbePlace = {0x13A4, 0x0020};

// Drops whatever is open, so that the file is as it was.
void Abandon() {
  SaveAbandon();
  if (open_file.fd >= 0) (void)SysClose(open_file.fd);
  open_file.fd = -1;
  open_file.use = Use::kNone;
  open_file.rolled_back = false;
}

[[noreturn]] void Stop(int number, DosPlace place) {
  Abandon();
  StopWithRuntimeError(number, place);
}

[[noreturn]] void StopOnError(int error, DosAccess access, DosPlace place) {
  Abandon();
  StopForError(error, access, place);
}

// A read that found less than a whole record: the line after the runtime
// error tells the file's whole records.
[[noreturn]] void StopShort(DosPlace place) {
  struct stat st;
  if (!open_file.pipe && SysFstat(open_file.fd, &st) == 0 && S_ISREG(st.st_mode)) NoteShortFile(st.st_size);
  Stop(kDosShortRead, place);
}

// ===== Reading ahead =======================================================

// Moves the bytes not yet handed out to the front and reads after them as
// many as fit. Reads at the offset the caller has reached, not at the
// kernel's, so that what was read ahead can be dropped without a seek.
// Returns what the read gave: 0 at the file's end.
int ReadAhead(DosPlace place) {
  OpenFileState& a = open_file;
  int held = a.end - a.next;
  std::memmove(a.bytes, a.bytes + a.next, static_cast<std::size_t>(held));
  a.next = 0;
  a.end = held;
  std::size_t room = sizeof a.bytes - static_cast<std::size_t>(held);
  ssize_t n =
      a.pipe ? SysRead(a.fd, a.bytes + held, room) : SysPread(a.fd, a.bytes + held, room, a.offset + held);
  if (n < 0 && errno == ESPIPE && !a.pipe) {
    a.pipe = true;
    n = SysRead(a.fd, a.bytes + held, room);
  }
  if (n < 0) StopOnError(errno, DosAccess::kReading, place);
  if (a.rolled_back) n = JournalShowBytes(a.offset + held, a.bytes + held, static_cast<int>(n));
  a.end += static_cast<int>(n);
  return static_cast<int>(n);
}

// Opens the name for reading records: fd, or -1 with errno.
int OpenRecords(const ShortString& name, int flags) {
  Abandon();
  if (!TakeDosName(name, open_file.path)) {
    errno = ENOENT;
    return -1;
  }
  const int locked = DosReadLockDescriptor();
  if (flags == O_RDONLY && locked >= 0) {
    FindOnDisk(open_file.path);
    return SysFcntl(locked, F_DUPFD_CLOEXEC, 0);
  }
  char target[PATH_MAX];
  DosFound found{};
  return OpenTarget(open_file.path, target, found, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
}

void ResetWith(const ShortString& name, int flags, DosPlace place) {
  int fd = OpenRecords(name, flags);
  NoteOperation(flags == O_RDWR ? DosOperation::kOpenToWrite : DosOperation::kOpenToRead, open_file.path);
  if (fd < 0) StopOnError(errno, DosAccess::kOther, place);
  open_file.fd = fd;
  open_file.use = Use::kRecords;
  if (!MakeBlocking(fd)) StopOnError(errno, DosAccess::kOther, place);
  open_file.next = open_file.end = 0;
  open_file.offset = 0;
  open_file.pipe = false;
  open_file.rolled_back = JournalShowsFile(fd);
}

}  // namespace

// ===== File operations =====================================================

void DosReset(const ShortString& name, DosPlace place) { ResetWith(name, O_RDWR, place); }

void DosResetForReading(const ShortString& name, DosPlace place) { ResetWith(name, O_RDONLY, place); }

bool DosProbe(const ShortString& name) {
  int fd = OpenRecords(name, O_RDONLY);
  // A file put in place of the locked one is no answer to whether the
  // file is there: the run stops, as a load of it does.
  if (fd < 0 && errno == EACCES && DosReplacedNoted()) {
    NoteOperation(DosOperation::kOpenToRead, open_file.path);
    StopOnError(EACCES, DosAccess::kOther, kProbePlace);
  }
  if (fd < 0) {
    open_file.probe_failure = errno;
    return false;
  }
  struct stat st;
  const bool plain = SysFstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!plain || !MakeBlocking(fd)) {
    open_file.probe_failure = plain ? errno : 0;
    (void)SysClose(fd);
    return false;
  }
  open_file.fd = fd;
  open_file.use = Use::kProbe;
  return true;
}

int DosProbeFailure() { return open_file.probe_failure; }

void DosRewrite(const ShortString& name, DosPlace place) {
  Abandon();
  char shown[PATH_MAX];
  NoteOperation(DosOperation::kSave, TakeDosName(name, shown) ? shown : "");
  KeepHistoryBeforeFirstChange(name);
  SaveBegin(name, place);
}

void DosRead(unsigned char (&record)[kDosRecordSize], DosPlace place) {
  if (open_file.fd < 0) Stop(kDosHardwareFailure, place);
  OpenFileState& a = open_file;
  // A file open for its records had its name noted by its open, and nothing
  // notes another while it stays open: a read notes its operation alone,
  // not a copy of the name for every record of the load.
  if (a.use == Use::kRecords)
    NoteOperationOnNotedFile(DosOperation::kRead);
  else
    NoteOperation(DosOperation::kRead, open_file.path);
  while (a.end - a.next < kDosRecordSize)
    if (ReadAhead(place) == 0) StopShort(place);
  std::memcpy(record, a.bytes + a.next, kDosRecordSize);
  a.next += kDosRecordSize;
  a.offset += kDosRecordSize;
}

void DosWrite(const unsigned char (&record)[kDosRecordSize], DosPlace place) {
  if (SaveIsOpen()) return SaveRecord(record, place);
  if (open_file.fd < 0) Stop(kDosHardwareFailure, place);
  if (!WriteAll(open_file.fd, record, kDosRecordSize)) StopOnError(errno, DosAccess::kWriting, place);
}

bool DosEof(DosPlace place) {
  if (open_file.fd < 0) Stop(kDosHardwareFailure, place);
  if (open_file.end > open_file.next) return false;
  return ReadAhead(place) == 0;
}

int DosBytesAhead(DosPlace place) {
  if (open_file.fd < 0) Stop(kDosHardwareFailure, place);
  OpenFileState& a = open_file;
  if (a.use == Use::kRecords) NoteOperationOnNotedFile(DosOperation::kRead);
  while (a.end - a.next < kDosRecordSize)
    if (ReadAhead(place) == 0) break;
  return a.end - a.next < kDosRecordSize ? a.end - a.next : kDosRecordSize;
}

void DosDropReadAhead() {
  if (open_file.pipe) return;  // a pipe's bytes cannot be read again
  open_file.next = 0;
  open_file.end = 0;
}

void DosClose(DosPlace place) {
  if (SaveIsOpen()) return SaveFinish(place);
  if (open_file.fd < 0) Stop(kDosHardwareFailure, place);
  int fd = open_file.fd;
  open_file.fd = -1;
  open_file.use = Use::kNone;
  NoteOperation(DosOperation::kClose, open_file.path);
  if (SysClose(fd) != 0) StopOnError(errno, DosAccess::kOther, place);
  // A failure after this one is of no operation noted here.
  NoteOperation(DosOperation::kNone, open_file.path);
}

// ===== Read-only view ======================================================

bool DosFileIsOpen() { return open_file.fd >= 0 || SaveIsOpen(); }
