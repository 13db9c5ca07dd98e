// A new file that takes the place of another at once: its bytes go to a
// temporary file beside it, reach the disk, and only then does it take the
// name, and the directory is flushed so that the rename does too. A failure
// or a kill never leaves a file cut short under the name. The steps are
// the monster file's replacing save's (dossave.cpp), which does more
// between them, and a table's export takes them all at once
// (NewFileWhole). Each step says what failed and does not stop the program:
// the caller says it in its own way.
//
// A NewFile's states:
//   closed    fd -1, temp "": nothing is left of it.
//   unnamed   fd open on a file with no name (O_TMPFILE), temp "".
//   named     fd open, or closed once the file is whole, under temp.
//   placed    the file has the name: temp "", fd open only when kept.
#pragma once

#include <climits>
#include <cstddef>

#include <sys/types.h>

// The step that failed; kNone when none did.
enum class NewFileStep {
  kNone,
  kTemporaryName,  // no temporary name fits beside the file's
  kCreate,         // the temporary file cannot be made
  kMode,           // it cannot be given its mode
  kWrite,
  kFlush,
  kName,  // the unnamed file would not take its temporary name
  kClose,
  kRename,
  kFlushDirectory,
};

struct NewFileFailure {
  int error;  // errno of the failed call; 0 when nothing failed
  NewFileStep step;
};

struct NewFile {
  int dir = -1;              // the directory path is taken from (not ours to close)
  char path[PATH_MAX] = {};  // the file the new one takes the place of, from dir
  int fd = -1;               // the new file; -1 when closed
  bool unnamed = false;      // fd has no name yet
  char temp[PATH_MAX] = {};  // its temporary name, from dir; "" while unnamed or once gone
  unsigned serial = 0;       // temporary names tried, so that every try is a new name
};

// Opens a temporary file beside `path` in `dir` (AT_FDCWD for the current
// directory), made with `mode` as open makes a file: an unnamed one where
// the file system has them and `may_be_unnamed`, else one named
// ".<name>.XXXXXX", the Xs letters and digits.
NewFileFailure NewFileOpen(NewFile& file, int dir, const char* path, mode_t mode, bool may_be_unnamed);
// Writes all `count` bytes and flushes them to the disk.
NewFileFailure NewFileWrite(NewFile& file, const void* bytes, std::size_t count);
// Gives an unnamed file its temporary name, so that it can be renamed.
// kName when the system will not (no /proc, a kernel that refuses): the
// caller may then make a named file instead.
NewFileFailure NewFileName(NewFile& file);
// Closes the new file; it is left under its temporary name, if any.
NewFileFailure NewFileClose(NewFile& file);
// The named file takes path's place; it is closed first unless `keep_open`.
NewFileFailure NewFileRename(NewFile& file, bool keep_open);
// Flushes the directory that holds path, so that the rename survives a
// crash. A file system that cannot flush directories (EINVAL), or a
// directory we may not read (EACCES), counts as done.
NewFileFailure NewFileFlushDirectory(NewFile& file);
// Gives the new file up: its temporary name goes, and it is closed.
void NewFileDiscard(NewFile& file);

// All the steps: `bytes` take path's place in dir, with `mode` where
// `set_mode` (else as open makes a file). A file system that cannot flush
// a file (EINVAL) counts as done, as for a directory. Nothing is left
// beside it on a failure.
NewFileFailure NewFileWhole(int dir, const char* path, const void* bytes, std::size_t count, bool set_mode,
                            mode_t mode);

// True when `entry`, a name in a directory, is a temporary file of
// NewFileOpen's for the file named `base` (in any letter case).
bool IsNewFileTemporaryOf(const char* entry, const char* base);
