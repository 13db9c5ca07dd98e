// The rollback journal of an in-place save. Before the first byte of the
// file is overwritten, the old bytes of every range that will change go
// into a journal, which is flushed with its directory; removing it commits
// the save. Its header names the file (device, inode, birth time and
// generation where the file system keeps them, the old and new lengths) and
// carries checksums of the old bytes, the new ones, the bytes that do not
// change, and of itself; after it come the file's absolute name, the old
// bytes and the new ones.
//
// It lives beside the file (".NAME.journal") where the file has one name
// and its directory is one where only the user and root make entries;
// otherwise in the user's state directory (trust.h) as
// "DEVICE-INODE.journal", where a start through any name of the file finds
// it; there, a journal that names the file but another inode is stale (the
// file was replaced since) and is removed. A journal is applied only when
// the trust rule of trust.h holds for it: else it was not written by this
// program for this user, and it is left alone, with a line on standard
// error. Recovery is DosRecoverJournals (dosfile.h), and DosPreviewJournals
// for a start that only reads.
#pragma once

#include <climits>
#include <cstddef>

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

// Where a journal is: a directory held open, and the journal's name there.
struct JournalPlace {
  int dir;                  // the directory, open for reading; -1 when there is no journal
  char name[NAME_MAX + 1];  // the journal's name in it
};

enum class JournalWritten { kWritten, kNoPlace, kFailed };

// Writes and flushes the journal and its directory. kWritten: `place` is
// where it is. kNoPlace: neither place can take one (said once on standard
// error), and place.dir is -1. kFailed: errno says why, place.dir is -1,
// and nothing is left behind but what a failed removal could not take away.
JournalWritten WriteJournal(const JournalPlan& plan, JournalPlace& place);
// Removes the journal and flushes its directory; false with errno set.
// Either way the directory is let go and place.dir is -1.
bool RemoveJournal(JournalPlace& place);
// Lets the directory go and leaves the journal where it is.
void KeepJournal(JournalPlace& place);

// For a start that only reads: whether DosPreviewJournals found a hot
// journal for the open file `fd`, which is then to be shown as the
// rollback will leave it. Without such a journal, it makes no call.
bool JournalShowsFile(int fd);
// Fits `count` bytes read from that file at `at` to the view: the old bytes
// where the save wrote, and no bytes past the old length. Returns how many
// of them the view has.
int JournalShowBytes(off_t at, unsigned char* bytes, int count);
