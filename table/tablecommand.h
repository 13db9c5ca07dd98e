// vmonedit --export, --import and --check: the monster file of the current
// directory as a CSV table and back, and its faults, without a terminal.
// Each returns the exit code. A failed operation on the monster file ends
// the program with its runtime error; a failed one on the table is one line
// naming it and the system's reason, and exit code 1. Those lines go to
// standard error, since standard output may carry the table.
//
// The edit lock is held only while the monster file is read or written:
// never while a table is read from a pipe or written to one.
#pragma once

#include <cstddef>

#include "console/printable.h"
#include "monsters/monsterfile.h"

// The monster file as the operator would name it: in DIR when one was given.
struct MonsterFilePlace {
  char name[kPrintableNameBytes + 16];   // "DIR/VENEMY.DAT", filtered
  char where[kPrintableNameBytes + 32];  // "in DIR", or "in the current directory"
};

// game_dir: DIR as given, or null for the current directory.
MonsterFilePlace MonsterFilePlaceOf(const char* game_dir);

struct TableRequest {
  const char* file;      // the table: a file name, or null or "-" for standard input or output
  int base_dir;          // where a relative `file` is taken from (a directory's descriptor, or AT_FDCWD)
  const char* game_dir;  // DIR as given, named in messages; null for the current directory
  bool dry_run;          // --import: show what would change, and change nothing
};

// Writes the 132 slots to the table.
int RunExport(const TableRequest& request);
// Reads a table, checks every row, and saves the monster file only when all
// of them are right; with dry_run, writes what would change to standard
// output instead.
int RunImport(const TableRequest& request);
// One line per fault of the monster file on standard output; 0 when there
// is none, 1 when there are any. With strict, the notes too, as
// "slot N: field: note: what", which leave the exit code as it is.
int RunCheck(const char* game_dir, bool strict);

// ===== For the other commands that only look ===============================

// Standard output moved aside as --export moves it, and a reader that went
// away ending the program quietly; returns the descriptor the answer goes to.
int StartLooking();
// For a command that writes no answer but saves (--restore): the file
// layer's failure line goes to standard error, as the import's does.
void SendFailuresToErrors();
// Whether the monster file is there to be read, with the lock taken. A file
// that is there but may not be read, something that is not a plain file, or
// a link to nothing, is said ("vmonedit: NAME: reason; OUTCOME") and counts
// as unreadable, never as missing: an import or a restore must not make
// another in its place. A missing file says nothing here.
enum class MonsterFilePresence { kThere, kMissing, kUnreadable };
MonsterFilePresence FindMonsterFile(const MonsterFilePlace& place, const char* outcome);
// The same, saying nothing: `unread` is why what is there is not read
// ("not a plain file"), where it is not; else null.
MonsterFilePresence LookForMonsterFile(const char*& unread);
// "vmonedit: there is no VENEMY.DAT in DIR; nothing to WHAT" on standard error.
void SayNoMonsterFile(const MonsterFilePlace& place, const char* what);
// The monster file's first 132 records, read under the lock only while they
// are read; false, with its line said, when the lock or the file is not
// there. `what` ends the missing file's line ("nothing to find"); `past_132`
// the warning of records past 132.
bool ReadMonstersToLookAt(const MonsterFilePlace& place, const char* what, const char* past_132,
                          MonsterRecord (&into)[kMonsterSlots]);
// The monster file as it is, for the commands that put it back or tell
// what putting it back would change: however few records it holds.
struct MonsterFileShape {
  bool there;          // a plain file is at its name
  int whole;           // its whole records, at most 132
  long long bytes;     // its length, where it ends before record 133
  bool more;           // it goes on past record 132
  const char* unread;  // kept by ReadMonstersAsTheyAre: why what is at its name is not read; else null
};
// The monster file's whole records, read as they are under the lock the
// caller holds, the file being there (FindMonsterFile): one cut short is
// read to its last whole record, not stopped at; the slots past it are
// left zero.
void ReadMonsterFileAsItIs(MonsterRecord (&into)[kMonsterSlots], bool for_reading_only,
                           MonsterFileShape& shape);
// ReadMonstersToLookAt for --history and --diff: a missing file, or one cut
// short, is read as it is, not refused. False, with its line said, when the
// lock is refused or what is there cannot be read as a file; with
// keep_unread, such a thing is no file there, and shape.unread says why,
// for the caller to say.
bool ReadMonstersAsTheyAre(const MonsterFilePlace& place, const char* what,
                           MonsterRecord (&into)[kMonsterSlots], MonsterFileShape& shape, bool keep_unread);
// The line for a monster file that is missing, cut short or long, on
// standard error: "vmonedit: NAME: 1,000 bytes hold 4 whole records; a
// monster file has 132", or "vmonedit: there is no VENEMY.DAT in DIR",
// each followed by "; THEN" where `then` is not null; "vmonedit: NAME holds
// more than 132 records; PAST_132". Nothing for a whole file.
void SayMonsterFileShape(const MonsterFilePlace& place, const MonsterFileShape& shape, const char* then,
                         const char* past_132);
// The CSV table "slot,field,old,new" of the changed fields, a row each, as
// the dry run writes it, sent to `out` (from StartLooking) and closed. The
// old values of slots past old_count are empty, as for no old file, where
// old_records may be null. Each points at the record of slot 1.
void SendChanges(int out, const bool (&changed)[kMonsterSlots + 1][kFieldCount],
                 const MonsterRecord* old_records, int old_count, const MonsterRecord* new_records);
// Writes the answer to `fd` (from StartLooking), or ends as a failed write of
// the table ends.
void SendAnswer(int fd, const char* bytes, std::size_t n);
