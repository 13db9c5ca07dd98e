// The rollback journal: its format, its writing and its removal, and the
// recovery that a start holding the edit lock runs (or, for a start that
// only reads, the view of the file as that recovery will leave it).
//
// Layout, integers least significant byte first:
//   the header (kHeaderBytes): magic, device, inode, birth seconds and
//     nanoseconds, generation, old length, new length, bytes of the old file
//     kept, ranges, and the checksums (CRC-32) of the old bytes, the new
//     bytes and the unchanged bytes;
//   the ranges, begin and end of each (8 bytes each);
//   the file's name: its directory's device and inode in hexadecimal,
//     "DEVICE-INODE/", then its name there; by it a stale journal in the
//     state directory is known once the file has another inode;
//   the checksum of the header, the ranges and the name;
//   the old bytes of each range (the part the old file had), in order;
//   the new bytes of each range, in order.

#include "dosfile/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

#include "config.h"
#include "console/printable.h"
#include "dosfile/doscall.h"
#include "dosfile/dosname.h"
#include "dosfile/dosnote.h"
#include "dosfile/trust.h"

namespace {

constexpr char kMagic[8] = {'V', 'M', 'E', 'J', 'R', 'N', 'L', '1'};
constexpr int kHeaderBytes = 96;
constexpr int kRangeBytes = 8;
// The file's name: two 64-bit numbers in hexadecimal, a dash, a slash and
// the name in its directory.
constexpr int kMostNameBytes = 16 + 1 + 16 + 1 + NAME_MAX;
constexpr int kMostBytes =
    kHeaderBytes + kDosSaveRecords * kRangeBytes + kMostNameBytes + 4 + 2 * kDosSaveBytes;
constexpr char kJournalSuffix[] = ".journal";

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

// ===== Module state ========================================================

// Scratch space: a journal being written or read, and the file it is for.
// Valid states: not showing (showing false); showing, after a start that
// only reads found a hot journal: `shown` describes it, its pointers into
// `bytes`, which nothing else then overwrites.
struct JournalState {
  unsigned char bytes[kMostBytes + 1];  // the journal's bytes (one more, to see one too long)
  unsigned char file[kDosSaveBytes];    // recovery: the file's first bytes
  bool said_no_place;                   // the save without a journal has been told of
  struct stat said[2];                  // what was told of as not to be trusted, once each
  int said_count;                       //   how many
  bool showing;                         // a start that only reads shows the file rolled back
  dev_t shown_device;                   //   the file's device
  ino_t shown_inode;                    //   and inode
  Header shown;                         //   the journal, when showing
};

JournalState journal;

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

// The journal's name beside the file; false when it would be too long.
bool BesideName(const char* base, char (&name)[NAME_MAX + 1]) {
  int n = std::snprintf(name, sizeof name, ".%s%s", base, kJournalSuffix);
  return n > 0 && n < static_cast<int>(sizeof name);
}

// The journal's name in the state directory: the file's device and inode.
void StateName(const struct stat& file, char (&name)[NAME_MAX + 1]) {
  (void)std::snprintf(name, sizeof name, "%llx-%llx%s", static_cast<unsigned long long>(file.st_dev),
                      static_cast<unsigned long long>(file.st_ino), kJournalSuffix);
}

// The file's name as a journal holds it, from its directory's status.
int FileName(const struct stat& dir, const char* base, char (&name)[kMostNameBytes + 1]) {
  int n = std::snprintf(name, sizeof name, "%llx-%llx/%s", static_cast<unsigned long long>(dir.st_dev),
                        static_cast<unsigned long long>(dir.st_ino), base);
  return n > 0 && n < static_cast<int>(sizeof name) ? n : -1;
}

// A refusal that sends the journal elsewhere, not a failure of the save.
bool Refused(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == EEXIST || error == ENAMETOOLONG ||
         error == ELOOP;
}

// The directory that holds the target, open for reading (to flush it) and
// its status; -1 with errno.
int OpenTargetsDirectory(const char* target, struct stat& st) {
  char dir[PATH_MAX];
  DirectoryOf(target, dir);
  int fd = SysOpen(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd >= 0 && SysFstat(fd, &st) != 0) {
    int error = errno;
    (void)SysClose(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool FlushDirectory(int dir) { return SysFsync(dir) == 0 || errno == EINVAL; }

// How a journal is shown in a message: beside the target, or in the state directory.
void ShownName(const char* target, const char* shown_dir, const char* name, char* out, std::size_t room) {
  char dir[PATH_MAX];
  if (shown_dir == nullptr) {
    DirectoryOf(target, dir);
    shown_dir = dir;
  }
  std::size_t n = 0;
  if (std::strcmp(shown_dir, ".") != 0) {
    n = CopyPrintable(out, room, shown_dir);
    if (n + 1 < room) out[n++] = '/';
  }
  (void)CopyPrintable(out + n, room - n, name);
}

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

// Makes a new journal `name` in `dir`, never through what is there: a
// journal of ours left there (trusted: only this user or root made it) is
// removed first; anything else makes the open fail with EEXIST. Readable
// by whoever may read the file, writable by no one else. -1 with errno.
int CreateIn(int dir, const char* name, mode_t file_mode) {
  constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = SysOpenAt(dir, name, kCreate, file_mode & 0644);
  if (fd >= 0 || errno != EEXIST) return fd;
  struct stat st {};
  if (SysFstatAt(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (TrustOf(st) != Trust::kTrusted || st.st_uid != geteuid()) {
    errno = EEXIST;
    return -1;
  }
  if (SysUnlinkAt(dir, name, 0) != 0) return -1;
  return SysOpenAt(dir, name, kCreate, file_mode & 0644);
}

// Once per run, on standard error: this save goes without a journal; not
// where that is the editor's screen, which the line would write over.
void SayNoPlace(const char* target, const StateDirectory& state) {
  if (journal.said_no_place || FailureLinesQuiet()) return;
  journal.said_no_place = true;
  (void)std::fprintf(stderr,
                     "vmonedit: %s is saved in place without a journal, so a kill during the save can leave it "
                     "part old, part new: its directory cannot take one, nor can %s (%s)\n",
                     Printable(target).text, state.shown[0] != '\0' ? state.shown : "a state directory",
                     StateLackWords(state));
}

// Writes the encoded journal to `fd` (a new file `place.name` in
// `place.dir`) and flushes it and its directory; closes fd. On failure the
// journal is removed again, with errno kept.
bool WriteOut(int fd, int count, JournalPlace& place) {
  bool written = WriteAll(fd, journal.bytes, static_cast<std::size_t>(count)) && SysFsync(fd) == 0;
  int error = errno;
  bool closed = SysClose(fd) == 0;
  if (written && !closed) error = errno;
  if (written && closed && FlushDirectory(place.dir)) return true;
  if (written && closed) error = errno;
  // The file is untouched yet: a journal that did not reach the disk whole
  // is of no use, and one left behind would only be removed at the next start.
  (void)SysUnlinkAt(place.dir, place.name, 0);
  errno = error;
  return false;
}

}  // namespace

JournalWritten WriteJournal(const JournalPlan& plan, JournalPlace& place) {
  place.dir = -1;
  place.name[0] = '\0';
  journal.showing = false;
  FsBirth birth{};
  if (SysBirthOf(plan.fd, &birth) != 0) return JournalWritten::kFailed;
  struct stat dir_st {};
  int dir = OpenTargetsDirectory(plan.target, dir_st);
  if (dir < 0 && !Refused(errno)) return JournalWritten::kFailed;
  char name[kMostNameBytes + 1];
  if (dir >= 0 && FileName(dir_st, BaseOf(plan.target), name) < 0) {
    (void)SysClose(dir);
    errno = ENAMETOOLONG;
    return JournalWritten::kFailed;
  }
  if (dir < 0) name[0] = '\0';
  int count = Encode(plan, birth, name);
  int fd = -1;
  // Beside the file only where no other user can put anything: a file with
  // a second name may be reached from another directory, and only the state
  // directory is found from every one of them.
  if (dir >= 0 && plan.file->st_nlink == 1 && OnlyOursMayCreate(dir_st) &&
      BesideName(BaseOf(plan.target), place.name)) {
    fd = CreateIn(dir, place.name, plan.file->st_mode);
    if (fd < 0 && !Refused(errno)) {
      int error = errno;
      (void)SysClose(dir);
      errno = error;
      return JournalWritten::kFailed;
    }
  }
  if (fd >= 0) {
    place.dir = dir;
  } else {
    if (dir >= 0) (void)SysClose(dir);
    StateDirectory state = OpenStateDirectory(true);
    if (state.fd < 0 && state.error == EINTR) {
      errno = EINTR;
      return JournalWritten::kFailed;
    }
    if (state.fd >= 0) {
      StateName(*plan.file, place.name);
      fd = CreateIn(state.fd, place.name, plan.file->st_mode);
      if (fd < 0 && !Refused(errno)) {
        int error = errno;
        (void)SysClose(state.fd);
        errno = error;
        return JournalWritten::kFailed;
      }
      if (fd < 0) {
        state.error = errno;
        state.lack = StateLack::kCannotMake;
        (void)SysClose(state.fd);
      }
    }
    if (fd < 0) {
      SayNoPlace(plan.target, state);
      place.name[0] = '\0';
      return JournalWritten::kNoPlace;
    }
    place.dir = state.fd;
  }
  if (WriteOut(fd, count, place)) return JournalWritten::kWritten;
  int error = errno;
  KeepJournal(place);
  errno = error;
  return JournalWritten::kFailed;
}

bool RemoveJournal(JournalPlace& place) {
  bool removed = SysUnlinkAt(place.dir, place.name, 0) == 0 && FlushDirectory(place.dir);
  int error = errno;
  KeepJournal(place);
  errno = error;
  return removed;
}

void KeepJournal(JournalPlace& place) {
  if (place.dir >= 0) (void)SysClose(place.dir);
  place.dir = -1;
  place.name[0] = '\0';
}

// ===== Recovery ============================================================

namespace {

// What recovery may stop on: the fds it holds go first.
struct Recovery {
  const char* target;  // the monster file's name
  DosPlace place;      // where a failure is reported
  bool writing;        // a start that may write: rolls back and removes
  int fd;              // an open file of recovery's, -1 when none
  int dir;             // the directory of the journal being looked at, -1 when none
  int other_dir;       // a second directory held, -1 when none
  const char* name;    // the journal's name in dir
  const char* shown;   // the directory as a message names it; null: the target's
};

void LetGo(Recovery& r) {
  for (int* fd : {&r.fd, &r.dir, &r.other_dir}) {
    if (*fd >= 0) (void)SysClose(*fd);
    *fd = -1;
  }
}

[[noreturn]] void RecoveryFails(Recovery& r, int error, DosAccess access) {
  LetGo(r);
  StopForError(error, access, r.place);
}

// A journal of ours that can never be applied goes, at a start that may write.
void Discard(Recovery& r) {
  if (!r.writing) return;
  if (SysUnlinkAt(r.dir, r.name, 0) != 0 || !FlushDirectory(r.dir))
    RecoveryFails(r, errno, DosAccess::kWriting);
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

// Whether journal.bytes[0, count) is a whole journal whose lengths fit a
// save of a monster file; fills h.
bool Decode(int count, Header& h) {
  const unsigned char* b = journal.bytes;
  if (count < kHeaderBytes + 4 || std::memcmp(b, kMagic, sizeof kMagic) != 0) return false;
  h.range_count = static_cast<int>(Get(b + kAtRanges, 4));
  h.new_length = static_cast<int>(Get(b + kAtNewLength, 4));
  h.old_kept = static_cast<int>(Get(b + kAtOldKept, 4));
  h.name_length = static_cast<int>(Get(b + kAtNameLength, 4));
  h.old_length = static_cast<off_t>(Get(b + kAtOldLength, 8));
  if (h.range_count < 0 || h.range_count > kDosSaveRecords) return false;
  if (h.name_length < 0 || h.name_length > kMostNameBytes) return false;
  // A save writes whole records, at most kDosSaveRecords of them, and keeps
  // the old file's first bytes up to as many.
  if (h.new_length < 0 || h.new_length > kDosSaveBytes || h.new_length % kDosRecordSize != 0) return false;
  if (h.old_length < 0 || h.old_kept != Smaller(h.old_length, kDosSaveBytes)) return false;
  int crc_at = kHeaderBytes + h.range_count * kRangeBytes + h.name_length;
  if (count < crc_at + 4 || Get(b + crc_at, 4) != Crc(0, b, static_cast<std::size_t>(crc_at))) return false;
  h.device = Get(b + kAtDevice, 8);
  h.inode = Get(b + kAtInode, 8);
  h.birth_seconds = static_cast<std::int64_t>(Get(b + kAtBirthSeconds, 8));
  h.birth_nanoseconds = static_cast<std::uint32_t>(Get(b + kAtBirthNanoseconds, 4));
  h.generation = Get(b + kAtGeneration, 8);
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

// The target opened without following a link (it is the file a link leads
// to already) or blocking; -1 with errno.
int OpenJudged(const char* target, int access) {
  return SysOpen(target, access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
}

// Writes the old bytes back, cuts what the save added, and flushes; first
// it checks that what it opened is still the file the journal was written for.
void RollBack(Recovery& r, const Header& h, const struct stat& judged) {
  r.fd = OpenJudged(r.target, O_WRONLY);
  if (r.fd < 0) RecoveryFails(r, errno, DosAccess::kOther);
  struct stat st {};
  if (SysFstat(r.fd, &st) != 0) RecoveryFails(r, errno, DosAccess::kOther);
  if (!S_ISREG(st.st_mode) || st.st_dev != judged.st_dev || st.st_ino != judged.st_ino ||
      st.st_size != judged.st_size) {
    // Replaced or changed since it was judged: left to the next start.
    LetGo(r);
    return;
  }
#if HAVE_OFD_LOCKS
  // Readers beside wait until the old bytes are back and the journal gone.
  if (SysLockRange(r.fd, F_WRLCK) != 0 && errno == EINTR) RecoveryFails(r, EINTR, DosAccess::kOther);
#endif
  const unsigned char* old_at = h.old_bytes;
  for (int i = 0; i < h.range_count; ++i) {
    int n = OldPart(h.ranges[i], h.old_kept);
    if (n > 0 && !WriteAllAt(r.fd, old_at, static_cast<std::size_t>(n), h.ranges[i].begin))
      RecoveryFails(r, errno, DosAccess::kWriting);
    old_at += n;
  }
  if (judged.st_size > h.old_length && SysFtruncate(r.fd, h.old_length) != 0)
    RecoveryFails(r, errno, DosAccess::kWriting);
  if (SysFsync(r.fd) != 0) RecoveryFails(r, errno, DosAccess::kWriting);
  Discard(r);
  CloseOrFail(r, DosAccess::kWriting);
}

// A start that only reads shows the file as the rollback will leave it.
void Show(Recovery& r, const Header& h, const struct stat& st) {
  journal.showing = true;
  journal.shown = h;
  journal.shown_device = st.st_dev;
  journal.shown_inode = st.st_ino;
  (void)std::fprintf(stderr,
                     "vmonedit: %s: a save of it was cut short; shown as it was before that save, and the next "
                     "edit or import will put it back so\n",
                     Printable(r.target).text);
}

// Once per run for each thing found: a command that takes the lock twice
// has still found it once.
void Say(const Recovery& r, const char* what, const struct stat& seen) {
  for (int i = 0; i < journal.said_count; ++i)
    if (journal.said[i].st_dev == seen.st_dev && journal.said[i].st_ino == seen.st_ino) return;
  if (journal.said_count < static_cast<int>(std::size(journal.said))) journal.said[journal.said_count++] = seen;
  char shown[kStateNameBytes];
  ShownName(r.target, r.shown, r.name, shown, sizeof shown);
  (void)std::fprintf(stderr, "vmonedit: %s: %s, not applied; remove it\n", shown, what);
}

// Looks at the journal r.name in r.dir (only the user and root make entries
// there when `dir_private`): one that is not to be trusted is told of and
// left; one of ours is rolled back where it holds what its save could
// have left (or shown so, at a start that only reads), and else removed.
void LookAt(Recovery& r, bool dir_private) {
  Trust trust = Trust::kTrusted;
  struct stat seen {};
  r.fd = OpenTrusted(r.dir, r.name, dir_private, trust, seen);
  if (r.fd < 0) {
    if (errno == 0) return Say(r, TrustWords(trust), seen);
    // A place we may not even look into holds no journal of ours.
    if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) return;
    RecoveryFails(r, errno, DosAccess::kOther);
  }
  int count = ReadJournal(r);
  Header h{};
  // Cut short, the journal was being written: the file was not touched yet.
  if (!Decode(count, h)) return Discard(r);
  r.fd = OpenJudged(r.target, O_RDONLY);
  if (r.fd < 0 && (errno == ENOENT || errno == ELOOP)) return Discard(r);
  if (r.fd < 0) RecoveryFails(r, errno, DosAccess::kOther);
  struct stat st {};
  FsBirth birth{};
  if (SysFstat(r.fd, &st) != 0 || SysBirthOf(r.fd, &birth) != 0) RecoveryFails(r, errno, DosAccess::kReading);
  Left left = Left::kOther;
  if (S_ISREG(st.st_mode) && SameFile(h, st, birth)) {
    int have = ReadWhole(r, journal.file, Smaller(st.st_size, kDosSaveBytes));
    left = Judge(h, st.st_size, journal.file, have);
  }
  CloseOrFail(r, DosAccess::kReading);
  if (left != Left::kUndoable) return Discard(r);
  if (r.writing) return RollBack(r, h, st);
  Show(r, h, st);
}

// Journals of ours in the state directory (r.dir) that name this file
// (`file_name`) but are named by another inode: the file has been replaced
// since (restored from a copy, say), and those can never be applied. One
// that cannot be read whole is left: it does not say whose it is.
void RemoveStaleStateJournals(Recovery& r, const char* own, const char* file_name) {
  int listed = SysOpenAt(r.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (listed < 0) RecoveryFails(r, errno, DosAccess::kOther);
  DIR* d = SysFdOpenDir(listed);
  if (d == nullptr) {
    int error = errno;
    (void)SysClose(listed);
    RecoveryFails(r, error, DosAccess::kOther);
  }
  constexpr std::size_t kSuffix = sizeof kJournalSuffix - 1;
  const std::size_t name_length = std::strlen(file_name);
  while (const dirent* e = SysReadDir(d)) {
    std::size_t n = std::strlen(e->d_name);
    if (n <= kSuffix || std::strcmp(e->d_name + n - kSuffix, kJournalSuffix) != 0) continue;
    if (std::strcmp(e->d_name, own) == 0) continue;
    char name[NAME_MAX + 1];
    std::memcpy(name, e->d_name, n + 1);
    r.name = name;
    Trust trust = Trust::kTrusted;
    struct stat seen {};
    r.fd = OpenTrusted(r.dir, name, true, trust, seen);
    if (r.fd < 0 && (errno == 0 || errno == ENOENT || errno == EACCES)) continue;
    if (r.fd < 0) {
      int error = errno;
      (void)SysCloseDir(d);
      RecoveryFails(r, error, DosAccess::kOther);
    }
    int count = ReadJournal(r);
    Header h{};
    if (Decode(count, h) && static_cast<std::size_t>(h.name_length) == name_length &&
        std::memcmp(h.name, file_name, name_length) == 0)
      Discard(r);
  }
  int error = errno;
  (void)SysCloseDir(d);
  if (error != 0) RecoveryFails(r, error, DosAccess::kReading);
}

void Recover(const ShortString& name, DosPlace place, bool writing) {
  char path[PATH_MAX], target[PATH_MAX];
  if (!TakeDosName(name, path)) return;
  // Nothing is rolled back through a link that is not followed.
  if (FindTarget(path, target).lead == DosLead::kRefused) return;
  Recovery r{target, place, writing, -1, -1, -1, nullptr, nullptr};
  struct stat dir_st {};
  r.dir = OpenTargetsDirectory(target, dir_st);
  if (r.dir < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) return;
    RecoveryFails(r, errno, DosAccess::kOther);
  }
  char file_name[kMostNameBytes + 1];
  char beside[NAME_MAX + 1];
  const bool named = FileName(dir_st, BaseOf(target), file_name) >= 0;
  if (BesideName(BaseOf(target), beside)) {
    r.name = beside;
    LookAt(r, OnlyOursMayCreate(dir_st));
    if (journal.showing) return LetGo(r);
  }
  // The state directory's journal is named by the file's device and inode.
  struct stat st {};
  if (SysFstatAt(r.dir, BaseOf(target), &st, 0) != 0) {
    if (errno == ENOENT) return LetGo(r);
    RecoveryFails(r, errno, DosAccess::kOther);
  }
  StateDirectory state = OpenStateDirectory(false);
  if (state.fd < 0) {
    // No state directory of the user's, or one we may not look into: it
    // holds no journal of ours.
    const int e = state.error;
    if (state.lack == StateLack::kCannotMake && e != ENOENT && e != ENOTDIR && e != EACCES)
      RecoveryFails(r, e, DosAccess::kOther);
    return LetGo(r);
  }
  r.other_dir = r.dir;
  r.dir = state.fd;
  r.shown = state.shown;
  char own[NAME_MAX + 1];
  StateName(st, own);
  r.name = own;
  LookAt(r, true);
  if (writing && named) RemoveStaleStateJournals(r, own, file_name);
  LetGo(r);
}

}  // namespace

void DosRecoverJournals(const ShortString& name, DosPlace place) { Recover(name, place, true); }

void DosPreviewJournals(const ShortString& name, DosPlace place) { Recover(name, place, false); }

bool JournalShowsFile(int fd) {
  if (!journal.showing) return false;
  struct stat st {};
  return SysFstat(fd, &st) == 0 && st.st_dev == journal.shown_device && st.st_ino == journal.shown_inode;
}

int JournalShowBytes(off_t at, unsigned char* bytes, int count) {
  const Header& h = journal.shown;
  if (at >= h.old_length) return 0;
  if (h.old_length - at < count) count = static_cast<int>(h.old_length - at);
  const unsigned char* old_at = h.old_bytes;
  for (int i = 0; i < h.range_count; ++i) {
    const off_t begin = h.ranges[i].begin;
    const int n = OldPart(h.ranges[i], h.old_kept);
    const off_t from = begin > at ? begin : at;
    const off_t to = begin + n < at + count ? begin + n : at + count;
    if (from < to)
      std::memcpy(bytes + (from - at), old_at + (from - begin), static_cast<std::size_t>(to - from));
    old_at += n;
  }
  return count;
}

int OldPart(const JournalRange& r, int old_kept) {
  int end = r.end < old_kept ? r.end : old_kept;
  return end > r.begin ? end - r.begin : 0;
}
