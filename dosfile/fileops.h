// The system calls of the file layer, behind one seam. The program links
// fileops.cpp, which makes them (those of more than one system call through
// fileops_real.h, and the one extras_*.cpp of its system that copies ACLs
// and attributes); a test links its own definitions instead, which can fail
// any one of them and otherwise make the same calls. Each returns what its system call returns:
// -1 (or a null pointer) with errno set on failure. Every call the file
// layer makes on a file or a directory is one of these (the failure line on
// standard output too); only the lock holder's lookup in /proc/locks, the
// kernel's own table, is read directly.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

int FsOpen(const char* path, int flags, mode_t mode);
int FsClose(int fd);
ssize_t FsRead(int fd, void* buffer, std::size_t count);
ssize_t FsPread(int fd, void* buffer, std::size_t count, off_t at);
ssize_t FsWrite(int fd, const void* buffer, std::size_t count);
ssize_t FsPwrite(int fd, const void* buffer, std::size_t count, off_t at);
int FsFsync(int fd);
int FsFtruncate(int fd, off_t length);
int FsFstat(int fd, struct stat* st);
int FsStat(const char* path, struct stat* st);
int FsLstat(const char* path, struct stat* st);
// faccessat(AT_FDCWD, path, W_OK, AT_EACCESS): may we write the file?
int FsMayWrite(const char* path);
int FsFchown(int fd, uid_t uid, gid_t gid);
int FsFchmod(int fd, mode_t mode);
// fcntl with an int argument (F_GETFL, F_SETFL).
int FsFcntl(int fd, int command, int argument);
int FsFlock(int fd, int operation);
int FsMkdir(const char* path, mode_t mode);
// realpath(path, resolved): resolved, or nullptr.
char* FsRealPath(const char* path, char* resolved);
DIR* FsOpenDir(const char* path);
// The next entry, or nullptr at the end (errno untouched) or on a failure.
struct dirent* FsReadDir(DIR* dir);
int FsCloseDir(DIR* dir);
// Gives an unnamed (O_TMPFILE) file the name path.
int FsLinkUnnamed(int fd, const char* path);
int FsRename(const char* from, const char* to);
int FsUnlink(const char* path);
// Copies the access control list, or the extended attributes, of one open
// file to another. A file system that keeps none copies nothing and
// succeeds; a system without the calls fails (ENOTSUP) whatever the file.
int FsCopyAccessList(int from, int to);
int FsCopyAttributes(int from, int to);

// What tells one file from another that later gets its device and inode
// numbers: its birth time, or its generation number, where the file
// system keeps one. A field the system does not give stays 0.
struct FsBirth {
  std::int64_t seconds;       // birth time
  std::uint32_t nanoseconds;  //
  std::uint64_t generation;   // the inode's generation number
};
// Fills `birth` for the open file; 0, or -1 with errno when fstat would fail.
int FsBirthOf(int fd, FsBirth* birth);
