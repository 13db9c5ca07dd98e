// The file layer's system calls made again when a signal cuts them short:
// one retrying call per call of the seam (fileops.h), and the two loops
// that write a whole buffer. Any code may use them; the file layer uses
// nothing else.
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

int SysOpen(const char* path, int flags, mode_t mode);
// Linux has closed the file even when a signal cut the close short: the
// close is never made again, and only a waiting break makes it fail.
int SysClose(int fd);
ssize_t SysRead(int fd, void* buffer, std::size_t count);
ssize_t SysPread(int fd, void* buffer, std::size_t count, off_t at);
ssize_t SysWrite(int fd, const void* buffer, std::size_t count);
ssize_t SysPwrite(int fd, const void* buffer, std::size_t count, off_t at);
int SysFsync(int fd);
int SysFtruncate(int fd, off_t length);
int SysFstat(int fd, struct stat* st);
int SysStat(const char* path, struct stat* st);
int SysLstat(const char* path, struct stat* st);
int SysMayWrite(const char* path);
int SysFchown(int fd, uid_t uid, gid_t gid);
int SysFchmod(int fd, mode_t mode);
int SysFcntl(int fd, int command, int argument);
int SysFlock(int fd, int operation);
int SysMkdir(const char* path, mode_t mode);
char* SysRealPath(const char* path, char* resolved);
DIR* SysOpenDir(const char* path);
struct dirent* SysReadDir(DIR* dir);
int SysCloseDir(DIR* dir);
int SysLinkUnnamed(int fd, const char* path);
int SysRename(const char* from, const char* to);
int SysUnlink(const char* path);
int SysCopyAccessList(int from, int to);
int SysCopyAttributes(int from, int to);
int SysBirthOf(int fd, FsBirth* birth);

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
