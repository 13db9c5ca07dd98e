// The file layer's system calls, each named once. Every list of them is
// made from this table: the seam's declarations (fileops.h) and the
// program's bodies (fileops.cpp), the retrying calls (doscall.h and
// doscall.cpp), and the tests' copy that fails or kills at any one
// (tests/support/injected_fileops.cpp). A file includes it with FS_CALL
// defined to what it makes of one row, and undefines FS_CALL after; so it
// has no include guard.
//
// FS_CALL(result, name, trace, parameters, arguments, posix, retry, test):
//   result      what it returns: -1 (or a null pointer) with errno on failure
//   name        Fs<name> is the seam's call, Sys<name> the one that retries
//   trace       the name the tests fail and kill it by (at most 11 letters)
//   parameters  the parameters, named, in parentheses
//   arguments   their names, in parentheses
//   posix       what makes it on a POSIX system, given the arguments: a
//               system call, or the RealFs body (fileops_real.h) of one that
//               is more than one system call
//   retry       how Sys<name> makes it (doscall.cpp): Retry, again after a
//               signal that is not a break; CloseOnce, never again, since
//               Linux has closed the file even when a signal cut the close
//               short, and only a waiting break makes it fail; RetryToEnd,
//               as Retry with errno cleared first, so that only a failure
//               sets it and the end leaves it 0
//   test        Plain: the tests' copy fails it by its trace name, and else
//               makes the posix body; Own: that copy writes its own

FS_CALL(int, Open, "open", (const char* path, int flags, mode_t mode), (path, flags, mode), open, Retry, Plain)
FS_CALL(int, Close, "close", (int fd), (fd), close, CloseOnce, Own)
FS_CALL(ssize_t, Read, "read", (int fd, void* buffer, std::size_t count), (fd, buffer, count), read, Retry,
        Plain)
FS_CALL(ssize_t, Pread, "pread", (int fd, void* buffer, std::size_t count, off_t at), (fd, buffer, count, at),
        pread, Retry, Plain)
FS_CALL(ssize_t, Write, "write", (int fd, const void* buffer, std::size_t count), (fd, buffer, count), write,
        Retry, Plain)
FS_CALL(ssize_t, Pwrite, "pwrite", (int fd, const void* buffer, std::size_t count, off_t at),
        (fd, buffer, count, at), pwrite, Retry, Plain)
FS_CALL(int, Fsync, "fsync", (int fd), (fd), fsync, Retry, Plain)
FS_CALL(int, Ftruncate, "ftruncate", (int fd, off_t length), (fd, length), ftruncate, Retry, Plain)
FS_CALL(int, Fstat, "fstat", (int fd, struct stat* st), (fd, st), fstat, Retry, Plain)
FS_CALL(int, Stat, "stat", (const char* path, struct stat* st), (path, st), stat, Retry, Plain)
FS_CALL(int, Lstat, "lstat", (const char* path, struct stat* st), (path, st), lstat, Retry, Plain)
// May we write the file? faccessat(AT_FDCWD, path, W_OK, AT_EACCESS).
FS_CALL(int, MayWrite, "faccessat", (const char* path), (path), RealFsMayWrite, Retry, Plain)
FS_CALL(int, Fchown, "fchown", (int fd, uid_t uid, gid_t gid), (fd, uid, gid), fchown, Retry, Plain)
FS_CALL(int, Fchmod, "fchmod", (int fd, mode_t mode), (fd, mode), fchmod, Retry, Plain)
// fcntl with an int argument (F_GETFL, F_SETFL).
FS_CALL(int, Fcntl, "fcntl", (int fd, int command, int argument), (fd, command, argument), fcntl, Retry, Plain)
// Waits until the pipe or FIFO open at fd has bytes to read, or a writer
// that came has gone: 0, or -1 with errno. A FIFO opened without waiting
// for a writer reads as ended until one comes; this waits for it.
FS_CALL(int, WaitToRead, "poll", (int fd), (fd), RealFsWaitToRead, Retry, Plain)
FS_CALL(int, Flock, "flock", (int fd, int operation), (fd, operation), flock, Retry, Plain)
// A lock of the whole open file, F_RDLCK, F_WRLCK or F_UNLCK, waited for:
// one of the open file (F_OFD_SETLKW) where the system has them, else of
// the process (F_SETLKW).
FS_CALL(int, LockRange, "setlk", (int fd, int type), (fd, type), RealFsLockRange, Retry, Plain)
FS_CALL(int, Mkdir, "mkdir", (const char* path, mode_t mode), (path, mode), mkdir, Retry, Plain)
// The working directory: the game's, entered at the start.
FS_CALL(int, Chdir, "chdir", (const char* path), (path), chdir, Retry, Plain)
// The same from a directory held open, for names past any length of path.
FS_CALL(int, OpenAt, "openat", (int dir, const char* name, int flags, mode_t mode), (dir, name, flags, mode),
        openat, Retry, Own)
FS_CALL(int, FstatAt, "fstatat", (int dir, const char* name, struct stat* st, int flags),
        (dir, name, st, flags), fstatat, Retry, Plain)
FS_CALL(int, MkdirAt, "mkdirat", (int dir, const char* name, mode_t mode), (dir, name, mode), mkdirat, Retry,
        Plain)
FS_CALL(int, UnlinkAt, "unlinkat", (int dir, const char* name, int flags), (dir, name, flags), unlinkat, Retry,
        Plain)
FS_CALL(int, RenameAt, "renameat", (int from_dir, const char* from, int to_dir, const char* to),
        (from_dir, from, to_dir, to), renameat, Retry, Plain)
// A listing of the directory open at fd, which it takes over.
FS_CALL(DIR*, FdOpenDir, "fdopendir", (int fd), (fd), fdopendir, Retry, Plain)
// The home directory of the user running (the password database's entry
// for the effective user id) into home[0, size); -1 with errno, ENOENT
// when there is no entry.
FS_CALL(int, HomeOfUser, "getpwuid", (char* home, std::size_t size), (home, size), RealFsHomeOfUser, Retry, Own)
// realpath(path, resolved): resolved, or a null pointer.
FS_CALL(char*, RealPath, "realpath", (const char* path, char* resolved), (path, resolved), realpath, Retry,
        Plain)
// The text of the symbolic link at path, not ended by a zero: its length.
FS_CALL(ssize_t, ReadLink, "readlink", (const char* path, char* into, std::size_t size), (path, into, size),
        readlink, Retry, Plain)
FS_CALL(DIR*, OpenDir, "opendir", (const char* path), (path), opendir, Retry, Plain)
// The next entry, or a null pointer at the end (errno untouched) or on a
// failure.
FS_CALL(struct dirent*, ReadDir, "readdir", (DIR * dir), (dir), readdir, RetryToEnd, Plain)
FS_CALL(int, CloseDir, "closedir", (DIR * dir), (dir), closedir, CloseOnce, Own)
// Gives an unnamed (O_TMPFILE) file the name path, from the directory dir.
FS_CALL(int, LinkUnnamed, "linkat", (int fd, int dir, const char* path), (fd, dir, path), RealFsLinkUnnamed,
        Retry, Own)
FS_CALL(int, Rename, "rename", (const char* from, const char* to), (from, to), rename, Retry, Plain)
FS_CALL(int, Unlink, "unlink", (const char* path), (path), unlink, Retry, Plain)
// Copy the access control list, or the extended attributes, of one open
// file to another. A file system that keeps none copies nothing and
// succeeds; a system without the calls fails (ENOTSUP) whatever the file.
FS_CALL(int, CopyAccessList, "acl", (int from, int to), (from, to), RealFsCopyAccessList, Retry, Own)
FS_CALL(int, CopyAttributes, "xattr", (int from, int to), (from, to), RealFsCopyAttributes, Retry, Plain)
// Fills `birth` (fileops.h) for the open file; 0, or -1 with errno when
// fstat would fail.
FS_CALL(int, BirthOf, "birth", (int fd, FsBirth* birth), (fd, birth), RealFsBirthOf, Retry, Plain)
