// The file layer's own state and the procedures its two halves share:
// dosfile.cpp (names, opening, reading, closing, failures) and dossave.cpp
// (the saves). Nothing outside those two includes it.
#pragma once

#include <climits>

#include <sys/types.h>

#include "console/shortstring.h"
#include "dosfile/dosfile.h"

namespace dosstate {

// ===== Module state ========================================================

constexpr int kPathBytes = PATH_MAX;

enum class Use { kNone, kRecords, kProbe, kSave };

// How an open save reaches the disk.
enum class Way {
  kInPlace,  // over the file's own bytes, only where they differ
  kUnnamed,  // into an unnamed temporary file, named just before the rename
  kNamed,    // into a named temporary file, renamed over the file
};

struct DosFileState {
  int fd = -1;                   // the open file (or a save's temporary file), -1 when none
  Use use = Use::kNone;          // what the open file is for
  Way way = Way::kInPlace;       // how the open save reaches the disk
  char path[kPathBytes] = {};    // the name as found on disk, or as given when nothing matched
  char target[kPathBytes] = {};  // the regular file a replacing save puts its bytes in place of
  char temp[kPathBytes] = {};    // a replacing save's named temporary file; "" while unnamed or once gone
  char dir[kPathBytes] = {};     // scratch: a directory to search or to flush
  int written = 0;               // bytes the open save has taken: where its next record goes
  unsigned char old[kDosSaveBytes] = {};  // in place: the file's bytes before the save, the first old_kept
  int old_kept = 0;                       // in place: bytes of the old file kept in `old`
  off_t old_length = 0;                   // in place: the file's length before the save
  int dirty_begin = 0;                    // in place: the span of the file changed so far;
  int dirty_end = 0;                      //   begin == end when nothing is
  bool restorable = false;                // in place, before the cut: a failure puts the old bytes back
  unsigned serial = 0;                    // temporary names tried, so that every try is a new name
};

extern DosFileState dosfile;

// ===== From dosfile.cpp ====================================================

// Drops whatever is open, so that the file is as it was.
void Abandon();
[[noreturn]] void Stop(int number, DosPlace place);
[[noreturn]] void StopOnError(int error, DosAccess access, DosPlace place);
// A call cut short by a signal (result < 0, EINTR): true when it is to be
// made again; a Ctrl-Break ends the program instead.
bool Interrupted(long result);
// Closes the open file; a failure stops the program, as the access says.
void CloseOpenFile(DosAccess access, DosPlace place);
bool TakeName(const ShortString& name);
bool FindTarget();
void TargetDirectory();
const char* TargetBase();
bool MakeBlocking(int fd);
int OpenPath(const char* path, int flags, DosPlace place);

// ===== From dossave.cpp ====================================================

void RestoreInPlace();
void FinishReplacement(DosPlace place);
void FinishInPlace(DosPlace place);

}  // namespace dosstate
