// The file layer's system calls as the program makes them.

#include "dosfile/fileops.h"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "dosfile/fileops_real.h"

// Inode numbers and file offsets beyond 32 bits, on 32-bit systems too.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8, "needs a large-file build (_FILE_OFFSET_BITS=64)");

// The mode counts only when the flags create a file, so calls that merely open pass 0; the umask
// still trims it.
int FsOpen(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }
int FsClose(int fd) { return close(fd); }
// Reads and writes may move fewer bytes than asked; the short count goes back as it is, and
// looping is the caller's part.
ssize_t FsRead(int fd, void* buffer, std::size_t count) { return read(fd, buffer, count); }
ssize_t FsPread(int fd, void* buffer, std::size_t count, off_t at) { return pread(fd, buffer, count, at); }
ssize_t FsWrite(int fd, const void* buffer, std::size_t count) { return write(fd, buffer, count); }
ssize_t FsPwrite(int fd, const void* buffer, std::size_t count, off_t at) {
  return pwrite(fd, buffer, count, at);
}
int FsFsync(int fd) { return fsync(fd); }
int FsFtruncate(int fd, off_t length) { return ftruncate(fd, length); }
int FsFstat(int fd, struct stat* st) { return fstat(fd, st); }
int FsStat(const char* path, struct stat* st) { return stat(path, st); }
int FsLstat(const char* path, struct stat* st) { return lstat(path, st); }
// AT_EACCESS asks for the effective user, the one open checks; plain access would ask for the real
// one.
int FsMayWrite(const char* path) { return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS); }
int FsFchown(int fd, uid_t uid, gid_t gid) { return fchown(fd, uid, gid); }
int FsFchmod(int fd, mode_t mode) { return fchmod(fd, mode); }
int FsFcntl(int fd, int command, int argument) { return fcntl(fd, command, argument); }
// The lock belongs to the open file description, so it lasts until the last descriptor of it
// closes.
int FsFlock(int fd, int operation) { return flock(fd, operation); }
int FsMkdir(const char* path, mode_t mode) { return mkdir(path, mode); }
char* FsRealPath(const char* path, char* resolved) { return realpath(path, resolved); }
DIR* FsOpenDir(const char* path) { return opendir(path); }
// Nothing here clears errno: a caller that tells the end from a failure needs it 0 before the
// call.
struct dirent* FsReadDir(DIR* dir) {
  return readdir(dir);
}
int FsCloseDir(DIR* dir) { return closedir(dir); }

// Linking fails with EEXIST on a taken name, unlike FsRename, which replaces the file in one step.
int FsLinkUnnamed(int fd, const char* path) { return RealFsLinkUnnamed(fd, path); }
int FsRename(const char* from, const char* to) { return rename(from, to); }
int FsUnlink(const char* path) { return unlink(path); }

int FsCopyAccessList(int from, int to) { return RealFsCopyAccessList(from, to); }
int FsCopyAttributes(int from, int to) { return RealFsCopyAttributes(from, to); }
// Fields left 0 still count as success; SameFile then rests on device and inode alone.
int FsBirthOf(int fd, FsBirth* birth) { return RealFsBirthOf(fd, birth); }
