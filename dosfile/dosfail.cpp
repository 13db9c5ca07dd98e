// Failures as DOS reported them: errno turned into a failure number by one
// table, the failure line, and the stop.

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <unistd.h>

#include "console/console.h"
#include "console/host.h"
#include "dosfile/doscall.h"
#include "dosfile/dosfile.h"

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

}  // namespace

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
  sigaction(SIGPIPE, &before, nullptr);
  EndProgram(number);
}
