// One editor per monster file. Every save writes the whole table, so a
// second editor on the same file would undo the first one's changes; the
// second one is refused before it takes the terminal.
//
// The lock is an flock on the directory that holds the monster file (the
// directory of the file a symbolic link leads to): a save replaces the
// file's inode, which would take a lock on the file with it, and a lock on
// the directory needs no write access there and leaves no name behind. The
// kernel drops it when the process ends, however it ends.
#pragma once

#include <string_view>

// Takes the lock for the file of this name in the current directory and keeps it
// until the process ends; then removes the temporary files a killed save
// left. False when another process holds it: holder_pid is that process,
// or 0 when it cannot be told.
bool TakeEditLock(std::string_view file_name, long& holder_pid);

// Lets the lock go before the process ends, for a command that holds it
// only while it reads or writes the monster file. Nothing when not held.
void ReleaseEditLock();

// The refusal, one line on standard error: the file is being edited, and by
// which process.
void WriteEditLockRefusal(std::string_view file_name, long holder_pid);
