// The system calls of the file layer, behind one seam. The program links
// fileops.cpp, which makes them, and the one extras_*.cpp of its system
// that copies ACLs and attributes; a test links its own definitions instead
// and can fail any one of them. Each returns what its system call returns:
// -1 with errno set on failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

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
// Gives an unnamed (O_TMPFILE) file the name path.
int FsLinkUnnamed(int fd, const char* path);
int FsRename(const char* from, const char* to);
int FsUnlink(const char* path);
// Copies the access control list, or the extended attributes, of one open
// file to another. A file system that keeps none copies nothing and
// succeeds; a system without the calls fails (ENOTSUP) whatever the file.
int FsCopyAccessList(int from, int to);
int FsCopyAttributes(int from, int to);
