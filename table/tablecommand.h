// vmonedit --export and --import: the monster file of the current directory
// as a CSV table and back, without a terminal. Each returns the exit code;
// a failed file operation ends the program with its runtime error, whose
// line goes to standard error, since standard output may carry the table.
#pragma once

// A relative `file` is taken from `base_dir` (a directory's descriptor, or
// AT_FDCWD): the directory the command was given in, which need not be the
// game's.

// Writes the 132 slots to `file`, or to standard output when it is null or "-".
int RunExport(const char* file, int base_dir);
// Reads a table from `file`, or from standard input when it is "-", checks
// every row, and saves the monster file only when all of them are right.
int RunImport(const char* file, int base_dir);
