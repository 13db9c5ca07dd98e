// Failures as DOS reported them: errno turned into a failure number by one
// table, the failure line, and the stop.

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "console/console.h"
#include "console/host.h"
#include "console/printable.h"
#include "dosfile/doscall.h"
#include "dosfile/dosfile.h"
#include "dosfile/dosname.h"
#include "dosfile/dosnote.h"

namespace {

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

// ===== What the failure line after the runtime error says ==================

struct OperationWords {
  DosOperation operation;  // the entry's own place, checked below
  const char* doing;       // in brackets after the system's reason; null for none
};

constexpr OperationWords kOperationWords[] = {
    {DosOperation::kNone, nullptr},
    {DosOperation::kOpenToWrite, "opening it to read and write"},
    {DosOperation::kOpenToRestore, "opening it to read and write"},
    {DosOperation::kOpenToRead, "opening it to read"},
    {DosOperation::kRead, "reading it"},
    {DosOperation::kClose, "closing it"},
    {DosOperation::kSave, "saving it"},
    {DosOperation::kRecover, "rolling back what a killed save left"},
};

constexpr bool EachOperationInItsPlace() {
  int i = 0;
  for (const OperationWords& w : kOperationWords)
    if (static_cast<int>(w.operation) != i++) return false;
  return true;
}
static_assert(EachOperationInItsPlace(), "kOperationWords must follow the order of DosOperation");

// What to do, for a failure of an operation with an errno; the first entry
// that fits wins, kNone standing for any operation.
struct Advice {
  DosOperation operation;
  int error;
  const char* what_to_do;
};

constexpr Advice kAdvice[] = {
    {DosOperation::kOpenToWrite, EACCES, "--export reads a read-only file"},
    {DosOperation::kOpenToWrite, EPERM, "--export reads a read-only file"},
    {DosOperation::kOpenToWrite, EROFS, "the file system is mounted read-only; --export reads the file"},
    // What a restore would change is shown by a command that only reads.
    {DosOperation::kOpenToRestore, EACCES,
     "nothing is restored; --diff with the run's number shows what the restore would change"},
    {DosOperation::kOpenToRestore, EPERM,
     "nothing is restored; --diff with the run's number shows what the restore would change"},
    {DosOperation::kOpenToRestore, EROFS,
     "the file system is mounted read-only; nothing is restored; --diff with the run's number shows what the "
     "restore would change"},
    {DosOperation::kOpenToRead, EACCES, "this user may not read it"},
    {DosOperation::kSave, EACCES, "this user may not write the file or its directory; it is as it was"},
    {DosOperation::kSave, EPERM, "this user may not write the file or its directory; it is as it was"},
    {DosOperation::kSave, EROFS, "the file system is mounted read-only; the file is as it was"},
    {DosOperation::kSave, ENOSPC, "make room on the disk and save again; the file is as it was"},
    {DosOperation::kSave, EDQUOT, "the user's disk quota is used up; the file is as it was"},
    {DosOperation::kSave, EFBIG,
     "a file-size limit (ulimit -f) is below the file's size; the file is as it was"},
    {DosOperation::kNone, ENOENT, "it was there when the program started; another program took it away"},
    {DosOperation::kNone, EISDIR, "a directory has the monster file's name"},
};

struct FailureNoteState {
  char shown_dir[PATH_MAX];  // DIR as the operator gave it, with a slash, before every name; "" for none
  char path[PATH_MAX];       // the file the noted operation is on
  DosOperation operation;    // what is being done to it; kNone before anything
  bool short_file;           // the failure is a read that found less than a record
  off_t size;                // with short_file: the file's length
  int error;                 // the errno of the failure being stopped for; 0 for one that has none
  char refused[PATH_MAX];    // the link on the way to path not followed, which an EACCES means; "" for none
  bool replaced;             // an EACCES means path is not the file the edit lock is on
  bool quiet_on_terminal;    // no line where standard error is a terminal: the editor's screen
  bool restoring;            // an open to read and write is a restore's (DosExplainOpensAsRestore)
};

FailureNoteState note;

// 19837 as "19,837".
void Grouped(char (&out)[32], long long n) {
  char digits[24];
  const int length = std::snprintf(digits, sizeof digits, "%lld", n);
  int o = 0;
  for (int i = 0; i < length && o + 2 < static_cast<int>(sizeof out); ++i) {
    if (i > 0 && digits[i - 1] != '-' && (length - i) % 3 == 0) out[o++] = ',';
    out[o++] = digits[i];
  }
  out[o] = '\0';
}

// The line after the runtime error, or nothing where no file was noted.
void SayWhatHappened() {
  if (note.path[0] == '\0' || FailureLinesQuiet()) return;
  const int error = note.error;
  const PrintableName dir = Printable(note.shown_dir);
  const PrintableName path = Printable(note.path);
  if (note.refused[0] != '\0' && error == EACCES) {
    char shown[2 * PATH_MAX];
    (void)std::snprintf(shown, sizeof shown, "%s%s", note.shown_dir, note.path);
    return DosSayRefusedLink(shown, note.path, note.refused);
  }
  static char line[2 * kPrintableNameBytes + 256];
  if (note.replaced && error == EACCES) {
    (void)std::snprintf(line, sizeof line,
                        "vmonedit: %s%s: replaced by another program since this run locked it; nothing "
                        "written; start vmonedit again\n",
                        dir.text, path.text);
  } else if (note.short_file) {
    char facts[128];
    DosDescribeShortFile(facts, note.size);
    (void)std::snprintf(line, sizeof line, "vmonedit: %s%s: %s\n", dir.text, path.text, facts);
  } else {
    const char* doing = kOperationWords[static_cast<int>(note.operation)].doing;
    const char* what_to_do = nullptr;
    for (const Advice& a : kAdvice)
      if ((a.operation == note.operation || a.operation == DosOperation::kNone) && a.error == error) {
        what_to_do = a.what_to_do;
        break;
      }
    (void)std::snprintf(line, sizeof line, "vmonedit: %s%s: %s%s%s%s%s%s\n", dir.text, path.text,
                        error != 0 ? std::strerror(error) : "it ends inside a record",
                        doing != nullptr ? " (" : "", doing != nullptr ? doing : "",
                        doing != nullptr ? ")" : "", what_to_do != nullptr ? "; " : "",
                        what_to_do != nullptr ? what_to_do : "");
  }
  (void)WriteAll(STDERR_FILENO, line, std::strlen(line));
}

}  // namespace

void DosDescribeShortFile(char (&out)[128], long long size) {
  char bytes[32];
  char records[32];
  Grouped(bytes, size);
  Grouped(records, size / kDosRecordSize);
  (void)std::snprintf(out, sizeof out, "%s bytes hold %s whole record%s; a monster file has %d", bytes, records,
                      size / kDosRecordSize == 1 ? "" : "s", kDosSaveRecords);
}

void NoteOperation(DosOperation operation, const char* path) {
  note.operation =
      operation == DosOperation::kOpenToWrite && note.restoring ? DosOperation::kOpenToRestore : operation;
  note.short_file = false;
  if (path != note.path) (void)std::snprintf(note.path, sizeof note.path, "%s", path);
}

void NoteOperationOnNotedFile(DosOperation operation) {
  note.operation = operation;
  note.short_file = false;
}

void DosExplainOpensAsRestore() { note.restoring = true; }

bool FailureLinesQuiet() { return note.quiet_on_terminal && isatty(STDERR_FILENO) == 1; }

void NoteRefusedLink(const char* link) {
  if (link != note.refused) (void)std::snprintf(note.refused, sizeof note.refused, "%s", link);
}

void NoteReplacedFile(bool replaced) { note.replaced = replaced; }
bool DosReplacedNoted() { return note.replaced; }

void NoteShortFile(off_t size) {
  note.short_file = true;
  note.size = size;
}

void DosExplainFailures(const char* game_dir, bool quiet_on_terminal) {
  note.quiet_on_terminal = quiet_on_terminal;
  note.shown_dir[0] = '\0';
  if (game_dir == nullptr || game_dir[0] == '\0') return;
  const std::size_t n = std::strlen(game_dir);
  (void)std::snprintf(note.shown_dir, sizeof note.shown_dir, "%s%s", game_dir,
                      game_dir[n - 1] == '/' ? "" : "/");
}

int DosErrorNumber(int error, DosAccess access) {
  for (const ErrnoNumber& e : kErrnoNumbers)
    if (e.error == error) return e.number;
  if (access == DosAccess::kWriting) return 160;
  if (access == DosAccess::kReading) return 161;
  return kDosHardwareFailure;
}

int FormatRuntimeError(char (&out)[40], int number, DosPlace place) {
  return std::snprintf(out, sizeof out, "Runtime error %03d at %04X:%04X.\r\n", number, place.segment,
                       place.offset);
}

void StopForError(int error, DosAccess access, DosPlace place) {
  // Ends the program when a break waits (exit code 255, no line).
  if (error == EINTR) CheckBreak();
  note.error = error;
  StopWithRuntimeError(DosErrorNumber(error, access), place);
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
  (void)WriteAll(STDOUT_FILENO, line, static_cast<std::size_t>(n));
  // Standard output keeps that line alone; what happened goes to standard error.
  SayWhatHappened();
  sigaction(SIGPIPE, &before, nullptr);
  EndProgram(number);
}
