// The file services the monster file needs, in the manner of DOS: one file
// of 239-byte records open at a time, and every operation that fails stops
// the program with "Runtime error NNN at SSSS:OOOO." on standard output and
// exit code NNN. Only the probe turns a failure into a result.
//
// Names are matched without regard to letter case, as DOS matched them, and
// a save replaces the file atomically where the file system lets us keep
// its mode, owner and links; otherwise it rewrites the file in place.
#pragma once

#include <climits>
#include <cstdint>

#include "console/shortstring.h"

constexpr int kDosRecordSize = 239;

// Where in the program a file operation stands; shown in its runtime error.
// Each call site passes its own fixed value.
struct DosPlace {
  std::uint16_t segment;
  std::uint16_t offset;
};

// What the failing operation was doing: it picks the failure number of an
// error that the table does not name.
enum class DosAccess { kOther, kReading, kWriting };

constexpr int kDosShortRead = 100;   // a read found less than one whole record
constexpr int kDosShortWrite = 101;  // a write stored less than one whole record

// ===== File operations =====================================================

// Opens an existing file for reading and writing, at its start.
void DosReset(const ShortString& name, DosPlace place);
// Opens a regular file for reading. False, with nothing open, when it cannot
// (missing, a directory or other non-regular file, refused); never stops.
bool DosProbe(const ShortString& name);
// Creates the file, or starts replacing the one of that name; the new
// contents take its place at DosClose.
void DosRewrite(const ShortString& name, DosPlace place);
void DosRead(unsigned char (&record)[kDosRecordSize], DosPlace place);
void DosWrite(const unsigned char (&record)[kDosRecordSize], DosPlace place);
// True when the next read would find no more bytes.
bool DosEof(DosPlace place);
void DosClose(DosPlace place);

// ===== Around the saves ====================================================

// The directory a save of that name writes in: the directory of the file a
// symbolic link leads to, else that of the name. False when there is none.
bool DosSaveDirectory(const ShortString& name, char (&dir)[PATH_MAX]);
// Removes the temporary files that killed saves of that name left beside
// the file. Only the holder of the edit lock may call it: another editor's
// save in progress would lose its file.
void DosRemoveStrayTemporaries(const ShortString& name);

// ===== Failures ============================================================

// The DOS failure number for a Linux errno.
int DosErrorNumber(int error, DosAccess access);
// "Runtime error NNN at SSSS:OOOO." and CR LF into out; returns its length.
int FormatRuntimeError(char (&out)[40], int number, DosPlace place);
// Gives the terminal back, writes the failure line to standard output and
// ends the process with the failure number.
[[noreturn]] void StopWithRuntimeError(int number, DosPlace place);

// ===== Read-only view, for the tests =======================================

bool DosFileIsOpen();
// The open save goes to a temporary file that is renamed over the file.
bool DosSaveReplaces();
