// vmonedit --history and --restore: the runs that changed the monster file
// of the current directory, as the file services keep them
// (dosfile/history.h), and one of them put back. Each returns the exit code.
#pragma once

// One line per run kept, oldest first: its number, its time, and what it
// changed (from the file as it was before it to the file as it was before
// the next run, or as it is now, which may be cut short or missing).
int RunHistory(const char* game_dir);
// Puts the file back as it was before run `number` (as typed), under the
// edit lock and with the editor's save, over a file cut short too, or in
// place of a missing one; the restore is a run of its own, kept like any
// other, so that it can be undone where what it replaced was whole.
int RunRestore(const char* number, const char* game_dir);
// Why a run could not be read (errno from ReadHistory, not ENOENT): what
// ListHistory finds wrong with the place of the runs, after `head`, as
// --history says it; else the system's reason.
struct MonsterFilePlace;
void SayHistoryUnread(const char* head, const MonsterFilePlace& place, int error);
// The run number that `text` names (digits alone, from 1), or 0.
long HistoryRunNumber(const char* text);
