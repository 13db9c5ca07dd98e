// The file layer's system calls made again when a signal cuts them short:
// Sys<name> for each call Fs<name> of the seam (fileops_calls.h says how
// each is made again), and the loops that read or write a whole buffer.
// Any code may use them; the file layer uses nothing else.
//
// A call cut short while a Ctrl-Break is waiting is not made again: it
// fails with EINTR, and whoever made it lets go of what it holds and stops
// as for any failure (StopForError then ends the program with code 255).
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "dosfile/fileops.h"

#define FS_CALL(result, name, trace, parameters, arguments, posix, retry, test) result Sys##name parameters;
#include "dosfile/fileops_calls.h"
#undef FS_CALL

// Writes all `count` bytes, at the file's offset or at `at`. False with
// errno set when a write fails; a write that stores nothing sets ENOSPC,
// since the disk is full as far as the caller can tell.
bool WriteAll(int fd, const void* bytes, std::size_t count);
bool WriteAllAt(int fd, const void* bytes, std::size_t count, off_t at);
// Reads up to `most` bytes from the file's start, stopping early at its end:
// the count, or -1 with errno when a read fails.
int ReadAllAt(int fd, void* into, int most);

// Flushes the directory that holds path, so that a name made or removed
// there survives a crash. A file system that cannot flush directories says
// EINVAL, and a directory we may write and enter but not read cannot be
// opened to flush (EACCES): nothing more can be done there, and it counts
// as done. False with errno on another failure.
bool FlushDirectoryOf(const char* path);

// Files are opened without blocking, so that a FIFO of the file's name
// cannot hang the open, and then made to block as a file does. False with
// errno when either fcntl fails.
bool MakeBlocking(int fd);
