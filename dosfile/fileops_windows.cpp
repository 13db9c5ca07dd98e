// The file layer's system calls as the program makes them on Windows, in
// place of fileops.cpp, fileops_real.cpp and extras_*.cpp: each row of
// fileops_calls.h made of Win32 calls, on wide-character paths (the
// program's names are UTF-8), the descriptors the C library's own over
// the handles. A failure's GetLastError becomes the errno whose DOS
// failure number (dosfail.cpp) is the one DOS gave for it: 2 for a missing
// file, 3 for a missing path, 5 for access denied, ...
//
// What differs from POSIX, and why it does no harm here:
// - a rename replaces its target in one step and goes to the disk before it
//   returns (MoveFileExW with MOVEFILE_REPLACE_EXISTING and
//   MOVEFILE_WRITE_THROUGH); fsync is FlushFileBuffers;
// - flock is LockFileEx on one byte far past any file's end: Windows's
//   locks are mandatory, and one on the data would fail the game's reads;
// - a file's identity is its volume and its 64-bit file index: st_ino has
//   16 bits here, so the index goes into FsBirth's generation, which the
//   journal compares too, and st_ino holds its low bits;
// - owners are 0 (the user, or the administrators and the system, who may
//   write anything anyway) or kForeignUid (posix_windows.h), and a file or
//   directory whose access list lets anyone else write it, delete in it or
//   change its rights has the group and other write bits;
// - no ACL is copied (CopyAccessList fails with ENOTSUP), so a save
//   rewrites an existing file in place, with its journal, and the file keeps
//   its own security.

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <userenv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "dosfile/fileops.h"

namespace {

// ===== Errors ==============================================================

struct ErrorErrno {
  DWORD error;  // GetLastError's
  int errno_value;
};

constexpr ErrorErrno kErrorErrnos[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},              // 2: file not found
    {ERROR_PATH_NOT_FOUND, ENOTDIR},             // 3: path not found
    {ERROR_INVALID_NAME, ENOTDIR},               //
    {ERROR_BAD_PATHNAME, ENOTDIR},               //
    {ERROR_DIRECTORY, ENOTDIR},                  //
    {ERROR_INVALID_DRIVE, ENOTDIR},              //
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},  //
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},         // 4: too many open files
    {ERROR_ACCESS_DENIED, EACCES},               // 5: access denied
    {ERROR_SHARING_VIOLATION, EBUSY},            //
    {ERROR_LOCK_VIOLATION, EWOULDBLOCK},         // another editor holds the lock
    {ERROR_WRITE_PROTECT, EROFS},                // 150: write-protected
    {ERROR_HANDLE_DISK_FULL, ENOSPC},            // 101: disk full
    {ERROR_DISK_FULL, ENOSPC},                   //
    {ERROR_FILE_EXISTS, EEXIST},                 //
    {ERROR_ALREADY_EXISTS, EEXIST},              //
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},            //
    {ERROR_INVALID_HANDLE, EBADF},               //
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},           //
    {ERROR_NOT_SUPPORTED, ENOTSUP},              //
    {ERROR_INVALID_FUNCTION, ENOTSUP},           //
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP},        //
};

// -1 with errno from GetLastError.
int Fail() {
  const DWORD error = GetLastError();
  errno = EIO;
  for (const ErrorErrno& e : kErrorErrnos) {
    if (e.error == error) errno = e.errno_value;
  }
  return -1;
}

int FailWith(int error) {
  errno = error;
  return -1;
}

// ===== Names ===============================================================

// A UTF-8 name as Windows takes it; false (errno set) when it is none.
constexpr int kWideCapacity = 32768;  // the longest name Windows takes, with \\?\ before it
struct WideName {
  wchar_t text[kWideCapacity];
};

bool Widen(const char* path, WideName& out) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, out.text, kWideCapacity);
  if (n <= 0) {
    errno = GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : ENOENT;
    return false;
  }
  return true;
}

// A wide name back as UTF-8 into out (capacity bytes); false when it does not fit.
bool Narrow(const wchar_t* name, char* out, int capacity) {
  return WideCharToMultiByte(CP_UTF8, 0, name, -1, out, capacity, nullptr, nullptr) > 0;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// ===== Descriptors =========================================================

// CreateFileW as open(2) makes a file: the access, what happens when it
// exists or not, every share (a POSIX file may be renamed or removed while
// open), no inheritance.
HANDLE OpenHandle(const char* path, int flags, int mode) {
  WideName name;
  if (!Widen(path, name)) return INVALID_HANDLE_VALUE;
  DWORD access = GENERIC_READ;
  if ((flags & O_ACCMODE) == O_WRONLY) access = GENERIC_WRITE;
  if ((flags & O_ACCMODE) == O_RDWR) access = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) {
    disposition = CREATE_NEW;
  } else if ((flags & O_CREAT) != 0) {
    disposition = (flags & O_TRUNC) != 0 ? CREATE_ALWAYS : OPEN_ALWAYS;
  } else if ((flags & O_TRUNC) != 0) {
    disposition = TRUNCATE_EXISTING;
  }
  DWORD attributes =
      (mode & 0200) == 0 && (flags & O_CREAT) != 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  // A directory opens only with backup semantics, and only to be held.
  attributes |= FILE_FLAG_BACKUP_SEMANTICS;
  if ((flags & O_NOFOLLOW) != 0) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  if ((flags & O_DIRECTORY) != 0) access = GENERIC_READ;
  HANDLE h = CreateFileW(name.text, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Fail();
    return h;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    Fail();
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  const bool is_dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool is_link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  int refused = 0;
  if ((flags & O_NOFOLLOW) != 0 && is_link) refused = ELOOP;
  if ((flags & O_DIRECTORY) != 0 && !is_dir) refused = ENOTDIR;
  if ((flags & O_DIRECTORY) == 0 && is_dir) refused = EISDIR;
  if (refused != 0) {
    CloseHandle(h);
    errno = refused;
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

int DescriptorOf(HANDLE h, int flags) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), (flags & O_ACCMODE) | O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return FailWith(EMFILE);
  }
  return fd;
}

// The file pointer, for the positioned reads and writes, which leave it
// where it was as pread and pwrite do.
bool Position(HANDLE h, LARGE_INTEGER& at) {
  LARGE_INTEGER zero{};
  return SetFilePointerEx(h, zero, &at, FILE_CURRENT) != FALSE;
}

ssize_t ReadAt(int fd, void* buffer, std::size_t count, const std::int64_t* at) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return FailWith(EBADF);
  DWORD n = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
  DWORD got = 0;
  if (at == nullptr) {
    if (!ReadFile(h, buffer, n, &got, nullptr)) return Fail();
    return got;
  }
  LARGE_INTEGER before{};
  if (!Position(h, before)) return Fail();
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(*at);
  ov.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(*at) >> 32);
  const BOOL ok = ReadFile(h, buffer, n, &got, &ov);
  const DWORD error = GetLastError();
  (void)SetFilePointerEx(h, before, nullptr, FILE_BEGIN);
  if (!ok && error != ERROR_HANDLE_EOF) {
    SetLastError(error);
    return Fail();
  }
  return got;
}

ssize_t WriteAt(int fd, const void* buffer, std::size_t count, const std::int64_t* at) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return FailWith(EBADF);
  DWORD n = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
  DWORD put = 0;
  if (at == nullptr) {
    if (!WriteFile(h, buffer, n, &put, nullptr)) return Fail();
    return put;
  }
  LARGE_INTEGER before{};
  if (!Position(h, before)) return Fail();
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(*at);
  ov.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(*at) >> 32);
  const BOOL ok = WriteFile(h, buffer, n, &put, &ov);
  const DWORD error = GetLastError();
  (void)SetFilePointerEx(h, before, nullptr, FILE_BEGIN);
  if (!ok) {
    SetLastError(error);
    return Fail();
  }
  return put;
}

// ===== Status ==============================================================

// The 100-nanosecond ticks since 1601 as seconds since 1970.
std::int64_t UnixSeconds(const FILETIME& t) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000) - 11644473600LL;
}

// Whether a security identifier is the user's who runs the program, or the
// administrators' or the system's, who may write anything anyway.
bool IsUserOrSystem(PSID sid, PSID user) {
  return (user != nullptr && EqualSid(sid, user)) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
         IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinCreatorOwnerSid);
}

// What a file's security says in POSIX's terms: its owner is the user (or
// the system) or another, and whether anyone else may change it, as group
// and other write bits. A descriptor that cannot be read counts as
// another's, which anyone may write: nothing of it is trusted.
struct Security {
  bool owned = false;        // the owner is the user, the administrators or the system
  bool others_write = true;  // an entry grants someone else a write, a delete or a change of rights
};

constexpr DWORD kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                GENERIC_ALL;

Security SecurityOf(HANDLE h) {
  Security result;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                      nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return result;
  alignas(TOKEN_USER) unsigned char buffer[256];
  PSID user = nullptr;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
      user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    CloseHandle(token);
  }
  result.owned = owner != nullptr && IsUserOrSystem(owner, user);
  // No list at all lets everyone do everything.
  result.others_write = dacl == nullptr;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) {
      result.others_write = true;
      break;
    }
    const auto* header = static_cast<ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if ((allowed->Mask & kChangeRights) != 0 && !IsUserOrSystem(sid, user) &&
        !(owner != nullptr && EqualSid(sid, owner)))
      result.others_write = true;
  }
  LocalFree(descriptor);
  return result;
}

int StatHandle(HANDLE h, struct stat* st) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return Fail();
  *st = {};
  const bool is_dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  st->st_mode =
      static_cast<unsigned short>((is_dir ? S_IFDIR | 0755 : S_IFREG | 0644) & ~(read_only ? 0222 : 0));
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    st->st_mode = static_cast<unsigned short>(S_IFLNK | 0777);
  st->st_dev = info.dwVolumeSerialNumber;
  st->st_ino = static_cast<ino_t>(info.nFileIndexLow);
  st->st_nlink = static_cast<short>(info.nNumberOfLinks);
  st->st_size = static_cast<off_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  st->st_mtime = UnixSeconds(info.ftLastWriteTime);
  st->st_atime = UnixSeconds(info.ftLastAccessTime);
  st->st_ctime = UnixSeconds(info.ftLastWriteTime);
  const Security security = SecurityOf(h);
  st->st_uid = static_cast<short>(security.owned ? 0 : kForeignUid);
  if (security.others_write && !read_only) st->st_mode = static_cast<unsigned short>(st->st_mode | 0022);
  return 0;
}

int StatPath(const char* path, struct stat* st, bool follow) {
  HANDLE h = OpenHandle(path, O_RDONLY | (follow ? 0 : O_NOFOLLOW), 0);
  if (h == INVALID_HANDLE_VALUE && errno == EISDIR) h = OpenHandle(path, O_RDONLY | O_DIRECTORY, 0);
  if (h == INVALID_HANDLE_VALUE && errno == ELOOP) h = OpenHandle(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
  if (h == INVALID_HANDLE_VALUE) return -1;
  const int r = StatHandle(h, st);
  CloseHandle(h);
  return r;
}

// ===== Directories =========================================================

// A directory's listing, behind the DIR pointer the seam hands out: only
// ReadDir and CloseDir below look inside it.
struct WinDir {
  HANDLE find = INVALID_HANDLE_VALUE;  // FindFirstFileW's
  int fd = -1;                         // the directory's descriptor, when fdopendir took it over
  WIN32_FIND_DATAW data{};             // the entry found and not yet handed out, while first
  bool first = true;                   // data holds an entry not yet handed out
  struct dirent entry {};              // the entry handed out last
};

bool Absolute(const char* path) {
  return path[0] == '/' || path[0] == '\\' || (path[0] != '\0' && path[1] == ':');
}

// The name of the directory open at fd, as Windows takes it back.
bool NameOfDirectory(int fd, char (&out)[PATH_MAX]) {
  wchar_t wide[PATH_MAX];
  const DWORD n = GetFinalPathNameByHandleW(HandleOf(fd), wide, PATH_MAX, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= PATH_MAX || !Narrow(wide, out, PATH_MAX)) {
    errno = n == 0 ? EBADF : ENAMETOOLONG;
    return false;
  }
  // It comes as \\?\C:\..., under which Windows would take no "." or
  // "/" for what they are: without the prefix it does.
  if (std::strncmp(out, "\\\\?\\", 4) == 0 && out[4] != '\0' && out[5] == ':')
    std::memmove(out, out + 4, std::strlen(out + 4) + 1);
  return true;
}

}  // namespace

bool WinPathUnder(int dir, const char* path, char (&out)[PATH_MAX]) {
  // A drive's letter alone, as a walk from / meets it in /C:/Users/...
  // (HomeOfUser), is that drive's root.
  if (path[0] != '\0' && path[1] == ':' && path[2] == '\0') {
    (void)std::snprintf(out, sizeof out, "%c:\\", path[0]);
    return true;
  }
  if (dir == AT_FDCWD || Absolute(path)) {
    if (std::snprintf(out, sizeof out, "%s", path) < static_cast<int>(sizeof out)) return true;
    errno = ENAMETOOLONG;
    return false;
  }
  char name[PATH_MAX];
  if (!NameOfDirectory(dir, name)) return false;
  if (std::snprintf(out, sizeof out, "%s\\%s", name, path) < static_cast<int>(sizeof out)) return true;
  errno = ENAMETOOLONG;
  return false;
}

// ===== The seam's calls ====================================================

int WinOpen(const char* path, int flags, int mode) {
  HANDLE h = OpenHandle(path, flags, mode);
  return h == INVALID_HANDLE_VALUE ? -1 : DescriptorOf(h, flags);
}

namespace {

int WinFsOpen(const char* path, int flags, mode_t mode) { return WinOpen(path, flags, static_cast<int>(mode)); }
int WinFsClose(int fd) { return _close(fd); }
ssize_t WinFsRead(int fd, void* buffer, std::size_t count) { return ReadAt(fd, buffer, count, nullptr); }
ssize_t WinFsPread(int fd, void* buffer, std::size_t count, off_t at) {
  const std::int64_t where = at;
  return ReadAt(fd, buffer, count, &where);
}
ssize_t WinFsWrite(int fd, const void* buffer, std::size_t count) {
  return WriteAt(fd, buffer, count, nullptr);
}
ssize_t WinFsPwrite(int fd, const void* buffer, std::size_t count, off_t at) {
  const std::int64_t where = at;
  return WriteAt(fd, buffer, count, &where);
}
// A directory, or a file open only to read, has nothing of this handle's
// to flush, and Windows refuses to flush it (access denied): the rename
// that names a saved file goes to the disk itself (MOVEFILE_WRITE_THROUGH).
int WinFsFsync(int fd) {
  HANDLE h = HandleOf(fd);
  if (FlushFileBuffers(h)) return 0;
  return GetLastError() == ERROR_ACCESS_DENIED ? 0 : Fail();
}
int WinFsFtruncate(int fd, off_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  return SetFileInformationByHandle(HandleOf(fd), FileEndOfFileInfo, &end, sizeof end) ? 0 : Fail();
}
int WinFsFstat(int fd, struct stat* st) { return StatHandle(HandleOf(fd), st); }
int WinFsStat(const char* path, struct stat* st) { return StatPath(path, st, true); }
int WinFsLstat(const char* path, struct stat* st) { return StatPath(path, st, false); }
// A directory may be written when it is not read-only; a file when it
// opens for writing.
int WinFsMayWrite(const char* path) {
  WideName name;
  if (!Widen(path, name)) return -1;
  const DWORD attributes = GetFileAttributesW(name.text);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Fail();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return (attributes & FILE_ATTRIBUTE_READONLY) == 0 ? 0 : FailWith(EACCES);
  HANDLE h = OpenHandle(path, O_WRONLY, 0);
  if (h == INVALID_HANDLE_VALUE) return -1;
  CloseHandle(h);
  return 0;
}
// The owner cannot be given away; the user's own is kept as it is.
int WinFsFchown(int, uid_t uid, gid_t) {
  return uid == 0 || uid == static_cast<uid_t>(-1) ? 0 : FailWith(EPERM);
}
// Only the write bits mean anything: the read-only attribute.
int WinFsFchmod(int fd, mode_t mode) {
  FILE_BASIC_INFO basic{};
  HANDLE h = HandleOf(fd);
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return Fail();
  if ((mode & 0200) != 0) {
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  } else {
    basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  }
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) ? 0 : Fail();
}
// Nothing blocks on a file here: the status flags are always as asked. A
// copy of the descriptor is of the same open file, under the same locks.
int WinFsFcntl(int fd, int command, int) {
  if (HandleOf(fd) == INVALID_HANDLE_VALUE) return FailWith(EBADF);
  if (command == F_DUPFD_CLOEXEC) {
    const int copy = _dup(fd);
    return copy >= 0 ? copy : FailWith(EMFILE);
  }
  return command == F_GETFL || command == F_SETFL ? 0 : FailWith(EINVAL);
}
// No FIFO is opened here without waiting for its writer: a read waits.
int WinFsWaitToRead(int fd) { return HandleOf(fd) == INVALID_HANDLE_VALUE ? FailWith(EBADF) : 0; }
// The edit lock and the readers' lock each take one byte of their own
// among the last a file could have: no program reads or writes them, so
// the locks, which Windows makes mandatory, keep out only each other.
constexpr DWORD kEditLockByte = 0xFFFFFFFE;
constexpr DWORD kRangeLockByte = 0xFFFFFFFD;
constexpr DWORD kLockBytesHigh = 0x7FFFFFFF;

int WinFsFlock(int fd, int operation) {
  HANDLE h = HandleOf(fd);
  OVERLAPPED ov{};
  ov.Offset = kEditLockByte;
  ov.OffsetHigh = kLockBytesHigh;
  if ((operation & LOCK_UN) != 0) return UnlockFileEx(h, 0, 1, 0, &ov) ? 0 : Fail();
  DWORD how = (operation & LOCK_EX) != 0 ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if ((operation & LOCK_NB) != 0) how |= LOCKFILE_FAIL_IMMEDIATELY;
  return LockFileEx(h, how, 0, 1, 0, &ov) ? 0 : Fail();
}
// Readers beside an editor share it, a rewrite in place holds it alone,
// each waiting for the other. A lock of one type is let go before the
// other is taken, where POSIX changes it in one step.
int WinFsLockRange(int fd, int type) {
  HANDLE h = HandleOf(fd);
  OVERLAPPED ov{};
  ov.Offset = kRangeLockByte;
  ov.OffsetHigh = kLockBytesHigh;
  (void)UnlockFileEx(h, 0, 1, 0, &ov);
  if (type == F_UNLCK) return 0;
  ov = OVERLAPPED{};
  ov.Offset = kRangeLockByte;
  ov.OffsetHigh = kLockBytesHigh;
  return LockFileEx(h, type == F_WRLCK ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &ov) ? 0 : Fail();
}
int WinFsMkdir(const char* path, mode_t) {
  WideName name;
  if (!Widen(path, name)) return -1;
  return CreateDirectoryW(name.text, nullptr) ? 0 : Fail();
}
int WinFsUnlink(const char* path);
int WinFsOpenAt(int dir, const char* name, int flags, mode_t mode) {
  char path[PATH_MAX];
  return WinPathUnder(dir, name, path) ? WinOpen(path, flags, static_cast<int>(mode)) : -1;
}
int WinFsFstatAt(int dir, const char* name, struct stat* st, int flags) {
  char path[PATH_MAX];
  if (!WinPathUnder(dir, name, path)) return -1;
  return StatPath(path, st, (flags & AT_SYMLINK_NOFOLLOW) == 0);
}
int WinFsMkdirAt(int dir, const char* name, mode_t mode) {
  char path[PATH_MAX];
  return WinPathUnder(dir, name, path) ? WinFsMkdir(path, mode) : -1;
}
int WinFsUnlinkAt(int dir, const char* name, int flags) {
  char path[PATH_MAX];
  if (!WinPathUnder(dir, name, path)) return -1;
  if ((flags & AT_REMOVEDIR) == 0) return WinFsUnlink(path);
  WideName wide;
  if (!Widen(path, wide)) return -1;
  return RemoveDirectoryW(wide.text) ? 0 : Fail();
}
int WinFsRename(const char* from, const char* to);
int WinFsRenameAt(int from_dir, const char* from, int to_dir, const char* to) {
  char a[PATH_MAX];
  char b[PATH_MAX];
  return WinPathUnder(from_dir, from, a) && WinPathUnder(to_dir, to, b) ? WinFsRename(a, b) : -1;
}
// The user's profile directory stands for the password database's home,
// named as the file services take an absolute name: from /, with / between
// its parts, the drive's letter the first (/C:/Users/name).
int WinFsHomeOfUser(char* home, std::size_t size) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return Fail();
  wchar_t wide[PATH_MAX];
  DWORD n = PATH_MAX;
  const BOOL ok = GetUserProfileDirectoryW(token, wide, &n);
  const DWORD error = GetLastError();
  CloseHandle(token);
  if (!ok) {
    SetLastError(error);
    return Fail();
  }
  if (size < 2 || !Narrow(wide, home + 1, static_cast<int>(size) - 1)) return FailWith(ENAMETOOLONG);
  home[0] = '/';
  for (char* p = home; *p != '\0'; ++p) {
    if (*p == '\\') *p = '/';
  }
  return 0;
}
int WinFsChdir(const char* path) {
  WideName name;
  if (!Widen(path, name)) return -1;
  return SetCurrentDirectoryW(name.text) ? 0 : Fail();
}
char* WinFsRealPath(const char* path, char* resolved) {
  WideName name;
  static WideName full;
  if (!Widen(path, name)) return nullptr;
  const DWORD n = GetFullPathNameW(name.text, kWideCapacity, full.text, nullptr);
  if (n == 0 || n >= kWideCapacity) {
    Fail();
    return nullptr;
  }
  if (GetFileAttributesW(full.text) == INVALID_FILE_ATTRIBUTES) {
    Fail();
    return nullptr;
  }
  if (!Narrow(full.text, resolved, PATH_MAX)) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  return resolved;
}
// The names the file layer meets are taken as they are: a reparse point is
// followed by the system's own opens, so nothing here reads one as a link.
ssize_t WinFsReadLink(const char*, char*, std::size_t) { return FailWith(EINVAL); }
DIR* WinFsOpenDir(const char* path) {
  WideName name;
  if (!Widen(path, name)) return nullptr;
  const std::size_t n = std::wcslen(name.text);
  if (n + 3 >= static_cast<std::size_t>(kWideCapacity)) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  std::wcscpy(name.text + n, n > 0 && (name.text[n - 1] == L'\\' || name.text[n - 1] == L'/') ? L"*" : L"\\*");
  auto* dir = new WinDir;
  dir->find = FindFirstFileW(name.text, &dir->data);
  if (dir->find == INVALID_HANDLE_VALUE) {
    delete dir;
    Fail();
    return nullptr;
  }
  return reinterpret_cast<DIR*>(dir);
}
struct dirent* WinFsReadDir(DIR* handle) {
  auto* dir = reinterpret_cast<WinDir*>(handle);
  for (;;) {
    if (!dir->first && !FindNextFileW(dir->find, &dir->data)) {
      if (GetLastError() != ERROR_NO_MORE_FILES) Fail();
      return nullptr;
    }
    dir->first = false;
    // A name that does not fit a dirent is no name the file layer looks for.
    if (Narrow(dir->data.cFileName, dir->entry.d_name, sizeof dir->entry.d_name)) {
      dir->entry.d_namlen = static_cast<unsigned short>(std::strlen(dir->entry.d_name));
      return &dir->entry;
    }
  }
}
DIR* WinFsFdOpenDir(int fd) {
  char name[PATH_MAX];
  if (!NameOfDirectory(fd, name)) return nullptr;
  DIR* listing = WinFsOpenDir(name);
  if (listing != nullptr) reinterpret_cast<WinDir*>(listing)->fd = fd;
  return listing;
}
int WinFsCloseDir(DIR* handle) {
  auto* dir = reinterpret_cast<WinDir*>(handle);
  const BOOL ok = FindClose(dir->find);
  if (dir->fd >= 0) (void)_close(dir->fd);
  delete dir;
  return ok ? 0 : Fail();
}
// No file is made without a name here.
int WinFsLinkUnnamed(int, int, const char*) { return FailWith(ENOSYS); }
int WinFsRename(const char* from, const char* to) {
  WideName a;
  static WideName b;
  if (!Widen(from, a) || !Widen(to, b)) return -1;
  return MoveFileExW(a.text, b.text, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : Fail();
}
// A read-only file is removed as POSIX removes it, where its directory allows.
int WinFsUnlink(const char* path) {
  WideName name;
  if (!Widen(path, name)) return -1;
  if (DeleteFileW(name.text)) return 0;
  const DWORD attributes = GetFileAttributesW(name.text);
  if (GetLastError() == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      SetFileAttributesW(name.text, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    if (DeleteFileW(name.text)) return 0;
    (void)SetFileAttributesW(name.text, attributes);
    SetLastError(ERROR_ACCESS_DENIED);
  }
  return Fail();
}
int WinFsCopyAccessList(int, int) { return FailWith(ENOTSUP); }
int WinFsCopyAttributes(int, int) { return FailWith(ENOTSUP); }
int WinFsBirthOf(int fd, FsBirth* birth) {
  *birth = FsBirth{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(HandleOf(fd), &info)) return Fail();
  const std::uint64_t ticks = (static_cast<std::uint64_t>(info.ftCreationTime.dwHighDateTime) << 32) |
                              info.ftCreationTime.dwLowDateTime;
  birth->seconds = static_cast<std::int64_t>(ticks / 10000000) - 11644473600LL;
  birth->nanoseconds = static_cast<std::uint32_t>(ticks % 10000000) * 100;
  birth->generation = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return 0;
}

}  // namespace

#define FS_CALL(result, name, trace, parameters, arguments, posix, retry, test) \
  result Fs##name parameters { return WinFs##name arguments; }  // NOLINT(bugprone-macro-parentheses)
#include "dosfile/fileops_calls.h"
#undef FS_CALL
