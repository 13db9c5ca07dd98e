// One editor per monster file. Every save writes the whole table, so a
// second editor on the same file would undo the first one's changes; the
// second one is refused before it takes the terminal.
//
// The lock is an flock on the monster file itself, whatever name reaches
// it: a hard link in another directory, a symbolic link, a bind mount or a
// renamed directory all lead to the one inode. A save that replaces the
// file locks the new file before it takes the name (dosfile.h), so the
// lock moves with the file. A file another program renames over it is not
// locked, and this process's table is not its: every read and save of the
// file by name then stops instead (DosCheckLockedFile, dosname.h). Where
// there is no file yet, the directory that will hold it is locked instead.
// The kernel drops the lock when the process ends, however it ends, and it
// leaves no name behind.
#pragma once

#include <string_view>

// Takes the lock for the file of this name in the current directory and
// keeps it until the process ends or ReleaseEditLock; then removes the
// temporary files a killed save left, and rolls back or removes the
// journal a killed in-place save left (a recovery that fails stops the
// program with its runtime error). False when another process holds the
// lock: holder_pid is that process, or 0 when it cannot be told; or when a
// link on the way to the file is not followed (dosname.h, trust.h's
// MayFollowLink): holder_pid is then kLinkNotFollowed, and nothing was
// opened through it.
bool TakeEditLock(std::string_view file_name, long& holder_pid);
constexpr long kLinkNotFollowed = -1;

// The readers' lock, for a command that only reads the file: it never opens
// the file for writing, and leaves what killed saves left as it is; where a
// journal would roll the file back, the file is read as the rollback will
// leave it (DosPreviewJournals). Where the system has locks of an open file
// (HAVE_OFD_LOCKS) it is a shared lock that an editor does not keep out: it
// waits while a save rewrites the file in place (which holds the exclusive
// one), and the file is then read through the locked descriptor, so that
// what is read is whole. Elsewhere it is the edit lock, and false beside an
// editor, as TakeEditLock. A link not followed refuses it as it refuses
// TakeEditLock.
bool TakeReadLock(std::string_view file_name, long& holder_pid);

// Lets the lock go before the process ends, for a command that holds it
// only while it reads or writes the monster file. Nothing when not held.
void ReleaseEditLock();

// The refusal, one line on standard error: the file is being edited, and by
// which process; or the link not followed.
void WriteEditLockRefusal(std::string_view file_name, long holder_pid);
