// vmonedit --find and --diff: questions a sysop asks of the monster file of
// the current directory, answered on standard output without a terminal.
// Each returns the exit code; like --export, they only read the file.
#pragma once

#include "table/tablecommand.h"

// The CSV table "slot,field,old,new" of what taking the other file in would
// change here, as the dry run of an import writes it: request.file is a
// monster file or a game directory that holds one (from request.base_dir),
// or the number of a run in the file's history (its copy from before it).
// The monster file here may be cut short or missing: the monsters it lacks
// are new. The count of changes goes to standard error.
int RunDiff(const TableRequest& request);

// The slot and the name as shown, one monster a line, of every monster
// whose name holds `text`, letter case aside: the names equal to it first,
// then the rest in slot order. 1, with a line on standard error, when none
// does.
int RunFind(const char* text, const char* game_dir);
