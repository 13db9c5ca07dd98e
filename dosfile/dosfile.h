// The file services the monster file needs, in the manner of DOS: one file
// of 239-byte records open at a time, and every operation that fails stops
// the program with "Runtime error NNN at SSSS:OOOO." on standard output and
// exit code NNN. Only the probe turns a failure into a result.
//
// Names are matched without regard to letter case, as DOS matched them.
// A save gathers its records and writes them at the close, one of two ways:
// - it replaces the file atomically (an unnamed temporary file where the
//   file system has them, named just before the rename; a named one where
//   naming fails) where the new file can have the old one's mode, owner,
//   ACL and extended attributes, and the old one has no second hard link:
//   whatever fails and wherever a kill or a break comes, the file holds its
//   old bytes or its new ones (a temporary file a kill left is removed by
//   the next start);
// - otherwise it rewrites the file in place, never cutting it first: only
//   the bytes that differ are written, the file is cut to its new length
//   after them, and a failure puts the old bytes back. Before the first byte
//   is overwritten, the old bytes go into a rollback journal (journal.h);
//   a save killed while it writes leaves the journal, and the next start
//   that takes the edit lock puts the old bytes back. Where no journal can
//   be written (neither the file's directory may hold one nor is there a
//   state directory of the user's), the save says so on standard error
//   before it writes, and a kill while the records are written can leave
//   some new and the rest old.
// Every call on a file or a directory goes through fileops.h, by way of
// doscall.h; only the lock's holder is read from /proc/locks directly.
#pragma once

#include <climits>
#include <cstdint>

#include "console/shortstring.h"

constexpr int kDosRecordSize = 239;
// A save holds at most this many records: it gathers the new bytes until
// the close, and an in-place save keeps the old ones it may overwrite.
constexpr int kDosSaveRecords = 132;
constexpr int kDosSaveBytes = kDosRecordSize * kDosSaveRecords;

// Where in the program a file operation stands; shown in its runtime error.
// Each call site passes its own fixed value.
struct DosPlace {
  std::uint16_t segment;
  std::uint16_t offset;
};

// What the failing operation was doing: it picks the failure number of an
// error that the table does not name.
enum class DosAccess { kOther, kReading, kWriting };

constexpr int kDosShortRead = 100;        // a read found less than one whole record
constexpr int kDosShortWrite = 101;       // a write stored less than one whole record
constexpr int kDosHardwareFailure = 162;  // any other failure, and an operation on no open file

// ===== File operations =====================================================

// Opens an existing file for reading and writing, at its start.
void DosReset(const ShortString& name, DosPlace place);
// The same for reading only, for a use that never writes: a file that may
// not be written can still be read.
void DosResetForReading(const ShortString& name, DosPlace place);
// Opens a regular file for reading. False, with nothing open, when it cannot
// (missing, a directory or other non-regular file, refused); never stops.
bool DosProbe(const ShortString& name);
// Why the last DosProbe opened nothing: ENOENT (or ENOTDIR) where nothing
// is there, the system's reason where something is there but may not be
// read, 0 for something there that is not a plain file.
int DosProbeFailure();
// Whether two file names are one name here: equal but for the letter case
// of a to z.
bool DosSameName(const char* a, const char* b);
// Creates the file, or starts replacing the one of that name; the new
// contents take its place at DosClose. Writes past kDosSaveRecords fail.
void DosRewrite(const ShortString& name, DosPlace place);
void DosRead(unsigned char (&record)[kDosRecordSize], DosPlace place);
void DosWrite(const unsigned char (&record)[kDosRecordSize], DosPlace place);
// True when the next read would find no more bytes.
bool DosEof(DosPlace place);
// How many bytes of the next record the file holds: a whole record's, or
// fewer only where it ends inside one, or at its end. Where DosRead would
// stop for a file cut short, this tells it and goes on.
int DosBytesAhead(DosPlace place);
// Reads read ahead of the caller. After a wait (the operator at a prompt)
// the file may have changed: this drops what was read ahead, so the next
// read or end test sees the file as it is now, from the same place.
void DosDropReadAhead();
void DosClose(DosPlace place);

// ===== Around the saves ====================================================

// The file a save of that name writes: the file a symbolic link leads to,
// else the name as found on disk. False when the name cannot be a file's,
// or when a link on its way is not followed (dosname.h; errno EACCES).
bool DosSaveTarget(const ShortString& name, char (&target)[PATH_MAX]);
// True when the name is a symbolic link that leads to no file: a save
// would make one wherever the link says, a place whoever made the link
// chose. The commands that make a missing file refuse it.
bool DosLinkLeadsNowhere(const ShortString& name);
// Removes the temporary files that killed saves of that name left beside
// the file. Only the holder of the edit lock may call it: another editor's
// save in progress would lose its file.
void DosRemoveStrayTemporaries(const ShortString& name);
// The edit lock's open file (editlock.h): a save that replaces the file
// locks the new one before it takes the name, and keeps that open instead.
// -1 for none. DosLockDescriptor is what is held now.
void DosHoldLock(int fd);
int DosLockDescriptor();
// The readers' lock (editlock.h) instead: its open file, through which the
// file is read for reading only (DosResetForReading, DosProbe) while it is
// held, so that what is read is the file that is locked. -1 for none.
void DosHoldReadLock(int fd);
int DosReadLockDescriptor();
// Looks for a journal that a killed in-place save of that name left, beside
// the file and in the state directory. Only one the trust rule of trust.h
// holds for counts: anything else there is told of in one line on standard
// error and left as it is. One written for this very file, which holds
// what that save could have left, is rolled back: the file is checked to
// be that very file again, the old bytes are written back and flushed,
// then the journal is removed. Any other journal of ours is removed. A call
// that fails stops the program with its runtime error at `place` and
// leaves the journal. Only the holder of the edit lock may call it.
void DosRecoverJournals(const ShortString& name, DosPlace place);
// The same for a start that only reads, which writes nothing and removes
// nothing: where the rollback would put old bytes back, the file is
// opened for reading (DosResetForReading) as the rollback will leave it,
// and one line on standard error says that the next start that writes
// will roll it back.
void DosPreviewJournals(const ShortString& name, DosPlace place);

// ===== Failures ============================================================

// After the runtime error's line, one more on standard error names the
// file, what was being done to it and the system's reason, and says what
// to do; a file cut short is told by its whole records. The names there
// begin with game_dir, the directory the operator named (null: none). With
// quiet_on_terminal (the editor), a standard error that is a terminal gets
// no such line: the screen ends with the runtime error's line, the cursor
// below it, as it always has.
void DosExplainFailures(const char* game_dir, bool quiet_on_terminal);
// From here on an open of the file to read and write is a restore's: its
// failure's advice is what a restore may do instead, not an edit's.
void DosExplainOpensAsRestore();
// "19,837 bytes hold 83 whole records; a monster file has 132", for a file
// of `size` bytes.
void DosDescribeShortFile(char (&out)[128], long long size);

// The DOS failure number for a Linux errno.
int DosErrorNumber(int error, DosAccess access);
// Stops for a call that failed with `error`: with EINTR (a call cut short
// while a break waits) the program ends as a break ends it, exit code 255
// and no line; otherwise with the runtime error of that errno. The caller
// lets go of what it holds first.
[[noreturn]] void StopForError(int error, DosAccess access, DosPlace place);
// "Runtime error NNN at SSSS:OOOO." and CR LF into out; returns its length.
int FormatRuntimeError(char (&out)[40], int number, DosPlace place);
// Gives the terminal back, writes the failure line to standard output and
// ends the process with the failure number, also when nothing reads the
// output any more (no SIGPIPE ends it first).
[[noreturn]] void StopWithRuntimeError(int number, DosPlace place);

// ===== Read-only view, for the tests =======================================

bool DosFileIsOpen();
// The open save goes to a temporary file that is renamed over the file.
bool DosSaveReplaces();
// ... and that file has no name yet (O_TMPFILE).
bool DosSaveUnnamed();
