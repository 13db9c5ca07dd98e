// DOS file services on Linux: one open file, errno turned into DOS failure
// numbers by one table, and saves that leave the old file or the new one,
// never a mixture, whatever fails, on every way a save can take.

#include "editor/dosfile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "console/host.h"
#include "editor/fileops.h"
#include "input/keychoice.h"

namespace {

// ===== Module state ========================================================

constexpr int kPathBytes = PATH_MAX;

enum class Use { kNone, kRecords, kProbe, kSave };

// How an open save reaches the disk.
enum class Way {
  kInPlace,  // over the file's own bytes, only where they differ
  kUnnamed,  // into an unnamed temporary file, named just before the rename
  kNamed,    // into a named temporary file, renamed over the file
};

struct DosFileState {
  int fd = -1;                   // the open file (or a save's temporary file), -1 when none
  Use use = Use::kNone;          // what the open file is for
  Way way = Way::kInPlace;       // how the open save reaches the disk
  char path[kPathBytes] = {};    // the name as found on disk, or as given when nothing matched
  char target[kPathBytes] = {};  // the regular file a replacing save puts its bytes in place of
  char temp[kPathBytes] = {};    // a replacing save's named temporary file; "" while unnamed or once gone
  char dir[kPathBytes] = {};     // scratch: a directory to search or to flush
  int written = 0;               // bytes the open save has taken: where its next record goes
  unsigned char old[kDosSaveBytes] = {};  // in place: the file's bytes before the save, the first old_kept
  int old_kept = 0;              // in place: bytes of the old file kept in `old`
  off_t old_length = 0;          // in place: the file's length before the save
  int dirty_begin = 0;           // in place: the span of the file changed so far;
  int dirty_end = 0;             //   begin == end when nothing is
  bool restorable = false;       // in place, before the cut: a failure puts the old bytes back
  unsigned serial = 0;           // temporary names tried, so that every try is a new name
};

DosFileState dosfile;

// ===== Failure numbers =====================================================

struct ErrnoNumber {
  int error;   // Linux errno
  int number;  // DOS failure number
};

constexpr ErrnoNumber kErrnoNumbers[] = {
    {ENOENT, 2},         // file not found
    {ENOTDIR, 3},        // path not found
    {ELOOP, 3},          //
    {ENAMETOOLONG, 3},   //
    {EMFILE, 4},         // too many open files
    {ENFILE, 4},         //
    {EACCES, 5},         // access denied
    {EPERM, 5},          //
    {EISDIR, 5},         //
    {EBUSY, 5},          //
    {EROFS, 150},        // disk is write-protected
    {ENOSPC, 101},       // disk full: the record was not stored whole
    {EDQUOT, 101},       //
    {EFBIG, 101},        //
};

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

// ===== Failure stop ========================================================

// Drops whatever is open, so that the file is as it was: an in-place save's
// old bytes go back, a replacing save's temporary file goes away.
void Abandon() {
  if (dosfile.fd >= 0 && dosfile.use == Use::kSave && dosfile.way == Way::kInPlace) RestoreInPlace();
  if (dosfile.fd >= 0) FsClose(dosfile.fd);
  if (dosfile.temp[0] != '\0') FsUnlink(dosfile.temp);
  dosfile.fd = -1;
  dosfile.temp[0] = '\0';
  dosfile.use = Use::kNone;
  dosfile.way = Way::kInPlace;
  dosfile.restorable = false;
}

[[noreturn]] void Stop(int number, DosPlace place) {
  Abandon();
  StopWithRuntimeError(number, place);
}

[[noreturn]] void StopOnError(int error, DosAccess access, DosPlace place) {
  Stop(DosErrorNumber(error, access), place);
}

// A call cut short by a signal: a Ctrl-Break ends the program here (exit
// code 255, no runtime error), once what the file layer holds is dropped
// as a failure drops it; any other signal lets the call be made again.
bool Interrupted(long result) {
  if (result >= 0 || errno != EINTR) return false;
  if (BreakRequested()) {
    Abandon();
    CheckBreak();
  }
  return true;
}

// ===== Names on disk =======================================================

bool SameName(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (UpperCaseChar(static_cast<unsigned char>(*a)) != UpperCaseChar(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

// Puts the text into dosfile.path; false when it cannot name a file (a NUL inside).
bool TakeName(const ShortString& name) {
  if (std::memchr(name.chars, '\0', name.length) != nullptr) return false;
  std::memcpy(dosfile.path, name.chars, name.length);
  dosfile.path[name.length] = '\0';
  return true;
}

// When dosfile.path names nothing, looks in its directory for an entry whose name
// differs only in letter case and takes that name instead. Such names have
// the same length, so the path's buffer holds it. Among several, the first
// in byte order wins, so the choice does not depend on directory order.
void FindOnDisk() {
  struct stat st;
  int result;
  do result = FsLstat(dosfile.path, &st);
  while (Interrupted(result));
  if (result == 0 || errno != ENOENT) return;
  char* slash = std::strrchr(dosfile.path, '/');
  char* base = slash != nullptr ? slash + 1 : dosfile.path;
  if (*base == '\0') return;
  if (slash == nullptr) {
    std::strcpy(dosfile.dir, ".");
  } else if (slash == dosfile.path) {
    std::strcpy(dosfile.dir, "/");
  } else {
    std::memcpy(dosfile.dir, dosfile.path, slash - dosfile.path);
    dosfile.dir[slash - dosfile.path] = '\0';
  }
  DIR* d = opendir(dosfile.dir);
  if (d == nullptr) return;
  char best[NAME_MAX + 1] = "";
  while (const dirent* e = readdir(d))
    if (SameName(e->d_name, base) && (best[0] == '\0' || std::strcmp(e->d_name, best) < 0))
      std::strcpy(best, e->d_name);
  closedir(d);
  if (best[0] != '\0') std::memcpy(base, best, std::strlen(best));
}

// A link stays a link: what a save replaces is the file it leads to, whose
// name goes to dosfile.target. False for a link that leads nowhere; the target
// is then the link itself, and the open creates the file it leads to.
bool FindTarget() {
  FindOnDisk();
  std::strcpy(dosfile.target, dosfile.path);
  struct stat st;
  int result;
  do result = FsLstat(dosfile.path, &st);
  while (Interrupted(result));
  if (result == 0 && S_ISLNK(st.st_mode) && realpath(dosfile.path, dosfile.target) == nullptr) {
    std::strcpy(dosfile.target, dosfile.path);
    return false;
  }
  return true;
}

// dosfile.dir := the directory part of dosfile.target ("." for a bare name).
void TargetDirectory() {
  const char* slash = std::strrchr(dosfile.target, '/');
  if (slash == nullptr) {
    std::strcpy(dosfile.dir, ".");
  } else {
    std::size_t n = slash == dosfile.target ? 1 : static_cast<std::size_t>(slash - dosfile.target);
    std::memcpy(dosfile.dir, dosfile.target, n);
    dosfile.dir[n] = '\0';
  }
}

const char* TargetBase() {
  const char* slash = std::strrchr(dosfile.target, '/');
  return slash != nullptr ? slash + 1 : dosfile.target;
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
  if (!SameName(name, base)) return false;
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
  (void)std::snprintf(dosfile.temp + dir_length, sizeof dosfile.temp - dir_length, ".%s.%s", TargetBase(), suffix);
  return true;
}

constexpr int kNameTries = 100;  // names taken by others before we give up

// ===== Opening =============================================================

// Files are opened without blocking, so that a FIFO of the file's name
// cannot hang the open, and then made to block as a file does.
bool MakeBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int OpenPath(const char* path, int flags, DosPlace place) {
  int fd;
  do fd = FsOpen(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  while (Interrupted(fd));
  if (fd < 0) StopOnError(errno, DosAccess::kOther, place);
  dosfile.fd = fd;
  if (!MakeBlocking(fd)) StopOnError(errno, DosAccess::kOther, place);
  return fd;
}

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
  do fd = FsOpen(dosfile.dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  while (Interrupted(fd));
  if (fd >= 0) {
    dosfile.way = Way::kUnnamed;
    return fd;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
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

void FinishReplacement(DosPlace place) {
  int result;
  do result = FsFsync(dosfile.fd);
  while (Interrupted(result));
  if (result != 0) StopOnError(errno, DosAccess::kWriting, place);
  if (dosfile.way == Way::kUnnamed) NameTemporary(place);
  result = FsClose(dosfile.fd);
  dosfile.fd = -1;
  if (result != 0 && errno == EINTR) Interrupted(result);  // Linux has closed it all the same
  else if (result != 0) StopOnError(errno, DosAccess::kWriting, place);
  do result = FsRename(dosfile.temp, dosfile.target);
  while (Interrupted(result));
  if (result != 0) StopOnError(errno, DosAccess::kOther, place);
  dosfile.temp[0] = '\0';
  FlushTargetDirectory(place);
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
    do n = FsPread(fd, dosfile.old + dosfile.old_kept, static_cast<std::size_t>(want - dosfile.old_kept),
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
  result = FsClose(dosfile.fd);
  dosfile.fd = -1;
  if (result != 0 && errno == EINTR) Interrupted(result);  // Linux has closed it all the same
  else if (result != 0) StopOnError(errno, DosAccess::kWriting, place);
}

}  // namespace

// ===== File operations =====================================================

void DosReset(const ShortString& name, DosPlace place) {
  Abandon();
  if (!TakeName(name)) Stop(2, place);
  FindOnDisk();
  OpenPath(dosfile.path, O_RDWR, place);
  dosfile.use = Use::kRecords;
}

bool DosProbe(const ShortString& name) {
  Abandon();
  if (!TakeName(name)) return false;
  FindOnDisk();
  int fd;
  do fd = FsOpen(dosfile.path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  while (Interrupted(fd));
  if (fd < 0) return false;
  struct stat st;
  int result;
  do result = FsFstat(fd, &st);
  while (Interrupted(result));
  if (result != 0 || !S_ISREG(st.st_mode) || !MakeBlocking(fd)) {
    FsClose(fd);
    return false;
  }
  dosfile.fd = fd;
  dosfile.use = Use::kProbe;
  return true;
}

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

void DosRead(unsigned char (&record)[kDosRecordSize], DosPlace place) {
  if (dosfile.fd < 0) Stop(162, place);
  int got = 0;
  while (got < kDosRecordSize) {
    ssize_t n;
    do n = FsRead(dosfile.fd, record + got, kDosRecordSize - got);
    while (Interrupted(n));
    if (n < 0) StopOnError(errno, DosAccess::kReading, place);
    if (n == 0) Stop(kDosShortRead, place);
    got += static_cast<int>(n);
  }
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

bool DosEof(DosPlace place) {
  if (dosfile.fd < 0) Stop(162, place);
  struct stat st;
  int result;
  do result = FsFstat(dosfile.fd, &st);
  while (Interrupted(result));
  if (result != 0) StopOnError(errno, DosAccess::kReading, place);
  off_t position;
  do position = FsSeek(dosfile.fd, 0, SEEK_CUR);
  while (Interrupted(position));
  if (position < 0) StopOnError(errno, DosAccess::kReading, place);
  return position >= st.st_size;
}

void DosClose(DosPlace place) {
  if (dosfile.fd < 0) Stop(162, place);
  if (dosfile.use == Use::kSave && dosfile.way != Way::kInPlace) {
    FinishReplacement(place);
  } else if (dosfile.use == Use::kSave) {
    FinishInPlace(place);
  } else {
    int result = FsClose(dosfile.fd);
    dosfile.fd = -1;
    // Linux has closed the file even when a signal cut the close short.
    if (result != 0 && errno == EINTR) {
      Interrupted(result);
      result = 0;
    }
    if (result != 0) StopOnError(errno, DosAccess::kOther, place);
  }
  dosfile.use = Use::kNone;
  dosfile.way = Way::kInPlace;
}

// ===== Around the saves ====================================================

bool DosSaveDirectory(const ShortString& name, char (&dir)[PATH_MAX]) {
  Abandon();
  if (!TakeName(name)) return false;
  FindTarget();
  TargetDirectory();
  std::strcpy(dir, dosfile.dir);
  return true;
}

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

// ===== Failures ============================================================

int DosErrorNumber(int error, DosAccess access) {
  for (const ErrnoNumber& e : kErrnoNumbers)
    if (e.error == error) return e.number;
  if (access == DosAccess::kWriting) return 160;
  if (access == DosAccess::kReading) return 161;
  return 162;
}

int FormatRuntimeError(char (&out)[40], int number, DosPlace place) {
  return std::snprintf(out, sizeof out, "Runtime error %03d at %04X:%04X.\r\n", number, place.segment,
                       place.offset);
}

void StopWithRuntimeError(int number, DosPlace place) {
  // The last frame goes out first, so the line starts where the cursor stands.
  HostGiveBack();
  char line[40];
  int n = FormatRuntimeError(line, number, place);
  // With no reader left, the line is lost but the exit code must still be
  // the failure number: SIGPIPE is ignored for this one write, whatever
  // handler the rest of the run has for it.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &before);
  (void)std::fflush(stdout);
  for (int put = 0; put < n;) {
    ssize_t k = write(STDOUT_FILENO, line + put, static_cast<std::size_t>(n - put));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    put += static_cast<int>(k);
  }
  sigaction(SIGPIPE, &before, nullptr);
  EndProgram(number);
}

// ===== Read-only view ======================================================

bool DosFileIsOpen() { return dosfile.fd >= 0; }
bool DosSaveReplaces() { return dosfile.use == Use::kSave && dosfile.way != Way::kInPlace; }
bool DosSaveUnnamed() { return dosfile.use == Use::kSave && dosfile.way == Way::kUnnamed; }
