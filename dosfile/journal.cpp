// The rollback journal: its format, its writing and its removal, and the
// recovery that a start holding the edit lock runs.
//
// Layout, integers least significant byte first:
//   the header (kHeaderBytes): magic, device, inode, birth seconds and
//     nanoseconds, generation, old length, new length, bytes of the old file
//     kept, ranges, and the checksums (CRC-32) of the old bytes, the new
//     bytes and the unchanged bytes;
//   the ranges, begin and end of each (8 bytes each);
//   the file's absolute name, by which a stale journal in the state
//     directory is known once the file has another inode;
//   the checksum of the header, the ranges and the name;
//   the old bytes of each range (the part the old file had), in order;
//   the new bytes of each range, in order.

#include "dosfile/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "dosfile/doscall.h"
#include "dosfile/dosname.h"

namespace {

constexpr char kMagic[8] = {'V', 'M', 'E', 'J', 'R', 'N', 'L', '1'};
constexpr int kHeaderBytes = 96;
constexpr int kRangeBytes = 8;
constexpr int kMostBytes = kHeaderBytes + kDosSaveRecords * kRangeBytes + PATH_MAX + 4 + 2 * kDosSaveBytes;
constexpr char kJournalSuffix[] = ".journal";

// ===== Module state ========================================================

// Scratch space: a journal being written or read, and the file it is for.
struct JournalState {
  unsigned char bytes[kMostBytes + 1];  // the journal's bytes (one more, to see one too long)
  unsigned char file[kDosSaveBytes];    // recovery: the file's first bytes
};

JournalState journal;

// ===== Checksums ===========================================================

// CRC-32 (the polynomial of zip and PNG), eight bytes a step: a save checks
// every byte it leaves alone, some 31,000 of them, so the step counts.
struct CrcTables {
  std::uint32_t entry[8][256];
};

constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    t.entry[0][i] = c;
  }
  for (int n = 1; n < 8; ++n)
    for (int i = 0; i < 256; ++i)
      t.entry[n][i] = (t.entry[n - 1][i] >> 8) ^ t.entry[0][t.entry[n - 1][i] & 0xFF];
  return t;
}

constexpr CrcTables kCrc = MakeCrcTables();

// CRC-32 of more bytes, going on from `crc` (0 to start).
std::uint32_t Crc(std::uint32_t crc, const unsigned char* bytes, std::size_t count) {
  crc = ~crc;
  for (; count >= 8; bytes += 8, count -= 8) {
    std::uint32_t low =
        crc ^ (static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
               static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
    crc = kCrc.entry[7][low & 0xFF] ^ kCrc.entry[6][(low >> 8) & 0xFF] ^ kCrc.entry[5][(low >> 16) & 0xFF] ^
          kCrc.entry[4][low >> 24] ^ kCrc.entry[3][bytes[4]] ^ kCrc.entry[2][bytes[5]] ^
          kCrc.entry[1][bytes[6]] ^ kCrc.entry[0][bytes[7]];
  }
  for (; count > 0; ++bytes, --count) crc = kCrc.entry[0][(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// ===== Little-endian fields ================================================

void Put(unsigned char* at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t Get(const unsigned char* at, int size) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  return value;
}

// Where each header field stands.
enum Field : int {
  kAtMagic = 0,
  kAtDevice = 8,
  kAtInode = 16,
  kAtBirthSeconds = 24,
  kAtBirthNanoseconds = 32,
  kAtGeneration = 36,
  kAtOldLength = 44,
  kAtNewLength = 52,
  kAtOldKept = 56,
  kAtRanges = 60,
  kAtCrcOld = 64,
  kAtCrcNew = 68,
  kAtCrcUnchanged = 72,
  kAtNameLength = 76,
  kAtEnd = 80,
};
static_assert(kAtEnd <= kHeaderBytes);

// The header's view of a journal, once read.
struct Header {
  std::uint64_t device, inode;
  std::int64_t birth_seconds;
  std::uint32_t birth_nanoseconds;
  std::uint64_t generation;
  off_t old_length;
  int new_length, old_kept, range_count;
  std::uint32_t crc_old, crc_new, crc_unchanged;
  JournalRange ranges[kDosSaveRecords];
  const unsigned char* name;       // the file's absolute name, in journal.bytes
  int name_length;                 //
  const unsigned char* old_bytes;  // in journal.bytes
  const unsigned char* new_bytes;  //
};

// CRC-32 of the bytes in [0, limit) outside the ranges.
std::uint32_t UnchangedCrc(const unsigned char* bytes, int limit, const JournalRange* ranges, int count) {
  std::uint32_t crc = 0;
  int at = 0;
  for (int i = 0; i < count && at < limit; ++i) {
    int stop = ranges[i].begin < limit ? ranges[i].begin : limit;
    if (stop > at) crc = Crc(crc, bytes + at, static_cast<std::size_t>(stop - at));
    at = ranges[i].end;
  }
  if (at < limit) crc = Crc(crc, bytes + at, static_cast<std::size_t>(limit - at));
  return crc;
}

int Smaller(off_t a, int b) { return a < b ? static_cast<int>(a) : b; }

// ===== Where it lives ======================================================

// dir := $XDG_STATE_HOME/vmonedit, or ~/.local/state/vmonedit; false when
// neither variable gives an absolute directory or the name does not fit.
bool StateDirectory(char (&dir)[PATH_MAX]) {
  const char* state = std::getenv("XDG_STATE_HOME");
  int n;
  if (state != nullptr && state[0] == '/') {
    n = std::snprintf(dir, sizeof dir, "%s/vmonedit", state);
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return false;
    n = std::snprintf(dir, sizeof dir, "%s/.local/state/vmonedit", home);
  }
  return n > 0 && n < static_cast<int>(sizeof dir);
}

// Makes dir and the directories above it that are missing, private to the
// user as state directories are. False with errno when one cannot be made.
bool MakeDirectories(char (&dir)[PATH_MAX]) {
  for (char* slash = std::strchr(dir + 1, '/');; slash = std::strchr(slash + 1, '/')) {
    if (slash != nullptr) *slash = '\0';
    int result = SysMkdir(dir, 0700);
    int error = errno;
    if (slash != nullptr) *slash = '/';
    if (result != 0 && error != EEXIST) {
      errno = error;
      return false;
    }
    if (slash == nullptr) return true;
  }
}

bool BesideName(const char* target, char (&path)[PATH_MAX]) {
  char dir[PATH_MAX];
  DirectoryOf(target, dir);
  int n = std::snprintf(path, sizeof path, "%s/.%s%s", dir, BaseOf(target), kJournalSuffix);
  return n > 0 && n < static_cast<int>(sizeof path);
}

bool StateName(const struct stat& file, char (&path)[PATH_MAX]) {
  char dir[PATH_MAX];
  if (!StateDirectory(dir)) return false;
  int n = std::snprintf(path, sizeof path, "%s/%llx-%llx%s", dir, static_cast<unsigned long long>(file.st_dev),
                        static_cast<unsigned long long>(file.st_ino), kJournalSuffix);
  return n > 0 && n < static_cast<int>(sizeof path);
}

// A refusal that sends the journal elsewhere, not a failure of the save.
bool Refused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// ===== Writing =============================================================

// The journal's bytes for the plan, in journal.bytes; their count.
int Encode(const JournalPlan& p, const FsBirth& birth, const char* name) {
  unsigned char* b = journal.bytes;
  std::memset(b, 0, kHeaderBytes);
  std::memcpy(b + kAtMagic, kMagic, sizeof kMagic);
  Put(b + kAtDevice, p.file->st_dev, 8);
  Put(b + kAtInode, p.file->st_ino, 8);
  Put(b + kAtBirthSeconds, static_cast<std::uint64_t>(birth.seconds), 8);
  Put(b + kAtBirthNanoseconds, birth.nanoseconds, 4);
  Put(b + kAtGeneration, birth.generation, 8);
  Put(b + kAtOldLength, static_cast<std::uint64_t>(p.old_length), 8);
  Put(b + kAtNewLength, static_cast<std::uint64_t>(p.new_length), 4);
  Put(b + kAtOldKept, static_cast<std::uint64_t>(p.old_kept), 4);
  Put(b + kAtRanges, static_cast<std::uint64_t>(p.range_count), 4);
  std::size_t name_length = std::strlen(name);
  Put(b + kAtNameLength, name_length, 4);
  int at = kHeaderBytes;
  for (int i = 0; i < p.range_count; ++i, at += kRangeBytes) {
    Put(b + at, static_cast<std::uint64_t>(p.ranges[i].begin), 4);
    Put(b + at + 4, static_cast<std::uint64_t>(p.ranges[i].end), 4);
  }
  std::copy(name, name + name_length, b + at);  // no NUL: the length is in the header
  at += static_cast<int>(name_length);
  int crc_at = at;
  at += 4;
  std::uint32_t crc_old = 0, crc_new = 0;
  for (int i = 0; i < p.range_count; ++i) {
    int n = OldPart(p.ranges[i], p.old_kept);
    std::memcpy(b + at, p.old + p.ranges[i].begin, static_cast<std::size_t>(n));
    crc_old = Crc(crc_old, b + at, static_cast<std::size_t>(n));
    at += n;
  }
  for (int i = 0; i < p.range_count; ++i) {
    int n = p.ranges[i].end - p.ranges[i].begin;
    std::memcpy(b + at, p.image + p.ranges[i].begin, static_cast<std::size_t>(n));
    crc_new = Crc(crc_new, b + at, static_cast<std::size_t>(n));
    at += n;
  }
  Put(b + kAtCrcOld, crc_old, 4);
  Put(b + kAtCrcNew, crc_new, 4);
  Put(b + kAtCrcUnchanged, UnchangedCrc(p.old, Smaller(p.old_kept, p.new_length), p.ranges, p.range_count), 4);
  Put(b + crc_at, Crc(0, b, static_cast<std::size_t>(crc_at)), 4);
  return at;
}

// Opens a new journal at path, readable by whoever may read the file.
int CreateAt(const char* path, mode_t file_mode) {
  return SysOpen(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, file_mode & 0666);
}

}  // namespace

JournalWritten WriteJournal(const JournalPlan& plan, char (&path)[PATH_MAX]) {
  path[0] = '\0';
  FsBirth birth{};
  if (SysBirthOf(plan.fd, &birth) != 0) return JournalWritten::kFailed;
  char name[PATH_MAX];
  if (SysRealPath(plan.target, name) == nullptr) return JournalWritten::kFailed;
  int count = Encode(plan, birth, name);
  int fd = -1;
  // A file with a second name may be reached from another directory: only
  // the state directory is found from every one of them.
  if (plan.file->st_nlink == 1 && BesideName(plan.target, path)) {
    fd = CreateAt(path, plan.file->st_mode);
    if (fd < 0 && !Refused(errno)) return JournalWritten::kFailed;
  }
  if (fd < 0) {
    char dir[PATH_MAX];
    path[0] = '\0';
    if (!StateDirectory(dir)) return JournalWritten::kNoPlace;
    if (!MakeDirectories(dir)) return errno == EINTR ? JournalWritten::kFailed : JournalWritten::kNoPlace;
    if (!StateName(*plan.file, path)) return JournalWritten::kNoPlace;
    fd = CreateAt(path, plan.file->st_mode);
    if (fd < 0) {
      int error = errno;
      path[0] = '\0';
      errno = error;
      return Refused(error) ? JournalWritten::kNoPlace : JournalWritten::kFailed;
    }
  }
  bool written = WriteAll(fd, journal.bytes, static_cast<std::size_t>(count)) && SysFsync(fd) == 0;
  int error = errno;
  bool closed = SysClose(fd) == 0;
  if (written && !closed) error = errno;
  if (written && closed && FlushDirectoryOf(path)) return JournalWritten::kWritten;
  if (written && closed) error = errno;
  // The file is untouched yet: a journal that did not reach the disk whole
  // is of no use, and one left behind would only be removed at the next start.
  (void)SysUnlink(path);
  path[0] = '\0';
  errno = error;
  return JournalWritten::kFailed;
}

bool RemoveJournal(const char* path) { return SysUnlink(path) == 0 && FlushDirectoryOf(path); }

// ===== Recovery ============================================================

namespace {

// What recovery may stop on: the fds it holds go first.
struct Recovery {
  const char* journal;  // the journal's name
  DosPlace place;       // where a failure is reported
  int fd;               // an open file of recovery's, -1 when none
};

[[noreturn]] void RecoveryFails(Recovery& r, int error, DosAccess access) {
  if (r.fd >= 0) (void)SysClose(r.fd);
  r.fd = -1;
  StopForError(error, access, r.place);
}

void Discard(Recovery& r) {
  if (!RemoveJournal(r.journal)) RecoveryFails(r, errno, DosAccess::kWriting);
}

// Reads up to `most` bytes of r.fd from its start into `into`; the count.
int ReadWhole(Recovery& r, unsigned char* into, int most) {
  int got = ReadAllAt(r.fd, into, most);
  if (got < 0) RecoveryFails(r, errno, DosAccess::kReading);
  return got;
}

// Closes r.fd; a failed close stops recovery as a failure of `access`.
void CloseOrFail(Recovery& r, DosAccess access) {
  int fd = r.fd;
  r.fd = -1;
  if (SysClose(fd) != 0) RecoveryFails(r, errno, access);
}

// Reads the journal open at r.fd into journal.bytes and closes it; the count.
int ReadJournal(Recovery& r) {
  int count = ReadWhole(r, journal.bytes, static_cast<int>(sizeof journal.bytes));
  CloseOrFail(r, DosAccess::kReading);
  return count;
}

// Whether journal.bytes[0, count) is a whole journal; fills h.
bool Decode(int count, Header& h) {
  const unsigned char* b = journal.bytes;
  if (count < kHeaderBytes + 4 || std::memcmp(b, kMagic, sizeof kMagic) != 0) return false;
  h.range_count = static_cast<int>(Get(b + kAtRanges, 4));
  h.new_length = static_cast<int>(Get(b + kAtNewLength, 4));
  h.old_kept = static_cast<int>(Get(b + kAtOldKept, 4));
  h.name_length = static_cast<int>(Get(b + kAtNameLength, 4));
  if (h.range_count < 0 || h.range_count > kDosSaveRecords) return false;
  if (h.name_length < 0 || h.name_length >= PATH_MAX) return false;
  if (h.new_length < 0 || h.new_length > kDosSaveBytes || h.old_kept < 0 || h.old_kept > kDosSaveBytes)
    return false;
  int crc_at = kHeaderBytes + h.range_count * kRangeBytes + h.name_length;
  if (count < crc_at + 4 || Get(b + crc_at, 4) != Crc(0, b, static_cast<std::size_t>(crc_at))) return false;
  h.device = Get(b + kAtDevice, 8);
  h.inode = Get(b + kAtInode, 8);
  h.birth_seconds = static_cast<std::int64_t>(Get(b + kAtBirthSeconds, 8));
  h.birth_nanoseconds = static_cast<std::uint32_t>(Get(b + kAtBirthNanoseconds, 4));
  h.generation = Get(b + kAtGeneration, 8);
  h.old_length = static_cast<off_t>(Get(b + kAtOldLength, 8));
  h.crc_old = static_cast<std::uint32_t>(Get(b + kAtCrcOld, 4));
  h.crc_new = static_cast<std::uint32_t>(Get(b + kAtCrcNew, 4));
  h.crc_unchanged = static_cast<std::uint32_t>(Get(b + kAtCrcUnchanged, 4));
  int old_total = 0, new_total = 0, last_end = 0;
  for (int i = 0; i < h.range_count; ++i) {
    const unsigned char* at = b + kHeaderBytes + i * kRangeBytes;
    JournalRange& r = h.ranges[i];
    r.begin = static_cast<int>(Get(at, 4));
    r.end = static_cast<int>(Get(at + 4, 4));
    if (r.begin < last_end || r.end <= r.begin || r.end > h.new_length) return false;
    last_end = r.end;
    old_total += OldPart(r, h.old_kept);
    new_total += r.end - r.begin;
  }
  if (count != crc_at + 4 + old_total + new_total) return false;
  h.name = b + kHeaderBytes + h.range_count * kRangeBytes;
  h.old_bytes = b + crc_at + 4;
  h.new_bytes = h.old_bytes + old_total;
  return Crc(0, h.old_bytes, static_cast<std::size_t>(old_total)) == h.crc_old &&
         Crc(0, h.new_bytes, static_cast<std::size_t>(new_total)) == h.crc_new;
}

bool SameFile(const Header& h, const struct stat& st, const FsBirth& birth) {
  return h.device == st.st_dev && h.inode == st.st_ino && h.birth_seconds == birth.seconds &&
         h.birth_nanoseconds == birth.nanoseconds && h.generation == birth.generation;
}

// What the file's bytes say of the save that left the journal.
enum class Left {
  kOther,     // not a state that save could have left: leave the file alone
  kUndoable,  // every unchanged byte as it was, each changed byte old or new
  kNewCut,    // the save's last step was done: the new bytes, cut to length
};

Left Judge(const Header& h, off_t length, const unsigned char* file, int have) {
  bool grows = h.new_length >= h.old_length;
  if (grows ? (length < h.old_length || length > h.new_length)
            : (length != h.old_length && length != h.new_length))
    return Left::kOther;
  int unchanged_end = Smaller(h.old_kept, h.new_length);
  if (have < unchanged_end || UnchangedCrc(file, unchanged_end, h.ranges, h.range_count) != h.crc_unchanged)
    return Left::kOther;
  bool all_new = true;
  const unsigned char* old_at = h.old_bytes;
  const unsigned char* new_at = h.new_bytes;
  for (int i = 0; i < h.range_count; ++i) {
    const JournalRange& r = h.ranges[i];
    int old_n = OldPart(r, h.old_kept);
    for (int at = r.begin; at < r.end; ++at) {
      int k = at - r.begin;
      if (at >= have) {
        all_new = false;  // not yet grown so far
        continue;
      }
      bool is_new = file[at] == new_at[k];
      bool is_old = k < old_n && file[at] == old_at[k];
      if (!is_new && !is_old) return Left::kOther;
      all_new = all_new && is_new;
    }
    old_at += old_n;
    new_at += r.end - r.begin;
  }
  if (!grows && length == h.new_length) return all_new ? Left::kNewCut : Left::kOther;
  return Left::kUndoable;
}

// Writes the old bytes back, cuts what the save added, and flushes.
void RollBack(Recovery& r, const char* target, const Header& h, off_t length) {
  r.fd = SysOpen(target, O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (r.fd < 0) RecoveryFails(r, errno, DosAccess::kOther);
  const unsigned char* old_at = h.old_bytes;
  for (int i = 0; i < h.range_count; ++i) {
    int n = OldPart(h.ranges[i], h.old_kept);
    if (n > 0 && !WriteAllAt(r.fd, old_at, static_cast<std::size_t>(n), h.ranges[i].begin))
      RecoveryFails(r, errno, DosAccess::kWriting);
    old_at += n;
  }
  if (length > h.old_length && SysFtruncate(r.fd, h.old_length) != 0)
    RecoveryFails(r, errno, DosAccess::kWriting);
  if (SysFsync(r.fd) != 0) RecoveryFails(r, errno, DosAccess::kWriting);
  CloseOrFail(r, DosAccess::kWriting);
}

void RecoverFrom(const char* journal_path, const char* target, DosPlace place) {
  Recovery r{journal_path, place, -1};
  // A place we may not even look into holds no journal of ours.
  struct stat st {};
  if (SysLstat(journal_path, &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) return;
    RecoveryFails(r, errno, DosAccess::kOther);
  }
  r.fd = SysOpen(journal_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (r.fd < 0) RecoveryFails(r, errno, DosAccess::kOther);
  int count = ReadJournal(r);
  Header h{};
  // Cut short, the journal was being written: the file was not touched yet.
  if (!Decode(count, h)) return Discard(r);
  r.fd = SysOpen(target, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (r.fd < 0 && errno == ENOENT) return Discard(r);
  if (r.fd < 0) RecoveryFails(r, errno, DosAccess::kOther);
  FsBirth birth{};
  if (SysFstat(r.fd, &st) != 0 || SysBirthOf(r.fd, &birth) != 0) RecoveryFails(r, errno, DosAccess::kReading);
  Left left = Left::kOther;
  if (S_ISREG(st.st_mode) && SameFile(h, st, birth)) {
    int have = ReadWhole(r, journal.file, Smaller(st.st_size, kDosSaveBytes));
    left = Judge(h, st.st_size, journal.file, have);
  }
  CloseOrFail(r, DosAccess::kReading);
  if (left == Left::kUndoable) RollBack(r, target, h, st.st_size);
  Discard(r);
}

// Journals in the state directory that name this file but are named by
// another inode: the file has been replaced since (restored from a copy, say),
// and those can never be applied. A journal that cannot be read whole is
// left: it does not say whose it is.
void RemoveStaleStateJournals(const char* target, const char* own, DosPlace place) {
  char real[PATH_MAX], dir[PATH_MAX];
  if (SysRealPath(target, real) == nullptr) {
    if (errno == ENOENT) return;
    StopForError(errno, DosAccess::kOther, place);
  }
  if (!StateDirectory(dir)) return;
  DIR* d = SysOpenDir(dir);
  if (d == nullptr) {
    if (errno == ENOENT || errno == EACCES || errno == ENOTDIR) return;
    StopForError(errno, DosAccess::kOther, place);
  }
  constexpr std::size_t kSuffix = sizeof kJournalSuffix - 1;
  while (const dirent* e = SysReadDir(d)) {
    std::size_t n = std::strlen(e->d_name);
    if (n <= kSuffix || std::strcmp(e->d_name + n - kSuffix, kJournalSuffix) != 0) continue;
    char path[PATH_MAX];
    int length = std::snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
    if (length <= 0 || length >= static_cast<int>(sizeof path) || std::strcmp(path, own) == 0) continue;
    Recovery r{path, place, SysOpen(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0)};
    if (r.fd < 0 && (errno == ENOENT || errno == EACCES || errno == ELOOP)) continue;
    if (r.fd < 0) RecoveryFails(r, errno, DosAccess::kOther);
    int count = ReadJournal(r);
    Header h{};
    if (Decode(count, h) && static_cast<std::size_t>(h.name_length) == std::strlen(real) &&
        std::memcmp(h.name, real, static_cast<std::size_t>(h.name_length)) == 0)
      Discard(r);
  }
  if (errno != 0) StopForError(errno, DosAccess::kReading, place);
  (void)SysCloseDir(d);
}

}  // namespace

void DosRecoverJournals(const ShortString& name, DosPlace place) {
  char path[PATH_MAX], target[PATH_MAX], journal_path[PATH_MAX];
  if (!TakeDosName(name, path)) return;
  FindTarget(path, target);
  if (BesideName(target, journal_path)) RecoverFrom(journal_path, target, place);
  // The state directory's journal is named by the file's device and inode.
  struct stat st {};
  if (SysStat(target, &st) != 0) {
    if (errno == ENOENT) return;
    StopForError(errno, DosAccess::kOther, place);
  }
  if (!StateName(st, journal_path)) return;
  RecoverFrom(journal_path, target, place);
  RemoveStaleStateJournals(target, journal_path, place);
}

int OldPart(const JournalRange& r, int old_kept) {
  int end = r.end < old_kept ? r.end : old_kept;
  return end > r.begin ? end - r.begin : 0;
}
