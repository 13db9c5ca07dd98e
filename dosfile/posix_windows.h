// What the file services, and the rooms above them, take from POSIX and
// MinGW's C library does not have: the build puts it before every file of
// those rooms on Windows (cmake/windows.cmake), so that the shared files
// carry no system's conditions. The names stand for the same things as on
// POSIX; what makes them is fileops_windows.cpp, over the Win32 calls.
//
// Owners: Windows knows a file's owner by a security identifier, not a
// number. The file services compare owners only with the user's own and
// root's; here uid 0 stands for "the user who runs the program, or the
// system's administrators" and kForeignUid for anyone else, and getuid()
// is 0 (fileops_windows.cpp fills st_uid so).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>

// The C library's struct stat keeps st_uid and st_gid as short.
using uid_t = short;
using gid_t = short;
constexpr uid_t kForeignUid = 1;  // a file's owner who is not the user

// Open flags beyond the C library's own (whose bits end at 0x8000).
constexpr int O_NONBLOCK = 0x10000;   // nothing blocks on a file here: ignored
constexpr int O_NOFOLLOW = 0x20000;   // the last component may not be a link (reparse point)
constexpr int O_DIRECTORY = 0x40000;  // a directory, held open for its name's sake
constexpr int O_CLOEXEC = _O_NOINHERIT;
constexpr int O_NOCTTY = 0;  // no file becomes a controlling terminal here
constexpr int O_SEARCH = O_DIRECTORY;

constexpr int NAME_MAX = 255;
constexpr int EDQUOT = ENOSPC;  // Windows tells a quota by ERROR_DISK_FULL too

// flock(2)'s operations, made with LockFileEx.
constexpr int LOCK_SH = 1;
constexpr int LOCK_EX = 2;
constexpr int LOCK_NB = 4;
constexpr int LOCK_UN = 8;

// The whole-file locks' types (fcntl(2)'s F_SETLKW), made with LockFileEx.
constexpr int F_RDLCK = 0;
constexpr int F_WRLCK = 1;
constexpr int F_UNLCK = 2;

// fcntl(2) with an int argument: the status flags (nothing blocks here), and
// a copy of the descriptor.
constexpr int F_GETFL = 3;
constexpr int F_SETFL = 4;
constexpr int F_DUPFD_CLOEXEC = 1030;  // a copy of the descriptor

constexpr int AT_FDCWD = -100;
constexpr int AT_EACCESS = 0x200;
constexpr int AT_SYMLINK_NOFOLLOW = 0x100;
constexpr int AT_REMOVEDIR = 0x200;

constexpr int W_OK_ = 2;

// A reparse point (a symbolic link or a junction) stands for a link.
#define S_IFLNK 0xA000
#define S_ISLNK(m) (((m)&S_IFMT) == S_IFLNK)

// No writer to a closed pipe is killed on Windows: the write fails.
constexpr int SIGPIPE = 13;
struct sigaction {
  void (*sa_handler)(int);  // what the signal does
  int sa_flags;             // none here
  unsigned long sa_mask;    // none here
};
inline int sigemptyset(unsigned long* set) {
  *set = 0;
  return 0;
}
inline int sigaction(int, const struct sigaction*, struct sigaction* old) {
  if (old != nullptr) *old = {SIG_DFL, 0, 0};
  return 0;
}

inline struct tm* localtime_r(const time_t* t, struct tm* out) {
  return localtime_s(out, t) == 0 ? out : nullptr;
}

inline uid_t getuid() { return 0; }
inline uid_t geteuid() { return 0; }
inline gid_t getgid() { return 0; }

// The calls fileops_windows.cpp makes, under their POSIX names for the
// code that calls them directly (the program's start, the table's).
int WinOpen(const char* path, int flags, int mode);

// path under a directory held open (WinOpen with O_DIRECTORY) or the
// working directory (AT_FDCWD), as one name into out; false with errno
// when there is none or it would not fit.
bool WinPathUnder(int dir, const char* path, char (&out)[PATH_MAX]);

// The *at calls the rooms make outside the seam, relative to such a directory.
int openat(int dir, const char* path, int flags, int mode = 0);
int fstatat(int dir, const char* path, struct stat* st, int flags);
int unlinkat(int dir, const char* path, int flags);
int renameat(int from_dir, const char* from, int to_dir, const char* to);
DIR* fdopendir(int fd);
ssize_t readlinkat(int dir, const char* path, char* buffer, std::size_t size);
int fchmod(int fd, mode_t mode);
int fcntl(int fd, int command, int argument);
