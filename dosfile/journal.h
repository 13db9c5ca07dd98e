// The rollback journal of an in-place save. Before the first byte of the
// file is overwritten, the old bytes of every range that will change go
// into a journal, which is flushed with its directory; removing it commits
// the save. Its header names the file (device, inode, birth time and
// generation where the file system keeps them, the old and new lengths) and
// carries checksums of the old bytes, the new ones, the bytes that do not
// change, and of itself; after it come the file's absolute name, the old
// bytes and the new ones.
//
// It lives beside the file (".NAME.journal") where the directory may be
// written and the file has one name; otherwise in the user's state
// directory ($XDG_STATE_HOME/vmonedit, by default ~/.local/state/vmonedit)
// as "DEVICE-INODE.journal", where a start through any name of the file
// finds it; there, a journal that names the file but another inode is
// stale (the file was replaced since) and is removed. Recovery is
// DosRecoverJournals (dosfile.h).
#pragma once

#include <climits>

#include <sys/stat.h>
#include <sys/types.h>

#include "dosfile/dosfile.h"

// One span of the file that the save changes: bytes [begin, end).
struct JournalRange {
  int begin;
  int end;
};

// The old bytes a range has: the part below the old file's kept bytes.
int OldPart(const JournalRange& r, int old_kept);

// What an in-place save is about to do to the file.
struct JournalPlan {
  const char* target;          // the file's name
  int fd;                      // the file, open
  const struct stat* file;     // its status when the save began
  off_t old_length;            // its length then
  const unsigned char* old;    // its first bytes then
  int old_kept;                //   how many of them
  const unsigned char* image;  // the new bytes
  int new_length;              //   how many of them
  const JournalRange* ranges;  // the spans that change, in order, apart
  int range_count;             //
};

enum class JournalWritten { kWritten, kNoPlace, kFailed };

// Writes and flushes the journal and its directory. kWritten: `path` is
// its name. kNoPlace: neither place may be written, and `path` is "".
// kFailed: errno says why, and nothing is left behind but what a failed
// removal could not take away.
JournalWritten WriteJournal(const JournalPlan& plan, char (&path)[PATH_MAX]);
// Removes the journal and flushes its directory. False with errno set.
bool RemoveJournal(const char* path);
