// The history of the monster file: before the first change of each run that
// changes it (an editor's save, an import, a restore), the file as it was
// is kept in the user's state directory (trust.h), under
// history/HASH/, HASH naming the file's absolute name: one copy per run,
// however many saves the run makes, as NUMBER.run, numbered from 1 on,
// the time of the copy its time. The last runs are kept, at least 50 and
// every one of the last 30 days; VMONEDIT_HISTORY=RUNS:DAYS sets other
// limits.
//
// States: off (the default, for the tests of the file layer), on and not
// yet kept (a run that has changed nothing), kept (the copy is made, or was
// given up: no second try in the run).
#pragma once

#include <climits>

#include "console/shortstring.h"

constexpr int kDefaultHistoryRuns = 50;
constexpr int kDefaultHistoryDays = 30;
// The runs a listing holds; older ones beyond it are not listed.
constexpr int kMaxHistoryRuns = 10000;
// A file larger than this is no monster file the editor could have saved,
// and is not kept.
constexpr int kMaxHistoryBytes = 1 << 20;

struct HistoryRun {
  long number;     // from 1, one more for each run
  long long time;  // when the copy was made, in seconds since 1970 (UTC)
};

struct HistoryList {
  HistoryRun runs[kMaxHistoryRuns];  // oldest first
  int count;                         // runs in use
};

// The program's runs keep their history; the file layer alone keeps none.
void DosKeepHistory();
// Called by DosRewrite before a save: the first time in the run, copies the
// file of that name as it is now. A history that cannot be kept leaves the
// save to go on, and says why on standard error where that is no screen.
void KeepHistoryBeforeFirstChange(const ShortString& name);
constexpr int kHistoryWhyBytes = 4400;
// The runs kept for the monster file of that name, oldest first, that
// count (dosfile/trust.h); none where no place for them was ever made
// (nothing makes one). False, with why saying why, when the place there is
// may not be trusted.
bool ListHistory(const ShortString& name, HistoryList& list, char (&why)[kHistoryWhyBytes]);
// The file as it was before run `number`, at most `most` bytes: the count,
// or -1 with errno (ENOENT: no such run is kept; EPERM: a file there, or
// the place of the runs, that does not count: ListHistory says why).
int ReadHistory(const ShortString& name, long number, unsigned char* into, int most);
