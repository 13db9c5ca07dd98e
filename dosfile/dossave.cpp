// The saves: the records are gathered, and at the close either an unnamed
// (or named) temporary file takes them and is renamed over the old file
// (newfile.h), or the file is rewritten in place, behind a rollback journal
// (journal.h).
//
// The save's steps, and the only combinations of the fields below that
// occur in each (SaveAbandon undoes each one its own way):
//   kIdle         no save open: fd -1, dir -1, fresh closed, journal.dir -1.
//   kReplacing    fresh is the new file, unnamed or named, in the target's
//                 directory, which dir holds; fd -1; the records fill
//                 `image`; the old file is untouched.
//   kInPlace      fd is the file itself, dir -1; `old` holds its first old_kept
//                 bytes; the records fill `image`; nothing on disk changed.
//   kOverwriting  the ranges are being written over the file, behind the
//                 journal (journal where it is, flushed with its
//                 directory) where journal.dir is not -1: a failure puts
//                 the old bytes back and then removes the journal.
//   kFlushed      the new bytes are flushed, and the file cut to their
//                 length where it was longer: it holds the new table whole.
//                 Only the journal's removal is left; a failure still
//                 removes the journal, since the file is new whole.
// Apart from the steps, lock_fd is the edit lock's open file, held from the
// start to the end of the process; a replacing save moves it to the new file.

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config.h"
#include "dosfile/doscall.h"
#include "dosfile/dosfile.h"
#include "dosfile/dosname.h"
#include "dosfile/dosnote.h"
#include "dosfile/dossave.h"
#include "dosfile/journal.h"
#include "dosfile/newfile.h"
#include "dosfile/trust.h"

namespace {

// ===== Module state ========================================================

enum class Step { kIdle, kReplacing, kInPlace, kOverwriting, kFlushed };

struct SaveState {
  Step step = Step::kIdle;                    // see the list above
  NewFile fresh;                              // kReplacing: the new file; closed otherwise
  int fd = -1;                                // in place: the file itself
  char path[PATH_MAX] = {};                   // the name as found on disk, or as given when nothing matched
  char target[PATH_MAX] = {};                 // the file whose place the new bytes take
  DosFound found = {};                        // what was found at target when the save began
  int dir = -1;                               // kReplacing: target's directory, held; -1 otherwise
  JournalPlace journal = {-1, {}};            // in place: the journal; dir -1 when none
  bool had_file = false;                      // kReplacing: an old file was there, and `file` is its status
  struct stat file {};                        // the old file's status when the save began
  unsigned char image[kDosSaveBytes] = {};    // the records written so far
  int written = 0;                            //   their bytes: where the next one goes
  unsigned char old[kDosSaveBytes] = {};      // in place: the file's first bytes before the save
  int old_kept = 0;                           //   how many
  off_t old_length = 0;                       // in place: the file's length before the save
  JournalRange ranges[kDosSaveRecords] = {};  // in place: the spans that change, in order
  int range_count = 0;                        //   how many
  int lock_fd = -1;                           // the edit lock's open file; -1 when none is held
  bool lock_reads = false;                    // lock_fd holds the readers' lock instead, and no save opens
};

SaveState save;

// ===== Failing =============================================================

[[noreturn]] void Fail(int error, DosAccess access, DosPlace place) {
  SaveAbandon();
  StopForError(error, access, place);
}

[[noreturn]] void FailWith(int number, DosPlace place) {
  SaveAbandon();
  StopWithRuntimeError(number, place);
}

// Closes the open file; a failure stops the save, as the access says.
void CloseSaveFile(DosAccess access, DosPlace place) {
  int fd = save.fd;
  save.fd = -1;
  if (SysClose(fd) != 0) Fail(errno, access, place);
}

// ===== Atomic save =========================================================

mode_t CreationMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Stops the save for a failed step of the new file, as the step says.
[[noreturn]] void FailStep(const NewFileFailure& failed, DosPlace place) {
  const bool writing = failed.step == NewFileStep::kWrite || failed.step == NewFileStep::kFlush ||
                       failed.step == NewFileStep::kClose || failed.step == NewFileStep::kFlushDirectory;
  Fail(failed.error, writing ? DosAccess::kWriting : DosAccess::kOther, place);
}

// What the old file carries besides its mode and owner (its ACL and
// extended attributes) goes to the new file. False when any of it cannot:
// the new file would then grant what the old one did not.
bool CopyExtras(int to, DosPlace place) {
  int from =
      SysOpenAt(save.dir, BaseOf(save.target), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (from < 0 && errno == EINTR) Fail(EINTR, DosAccess::kOther, place);
  if (from < 0) return false;
  // Only the file that was judged lends its looks.
  struct stat st;
  bool copied = SysFstat(from, &st) == 0 && st.st_dev == save.file.st_dev && st.st_ino == save.file.st_ino &&
                SysCopyAccessList(from, to) == 0 && SysCopyAttributes(from, to) == 0;
  int error = errno;
  (void)SysClose(from);
  if (!copied && error == EINTR) Fail(EINTR, DosAccess::kOther, place);
  return copied;
}

// Gives the new file the old one's owner, ACL, attributes and mode (or the
// usual mode of a new file). False when that cannot be done here: the save
// then goes in place. Other failures stop it.
bool TakeOldFilesLooks(int fd, DosPlace place) {
  struct stat now;
  if (SysFstat(fd, &now) != 0) Fail(errno, DosAccess::kOther, place);
  const struct stat* old = save.had_file ? &save.file : nullptr;
  if (old != nullptr && (now.st_uid != old->st_uid || now.st_gid != old->st_gid) &&
      SysFchown(fd, old->st_uid, old->st_gid) != 0) {
    if (errno == EINTR) Fail(EINTR, DosAccess::kOther, place);
    return false;
  }
  if (old != nullptr && !CopyExtras(fd, place)) return false;
  // Last: a change of owner clears the set-id bits, and the ACL's mask is
  // the group's bits of the mode.
  if (SysFchmod(fd, old != nullptr ? (old->st_mode & 07777) : CreationMode()) != 0)
    Fail(errno, DosAccess::kOther, place);
  return true;
}

// Starts a temporary file beside save.target with the old file's looks.
// False when that cannot be done here (no writing in the directory, the
// owner or the extras cannot be kept): the caller then rewrites in place.
bool StartReplacement(DosPlace place) {
#if !HAVE_EXTRAS_COPY
  // Without calls for ACLs and attributes, what the old file carries can
  // be neither seen nor copied.
  if (save.had_file) return false;
#endif
  // The directory that holds what was judged, held, so that every step
  // after is taken there, whatever is renamed about meanwhile.
  save.dir = HoldTargetsDirectory(save.target, save.found);
  if (save.dir < 0) {
    if (errno == EACCES || errno == EAGAIN) return false;
    Fail(errno, DosAccess::kOther, place);
  }
  // A temporary file in the target's directory: an unnamed one where the
  // file system has them, else one of our naming.
  const NewFileFailure opened = NewFileOpen(save.fresh, save.dir, BaseOf(save.target), 0600, true);
  if (opened.error != 0) {
    if (opened.error == EACCES || opened.error == EPERM) {
      (void)SysClose(save.dir);
      save.dir = -1;
      return false;
    }
    FailStep(opened, place);
  }
  save.step = Step::kReplacing;
  if (!TakeOldFilesLooks(save.fresh.fd, place)) {
    SaveAbandon();
    return false;
  }
  return true;
}

// The new bytes, whole, in one write, and flushed.
void WriteImage(DosPlace place) {
  const NewFileFailure written = NewFileWrite(save.fresh, save.image, static_cast<std::size_t>(save.written));
  if (written.error != 0) FailStep(written, place);
}

void StartInPlace(DosPlace place);
void FinishInPlace(DosPlace place);

// The temporary file's bytes reach the disk before it takes the file's
// name; after the rename the directory is flushed so that the rename does.
// The edit lock moves to the new file before it takes the name, so that
// the file is never there unlocked.
void FinishReplacement(DosPlace place) {
  WriteImage(place);
  // An unnamed temporary file gets its name only now, so that a kill before
  // this point leaves nothing in the directory. Where the system will not
  // name it (no /proc, a kernel that refuses), a named file is used.
  if (save.fresh.unnamed) {
    const NewFileFailure named = NewFileName(save.fresh);
    if (named.error == EINTR || named.step == NewFileStep::kTemporaryName) FailStep(named, place);
    if (named.error != 0) {
      const NewFileFailure closed = NewFileClose(save.fresh);
      if (closed.error != 0) FailStep(closed, place);
      const NewFileFailure opened = NewFileOpen(save.fresh, save.dir, BaseOf(save.target), 0600, false);
      if (opened.error != 0) Fail(opened.error, DosAccess::kOther, place);
      if (!TakeOldFilesLooks(save.fresh.fd, place)) {
        SaveAbandon();
        StartInPlace(place);
        return FinishInPlace(place);
      }
      WriteImage(place);
    }
  }
  bool move_lock = save.lock_fd >= 0;
  if (move_lock && SysFlock(save.fresh.fd, LOCK_EX | LOCK_NB) != 0) Fail(errno, DosAccess::kOther, place);
  const NewFileFailure renamed = NewFileRename(save.fresh, move_lock);
  if (renamed.error != 0) FailStep(renamed, place);
  if (move_lock) {
    (void)SysClose(save.lock_fd);
    save.lock_fd = save.fresh.fd;
    save.fresh.fd = -1;
  }
  const NewFileFailure flushed = NewFileFlushDirectory(save.fresh);
  if (flushed.error != 0) FailStep(flushed, place);
  (void)SysClose(save.dir);
  save.dir = -1;
  save.step = Step::kIdle;
}

// ===== In-place save =======================================================

// Opens the file itself and keeps its first bytes, the ones a save of
// kDosSaveRecords can overwrite. Nothing on disk changes yet. Where the
// save found no file, it makes one of its own, through no link (OpenTarget).
void StartInPlace(DosPlace place) {
  int fd = OpenTarget(save.path, save.target, save.found, O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                      0666);
  if (fd < 0) Fail(errno, DosAccess::kOther, place);
  save.fd = fd;
  save.step = Step::kInPlace;
  if (!MakeBlocking(fd)) Fail(errno, DosAccess::kOther, place);
  if (SysFstat(fd, &save.file) != 0) Fail(errno, DosAccess::kReading, place);
  int want = save.file.st_size < kDosSaveBytes ? static_cast<int>(save.file.st_size) : kDosSaveBytes;
  // Shorter than it was a moment ago: what is there is what there is.
  save.old_kept = ReadAllAt(fd, save.old, want);
  if (save.old_kept < 0) Fail(errno, DosAccess::kReading, place);
  save.old_length = save.old_kept < want ? save.old_kept : save.file.st_size;
}

// How many bytes from the start of a and b are the same, of the first n;
// eight at a time, so that a record with one changed byte costs little.
int SameFromStart(const unsigned char* a, const unsigned char* b, int n) {
  int i = 0;
  for (std::uint64_t x, y; i + 8 <= n; i += 8) {
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// How many bytes from the end of a and b, each n long, are the same.
int SameFromEnd(const unsigned char* a, const unsigned char* b, int n) {
  int i = 0;
  for (std::uint64_t x, y; i + 8 <= n; i += 8) {
    std::memcpy(&x, a + n - i - 8, 8);
    std::memcpy(&y, b + n - i - 8, 8);
    if (x != y) break;
  }
  while (i < n && a[n - 1 - i] == b[n - 1 - i]) ++i;
  return i;
}

// save.ranges := the spans where the new bytes differ from the old ones:
// within a record, from its first changed byte to its last. A record that
// has not changed costs one comparison.
void FindChangedRanges() {
  save.range_count = 0;
  for (int at = 0; at < save.written; at += kDosRecordSize) {
    const unsigned char* now = save.image + at;
    int kept = save.old_kept - at;  // old bytes this record can be compared with
    if (kept >= kDosRecordSize && std::memcmp(now, save.old + at, kDosRecordSize) == 0) continue;
    int first =
        SameFromStart(now, save.old + at, kept < kDosRecordSize ? (kept > 0 ? kept : 0) : kDosRecordSize);
    int end = kept >= kDosRecordSize ? kDosRecordSize - SameFromEnd(now, save.old + at, kDosRecordSize)
                                     : kDosRecordSize;
    JournalRange* last = save.range_count > 0 ? &save.ranges[save.range_count - 1] : nullptr;
    if (last != nullptr && last->end == at + first)
      last->end = at + end;
    else
      save.ranges[save.range_count++] = JournalRange{at + first, at + end};
  }
}

// Puts the old bytes back over what the save wrote, and the old length,
// and flushes. False when any of it fails: the journal is then the only
// way back.
bool RestoreInPlace() {
  bool restored = true;
  bool grew = false;
  for (int i = 0; i < save.range_count; ++i) {
    const JournalRange& r = save.ranges[i];
    const int n = OldPart(r, save.old_kept);
    if (n > 0)
      restored = WriteAllAt(save.fd, save.old + r.begin, static_cast<std::size_t>(n), r.begin) && restored;
    grew = grew || r.end > save.old_length;
  }
  if (grew) restored = SysFtruncate(save.fd, save.old_length) == 0 && restored;
  return SysFsync(save.fd) == 0 && restored;
}

// Writes the changed ranges behind the journal, flushes them, and only then
// cuts what lies past the new end; removing the journal commits.
void FinishInPlace(DosPlace place) {
  FindChangedRanges();
#if HAVE_OFD_LOCKS
  // A reader beside the editor waits while the file is rewritten, and the
  // rewrite waits for a reader's last read: neither sees the other half
  // done. A file system without such locks leaves readers as they were.
  if ((save.range_count > 0 || save.old_length > save.written) && SysLockRange(save.fd, F_WRLCK) != 0 &&
      errno == EINTR)
    Fail(EINTR, DosAccess::kOther, place);
#endif
  if (save.range_count > 0) {
    JournalPlan plan{save.target,   save.fd,    &save.file,   save.old_length, save.old,
                     save.old_kept, save.image, save.written, save.ranges,     save.range_count};
    // Where no place may hold a journal (save.journal.dir stays -1), the save
    // goes on without one: a failure still puts the old bytes back.
    if (WriteJournal(plan, save.journal) == JournalWritten::kFailed) Fail(errno, DosAccess::kWriting, place);
    save.step = Step::kOverwriting;
    for (int i = 0; i < save.range_count; ++i) {
      const JournalRange& r = save.ranges[i];
      if (!WriteAllAt(save.fd, save.image + r.begin, static_cast<std::size_t>(r.end - r.begin), r.begin))
        Fail(errno, DosAccess::kWriting, place);
    }
    if (SysFsync(save.fd) != 0) Fail(errno, DosAccess::kWriting, place);
  }
  if (save.old_length > save.written) {
    if (SysFtruncate(save.fd, save.written) != 0) Fail(errno, DosAccess::kWriting, place);
    save.step = Step::kFlushed;
    if (SysFsync(save.fd) != 0) Fail(errno, DosAccess::kWriting, place);
  }
  save.step = Step::kFlushed;
  if (save.journal.dir >= 0 && !RemoveJournal(save.journal)) Fail(errno, DosAccess::kWriting, place);
  CloseSaveFile(DosAccess::kWriting, place);
  save.step = Step::kIdle;
}

}  // namespace

// ===== The save ============================================================

void SaveBegin(const ShortString& name, DosPlace place) {
  SaveAbandon();
  if (!TakeDosName(name, save.path)) StopWithRuntimeError(2, place);
  save.written = 0;
  save.had_file = false;
  save.found = FindTarget(save.path, save.target);
  // Nothing is written through a link that is not followed.
  NoteRefusedLink(save.found.lead == DosLead::kRefused ? save.target : "");
  if (save.found.lead == DosLead::kRefused) Fail(EACCES, DosAccess::kOther, place);
  if (save.found.lead == DosLead::kFile) {
    // Nor over a file another program put in place of the locked one: the
    // table saved was read from the locked one.
    const int replaced = DosCheckLockedFile(save.found.st);
    if (replaced != 0) Fail(replaced, DosAccess::kOther, place);
    // A second hard link would keep the old bytes under its name. A file
    // we may not write, a directory or a device is left for the open to
    // refuse, as DOS did: a rename would get round the refusal.
    save.file = save.found.st;
    save.had_file = true;
    if (S_ISREG(save.file.st_mode) && save.file.st_nlink == 1) {
      int may_write = SysMayWrite(save.target);
      if (may_write != 0 && errno == EINTR) Fail(EINTR, DosAccess::kOther, place);
      if (may_write == 0 && StartReplacement(place)) return;
    }
  } else if (save.found.lead == DosLead::kNothing) {
    // A link to nothing is not made good: the file would be made wherever
    // the link's maker chose.
    if (std::strcmp(save.target, save.path) != 0) Fail(EEXIST, DosAccess::kOther, place);
    if (StartReplacement(place)) return;
  }
  StartInPlace(place);
}

bool SaveIsOpen() { return save.step != Step::kIdle; }

void SaveRecord(const unsigned char (&record)[kDosRecordSize], DosPlace place) {
  if (save.written + kDosRecordSize > kDosSaveBytes) FailWith(kDosShortWrite, place);
  std::memcpy(save.image + save.written, record, kDosRecordSize);
  save.written += kDosRecordSize;
}

void SaveFinish(DosPlace place) {
  if (save.step == Step::kReplacing)
    FinishReplacement(place);
  else
    FinishInPlace(place);
}

void SaveAbandon() {
  switch (save.step) {
    case Step::kIdle:
      return;
    case Step::kReplacing:
      NewFileDiscard(save.fresh);
      break;
    case Step::kInPlace:
      break;
    case Step::kFlushed:
      // The new bytes are whole in the file: the journal has nothing left
      // to undo.
      if (save.journal.dir >= 0) (void)RemoveJournal(save.journal);
      break;
    case Step::kOverwriting:
      // Whatever fails here cannot be reported any better than the failure
      // that led here; a journal that could not be made good stays.
      if (RestoreInPlace() && save.journal.dir >= 0) (void)RemoveJournal(save.journal);
      break;
  }
  if (save.fd >= 0) (void)SysClose(save.fd);
  save.fd = -1;
  if (save.dir >= 0) (void)SysClose(save.dir);
  save.dir = -1;
  KeepJournal(save.journal);
  save.step = Step::kIdle;
}

// ===== Around the saves ====================================================

bool DosSaveTarget(const ShortString& name, char (&target)[PATH_MAX]) {
  char path[PATH_MAX];
  if (!TakeDosName(name, path)) return false;
  const DosFound found = FindTarget(path, target);
  if (found.lead == DosLead::kRefused) {
    errno = EACCES;
    return false;
  }
  // A link to nothing is saved through by none: its name is the file's.
  if (found.lead == DosLead::kNothing) std::memcpy(target, path, sizeof path);
  return true;
}

bool DosLinkLeadsNowhere(const ShortString& name) {
  char path[PATH_MAX];
  char target[PATH_MAX];
  struct stat st;
  return TakeDosName(name, path) && FindTarget(path, target).lead == DosLead::kNothing &&
         SysLstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// Never inlined: its four names would join the lock's frame, under which
// the journals' recovery runs, and the stack-clash probes touch every page
// of a frame as it is made.
[[gnu::noinline]] void DosRemoveStrayTemporaries(const ShortString& name) {
  char path[PATH_MAX];
  if (!TakeDosName(name, path)) return;
  char target[PATH_MAX];
  if (FindTarget(path, target).lead == DosLead::kRefused) return;
  char dir_name[PATH_MAX];
  DirectoryOf(target, dir_name);
  const char* base = BaseOf(target);
  const int dir = SysOpen(dir_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir < 0) return;
  // Where other users make files, one of them may have made a file of
  // such a name: only the user's own are ours to remove. Where only the
  // user and root make entries, every such file is a killed save's, also
  // one that root's save had given the old file's owner.
  struct stat dir_st;
  const bool ours_alone = SysFstat(dir, &dir_st) == 0 && OnlyOursMayCreate(dir_st);
  const int listed = SysOpenAt(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  DIR* d = listed < 0 ? nullptr : SysFdOpenDir(listed);
  if (d == nullptr && listed >= 0) (void)SysClose(listed);
  while (const dirent* e = d != nullptr ? SysReadDir(d) : nullptr) {
    if (!IsNewFileTemporaryOf(e->d_name, base)) continue;
    struct stat st;
    if (SysFstatAt(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        (ours_alone || st.st_uid == geteuid()))
      (void)SysUnlinkAt(dir, e->d_name, 0);
  }
  if (d != nullptr) (void)SysCloseDir(d);
  (void)SysClose(dir);
}

void DosHoldLock(int fd) {
  if (save.lock_fd >= 0 && save.lock_fd != fd) (void)SysClose(save.lock_fd);
  save.lock_fd = fd;
  save.lock_reads = false;
}

int DosLockDescriptor() { return save.lock_reads ? -1 : save.lock_fd; }

void DosHoldReadLock(int fd) {
  DosHoldLock(fd);
  save.lock_reads = fd >= 0;
}

int DosReadLockDescriptor() { return save.lock_reads ? save.lock_fd : -1; }

bool DosSaveReplaces() { return save.step == Step::kReplacing; }
bool DosSaveUnnamed() { return save.step == Step::kReplacing && save.fresh.unnamed; }
