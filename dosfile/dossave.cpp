// The saves: an unnamed (or named) temporary file renamed over the old
// file, or the file rewritten in place where that cannot keep it the same
// file; either way the old bytes or the new ones, never a mixture.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config.h"
#include "dosfile/dosfile.h"
#include "dosfile/dosstate.h"
#include "dosfile/fileops.h"

using namespace dosstate;

namespace {

// ===== Putting old bytes back ==============================================

// Writes all of the bytes at `at`, going on after signals; false on a failure.
bool WriteAllAt(int fd, const unsigned char* bytes, int count, off_t at) {
  while (count > 0) {
    ssize_t n = FsPwrite(fd, bytes, static_cast<std::size_t>(count), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<int>(n);
    at += n;
  }
  return true;
}

// ===== Temporary names =====================================================

// A save's temporary file is named ".<name>.XXXXXX" beside the file, the Xs
// letters and digits. Start-up sweeps away what killed saves left by it.
constexpr int kSuffixLength = 6;
constexpr char kSuffixChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool IsTemporaryOf(const char* entry, const char* base) {
  std::size_t n = std::strlen(base);
  if (entry[0] != '.' || std::strlen(entry) != n + 2 + kSuffixLength || entry[n + 1] != '.') return false;
  char name[NAME_MAX + 1];
  std::memcpy(name, entry + 1, n);
  name[n] = '\0';
  if (!DosSameName(name, base)) return false;
  for (const char* c = entry + n + 2; *c != '\0'; ++c)
    if (std::strchr(kSuffixChars, *c) == nullptr) return false;
  return true;
}

// dosfile.temp := a fresh temporary name beside dosfile.target; false when it would not fit.
bool NextTemporaryName() {
  std::size_t dir_length = static_cast<std::size_t>(TargetBase() - dosfile.target);
  if (dir_length + std::strlen(TargetBase()) + 2 + kSuffixLength >= sizeof dosfile.temp) return false;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long seed = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 16) ^
                       (++dosfile.serial * 2654435761UL);
  char suffix[kSuffixLength + 1];
  for (int i = 0; i < kSuffixLength; ++i, seed /= sizeof kSuffixChars - 1)
    suffix[i] = kSuffixChars[seed % (sizeof kSuffixChars - 1)];
  suffix[kSuffixLength] = '\0';
  std::memcpy(dosfile.temp, dosfile.target, dir_length);
  (void)std::snprintf(dosfile.temp + dir_length, sizeof dosfile.temp - dir_length, ".%s.%s", TargetBase(),
                      suffix);
  return true;
}

constexpr int kNameTries = 100;  // names taken by others before we give up

// ===== Atomic save =========================================================

mode_t CreationMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// A temporary file in dosfile.dir: an unnamed one where the file system has them,
// else one of our naming. -1 with errno when neither can be made.
int CreateTemporary() {
  int fd;
#if HAVE_O_TMPFILE
  do fd = FsOpen(dosfile.dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  while (Interrupted(fd));
  if (fd >= 0) {
    dosfile.way = Way::kUnnamed;
    return fd;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
#endif
  for (int tries = 0; tries < kNameTries; ++tries) {
    if (!NextTemporaryName()) {
      errno = ENAMETOOLONG;
      return -1;
    }
    do fd = FsOpen(dosfile.temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    while (Interrupted(fd));
    if (fd >= 0) {
      dosfile.way = Way::kNamed;
      return fd;
    }
    int error = errno;
    dosfile.temp[0] = '\0';
    if (error != EEXIST) {
      errno = error;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

// What the old file carries besides its mode and owner (its ACL and
// extended attributes) goes to the temporary file. False when any of it
// cannot: the new file would then grant what the old one did not.
bool CopyExtras() {
  int from;
  do from = FsOpen(dosfile.target, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  while (Interrupted(from));
  if (from < 0) return false;
  int acl, attributes = -1;
  do acl = FsCopyAccessList(from, dosfile.fd);
  while (Interrupted(acl));
  if (acl == 0) {
    do attributes = FsCopyAttributes(from, dosfile.fd);
    while (Interrupted(attributes));
  }
  bool copied = acl == 0 && attributes == 0;
  FsClose(from);
  return copied;
}

// Starts a temporary file beside dosfile.target with the old file's mode, owner,
// ACL and attributes (`old`, or none for a new file). False when that cannot
// be done here (no writing in the directory, the owner or the extras cannot
// be kept): the caller then rewrites in place. Other failures stop the program.
bool StartReplacement(const struct stat* old, DosPlace place) {
  TargetDirectory();
  int fd = CreateTemporary();
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) return false;
    StopOnError(errno, DosAccess::kOther, place);
  }
  dosfile.fd = fd;
  dosfile.use = Use::kSave;
  struct stat now;
  int result;
  do result = FsFstat(fd, &now);
  while (Interrupted(result));
  if (result != 0) StopOnError(errno, DosAccess::kOther, place);
  if (old != nullptr && (now.st_uid != old->st_uid || now.st_gid != old->st_gid)) {
    do result = FsFchown(fd, old->st_uid, old->st_gid);
    while (Interrupted(result));
    if (result != 0) {
      Abandon();
      return false;
    }
  }
  if (old != nullptr && !CopyExtras()) {
    Abandon();
    return false;
  }
  // Last: a change of owner clears the set-id bits, and the ACL's mask is
  // the group's bits of the mode.
  mode_t mode = old != nullptr ? (old->st_mode & 07777) : CreationMode();
  do result = FsFchmod(fd, mode);
  while (Interrupted(result));
  if (result != 0) StopOnError(errno, DosAccess::kOther, place);
  dosfile.written = 0;
  return true;
}

// Flushes the directory that holds dosfile.target, so that the rename survives a
// crash. A file system that cannot flush directories says EINVAL: nothing
// more can be done there.
void FlushTargetDirectory(DosPlace place) {
  TargetDirectory();
  int fd;
  do fd = FsOpen(dosfile.dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  while (Interrupted(fd));
  if (fd < 0) StopOnError(errno, DosAccess::kWriting, place);
  int result;
  do result = FsFsync(fd);
  while (Interrupted(result));
  int error = errno;
  FsClose(fd);
  if (result != 0 && error != EINVAL) StopOnError(error, DosAccess::kWriting, place);
}

// An unnamed temporary file gets its name only now, so that a kill before
// this point leaves nothing in the directory.
void NameTemporary(DosPlace place) {
  for (int tries = 0;; ++tries) {
    if (!NextTemporaryName()) StopOnError(ENAMETOOLONG, DosAccess::kOther, place);
    int result;
    do result = FsLinkUnnamed(dosfile.fd, dosfile.temp);
    while (Interrupted(result));
    if (result == 0) return;
    int error = errno;
    dosfile.temp[0] = '\0';
    if (error != EEXIST || tries + 1 == kNameTries) StopOnError(error, DosAccess::kOther, place);
  }
}

// ===== In-place save =======================================================

// Opens the file itself and keeps its first bytes, the ones a save of
// kDosSaveRecords can overwrite. Nothing on disk changes yet.
void StartInPlace(DosPlace place) {
  int fd = OpenPath(dosfile.path, O_RDWR | O_CREAT, place);
  dosfile.use = Use::kSave;
  dosfile.way = Way::kInPlace;
  struct stat st;
  int result;
  do result = FsFstat(fd, &st);
  while (Interrupted(result));
  if (result != 0) StopOnError(errno, DosAccess::kReading, place);
  dosfile.old_length = st.st_size;
  dosfile.old_kept = 0;
  int want = st.st_size < kDosSaveBytes ? static_cast<int>(st.st_size) : kDosSaveBytes;
  while (dosfile.old_kept < want) {
    ssize_t n;
    do
      n = FsPread(fd, dosfile.old + dosfile.old_kept, static_cast<std::size_t>(want - dosfile.old_kept),
                  dosfile.old_kept);
    while (Interrupted(n));
    if (n < 0) StopOnError(errno, DosAccess::kReading, place);
    if (n == 0) break;  // shorter than it was a moment ago: what is there is what there is
    dosfile.old_kept += static_cast<int>(n);
  }
  dosfile.old_length = dosfile.old_kept < want ? dosfile.old_kept : st.st_size;
  dosfile.written = 0;
  dosfile.dirty_begin = dosfile.dirty_end = 0;
  dosfile.restorable = true;
}

// The byte that goes to `at` is there already.
bool AlreadyThere(unsigned char byte, int at) { return at < dosfile.old_kept && dosfile.old[at] == byte; }

// Writes the record's bytes at `at` where they differ from the old ones: the
// span from its first changed byte to its last, in one write, so that a
// kill tears at most the one record that is being changed.
void WriteChangedBytes(const unsigned char (&record)[kDosRecordSize], int at, DosPlace place) {
  int first = 0;
  while (first < kDosRecordSize && AlreadyThere(record[first], at + first)) ++first;
  if (first == kDosRecordSize) return;
  int end = kDosRecordSize;
  while (AlreadyThere(record[end - 1], at + end - 1)) --end;
  // The span is marked before the write: a write cut short has changed
  // some of it all the same.
  if (dosfile.dirty_begin == dosfile.dirty_end) dosfile.dirty_begin = at + first;
  dosfile.dirty_end = at + end;
  const unsigned char* bytes = record + first;
  int count = end - first;
  off_t offset = at + first;
  while (count > 0) {
    ssize_t n;
    do n = FsPwrite(dosfile.fd, bytes, static_cast<std::size_t>(count), offset);
    while (Interrupted(n));
    if (n < 0) StopOnError(errno, DosAccess::kWriting, place);
    if (n == 0) Stop(kDosShortWrite, place);
    bytes += n;
    count -= static_cast<int>(n);
    offset += n;
  }
}

}  // namespace

// ===== Finishing and undoing ===============================================

namespace dosstate {

// An in-place save that is given up: the bytes it changed get their old
// values back, and a file it made longer its old length. Whatever fails
// here cannot be reported any better than the failure that led here.
void RestoreInPlace() {
  if (!dosfile.restorable || dosfile.dirty_begin == dosfile.dirty_end) return;
  int end = dosfile.dirty_end < dosfile.old_kept ? dosfile.dirty_end : dosfile.old_kept;
  if (dosfile.dirty_begin < end)
    WriteAllAt(dosfile.fd, dosfile.old + dosfile.dirty_begin, end - dosfile.dirty_begin, dosfile.dirty_begin);
  if (dosfile.dirty_end > dosfile.old_length) {
    while (FsFtruncate(dosfile.fd, dosfile.old_length) != 0 && errno == EINTR) {
    }
  }
  while (FsFsync(dosfile.fd) != 0 && errno == EINTR) {
  }
}

// The temporary file's bytes reach the disk before it takes the file's
// name; after the rename the directory is flushed so that the rename does.
void FinishReplacement(DosPlace place) {
  int result;
  do result = FsFsync(dosfile.fd);
  while (Interrupted(result));
  if (result != 0) StopOnError(errno, DosAccess::kWriting, place);
  if (dosfile.way == Way::kUnnamed) NameTemporary(place);
  CloseOpenFile(DosAccess::kWriting, place);
  do result = FsRename(dosfile.temp, dosfile.target);
  while (Interrupted(result));
  if (result != 0) StopOnError(errno, DosAccess::kOther, place);
  dosfile.temp[0] = '\0';
  FlushTargetDirectory(place);
}

// Flushes the changed bytes, and only then cuts what lies past the new end.
// Until the cut, a failure puts the old bytes back; after it the file holds
// the new bytes whole, and a failure of the last flush only says so.
void FinishInPlace(DosPlace place) {
  bool changed = dosfile.dirty_begin != dosfile.dirty_end;
  bool cut = dosfile.old_length > dosfile.written;
  int result;
  if (changed) {
    do result = FsFsync(dosfile.fd);
    while (Interrupted(result));
    if (result != 0) StopOnError(errno, DosAccess::kWriting, place);
  }
  if (cut) {
    do result = FsFtruncate(dosfile.fd, dosfile.written);
    while (Interrupted(result));
    if (result != 0) StopOnError(errno, DosAccess::kWriting, place);
    dosfile.restorable = false;
    do result = FsFsync(dosfile.fd);
    while (Interrupted(result));
    if (result != 0) StopOnError(errno, DosAccess::kWriting, place);
  }
  dosfile.restorable = false;
  CloseOpenFile(DosAccess::kWriting, place);
}

}  // namespace dosstate

// ===== File operations =====================================================

void DosRewrite(const ShortString& name, DosPlace place) {
  Abandon();
  if (!TakeName(name)) Stop(2, place);
  if (FindTarget()) {
    struct stat st;
    int result;
    do result = FsStat(dosfile.target, &st);
    while (Interrupted(result));
    if (result == 0) {
      // A second hard link would keep the old bytes under its name. A file
      // we may not write, a directory or a device is left for the open to
      // refuse, as DOS did: a rename would get round the refusal.
      int may_write = -1;
      if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
        do may_write = FsMayWrite(dosfile.target);
        while (Interrupted(may_write));
      }
      if (may_write == 0 && StartReplacement(&st, place)) return;
    } else if (errno == ENOENT) {
      if (StartReplacement(nullptr, place)) return;
    }
  }
  StartInPlace(place);
}

void DosWrite(const unsigned char (&record)[kDosRecordSize], DosPlace place) {
  if (dosfile.fd < 0) Stop(162, place);
  bool saving = dosfile.use == Use::kSave;
  if (saving && dosfile.written + kDosRecordSize > kDosSaveBytes) Stop(kDosShortWrite, place);
  if (saving && dosfile.way == Way::kInPlace) {
    WriteChangedBytes(record, dosfile.written, place);
  } else {
    int put = 0;
    while (put < kDosRecordSize) {
      ssize_t n;
      do n = FsWrite(dosfile.fd, record + put, kDosRecordSize - put);
      while (Interrupted(n));
      if (n < 0) StopOnError(errno, DosAccess::kWriting, place);
      if (n == 0) Stop(kDosShortWrite, place);
      put += static_cast<int>(n);
    }
  }
  dosfile.written += kDosRecordSize;
}

// ===== Around the saves ====================================================

void DosRemoveStrayTemporaries(const ShortString& name) {
  Abandon();
  if (!TakeName(name)) return;
  FindTarget();
  TargetDirectory();
  DIR* d = opendir(dosfile.dir);
  if (d == nullptr) return;
  int dir_fd = dirfd(d);
  while (const dirent* e = readdir(d)) {
    struct stat st;
    if (IsTemporaryOf(e->d_name, TargetBase()) && fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode))
      unlinkat(dir_fd, e->d_name, 0);
  }
  closedir(d);
}
