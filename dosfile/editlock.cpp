// The edit lock: flock on the monster file's inode (or, before there is a
// file, on its directory), its holder read back from /proc/locks where the
// system has that table.

#include "dosfile/editlock.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config.h"
#if HAVE_SYS_SYSMACROS_H
#include <sys/sysmacros.h>
#endif

#include "console/console.h"
#include "dosfile/doscall.h"
#include "dosfile/dosfile.h"
#include "dosfile/dosname.h"

namespace {

// A lock the holder let go of between our try and our look at the table,
// or a file replaced between our open and our lock, is tried again this often.
constexpr int kTries = 5;

// Where a failed recovery of a journal is reported.
constexpr DosPlace kRecoverPlace = {0x13A4, 0x0010};

// ===== The holder ==========================================================

// The process holding an flock on the file `st` describes, or 0. The file
// is the kernel's, not the layer's: read as it stands, no fault injected.
long HolderOf(const struct stat& st) {
#if !HAVE_PROC_LOCKS
  (void)st;
  return 0;
#else
  std::FILE* f = std::fopen("/proc/locks", "re");
  if (f == nullptr) return 0;
  long found = 0;
  char line[256];
  while (found == 0 && std::fgets(line, sizeof line, f) != nullptr) {
    // "1: FLOCK  ADVISORY  WRITE 4242 fd:00:1234 0 EOF"; a waiter's line
    // has "->" where the kind stands, and is not the holder. Inode numbers
    // pass 2^32 on 64-bit file systems, also in a 32-bit build.
    char kind[16];
    long pid = 0;
    unsigned major_no = 0, minor_no = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &major_no, &minor_no, &inode) != 5)
      continue;
    if (std::string_view(kind) == "FLOCK" && major_no == major(st.st_dev) && minor_no == minor(st.st_dev) &&
        inode == static_cast<unsigned long long>(st.st_ino) && pid > 0)
      found = pid;
  }
  (void)std::fclose(f);
  return found;
#endif
}

// ===== What is locked ======================================================

// The monster file, opened for no use but the lock: any open file takes
// an flock. -1 when there is none; `is_file` says which was opened.
// A reader never opens it for writing.
int OpenLockTarget(char (&path)[PATH_MAX], char (&target)[PATH_MAX], DosFound& found, bool writer,
                   bool& is_file) {
  is_file = true;
  int fd = OpenTarget(path, target, found, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0 && errno == EACCES && writer && found.lead != DosLead::kRefused)
    fd = OpenTarget(path, target, found, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd >= 0 || errno != ENOENT) return fd;
  // No file yet: its directory stands for it until the first save makes
  // one, and that save moves the lock to the new file.
  is_file = false;
  char dir[PATH_MAX];
  DirectoryOf(path, dir);
  return SysOpen(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
}

// Whether the name still leads to the open file: a save that replaced it
// between our open and our lock has moved the lock to another file. Never
// inlined, as Resolve (dosname.cpp): its names would join the lock's frame.
[[gnu::noinline]] bool StillThere(int fd, const char (&path)[PATH_MAX], bool is_file) {
  char again[PATH_MAX], target[PATH_MAX];
  std::memcpy(again, path, sizeof again);
  const DosFound found = FindTarget(again, target);
  if (!is_file) return found.lead == DosLead::kNothing;
  struct stat open_one;
  return found.lead == DosLead::kFile && SysFstat(fd, &open_one) == 0 && open_one.st_dev == found.st.st_dev &&
         open_one.st_ino == found.st.st_ino;
}

// The name whose lock was refused for a link not followed, and that link.
struct RefusalState {
  char path[PATH_MAX];  // the monster file's name, as found on disk
  char link[PATH_MAX];  // the link on its way that is not followed
};

RefusalState refusal;

// False, with the holder kLinkNotFollowed, for a link not followed.
bool RefuseLink(const char (&path)[PATH_MAX], const char (&link)[PATH_MAX], long& holder_pid) {
  std::memcpy(refusal.path, path, sizeof refusal.path);
  std::memcpy(refusal.link, link, sizeof refusal.link);
  holder_pid = kLinkNotFollowed;
  return false;
}

}  // namespace

// ===== The lock ============================================================

namespace {

bool TakeLock(std::string_view file_name, bool writer, long& holder_pid) {
  const ShortString name = Str(file_name);
  holder_pid = 0;
  if (DosLockDescriptor() >= 0) return true;
  char path[PATH_MAX], target[PATH_MAX];
  // Nothing to lock (no name, no directory to open): nothing can be edited
  // either, and the file's own failures say so.
  if (!TakeDosName(name, path)) return true;
  for (int tries = 0; tries < kTries; ++tries) {
    bool is_file = true;
    DosFound found{};
    int fd = OpenLockTarget(path, target, found, writer, is_file);
    if (fd < 0 && found.lead == DosLead::kRefused) return RefuseLink(path, target, holder_pid);
    // A call cut short by a break ends the program here, as a break does.
    if (fd < 0 && errno == EINTR) CheckBreak();
    if (fd < 0) return true;
    if (SysFlock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (!StillThere(fd, path, is_file)) {
        (void)SysClose(fd);
        continue;
      }
      DosHoldLock(fd);
      if (!writer) {
        DosPreviewJournals(name, kRecoverPlace);
        return true;
      }
      DosRemoveStrayTemporaries(name);
      DosRecoverJournals(name, kRecoverPlace);
      return true;
    }
    if (errno == EINTR) {
      (void)SysClose(fd);
      CheckBreak();
    }
    if (errno != EWOULDBLOCK) {
      // A file system without flock (some network ones) cannot keep two
      // editors apart; the editor runs as it did before there was a lock.
      (void)SysClose(fd);
      return true;
    }
    struct stat st;
    if (SysFstat(fd, &st) == 0) holder_pid = HolderOf(st);
    (void)SysClose(fd);
    if (holder_pid != 0) return false;
  }
  return false;
}

}  // namespace

bool TakeEditLock(std::string_view file_name, long& holder_pid) {
  return TakeLock(file_name, true, holder_pid);
}

bool TakeReadLock(std::string_view file_name, long& holder_pid) {
#if !HAVE_OFD_LOCKS
  // Without locks of an open file, a reader cannot wait out an in-place
  // save: it is refused beside an editor, as an import is.
  return TakeLock(file_name, false, holder_pid);
#else
  const ShortString name = Str(file_name);
  holder_pid = 0;
  char path[PATH_MAX], target[PATH_MAX];
  if (!TakeDosName(name, path)) return true;
  for (int tries = 0; tries < kTries; ++tries) {
    // No file to read, or one that may not be read: the reads say so.
    DosFound found{};
    int fd = OpenTarget(path, target, found, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0 && found.lead == DosLead::kRefused) return RefuseLink(path, target, holder_pid);
    if (fd < 0 && errno == EINTR) CheckBreak();
    if (fd < 0) return true;
    // Waits while a save rewrites the file in place; a file system
    // without such locks is read as it is.
    if (SysLockRange(fd, F_RDLCK) != 0 && errno == EINTR) {
      (void)SysClose(fd);
      CheckBreak();
    }
    if (!StillThere(fd, path, true)) {
      (void)SysClose(fd);
      continue;
    }
    DosHoldReadLock(fd);
    DosPreviewJournals(name, kRecoverPlace);
    return true;
  }
  return true;
#endif
}

void ReleaseEditLock() {
  // Closing the last descriptor of the open file drops its flock.
  DosHoldLock(-1);
}

void WriteEditLockRefusal(std::string_view file_name, long holder_pid) {
  if (holder_pid == kLinkNotFollowed) {
    char shown[PATH_MAX];
    (void)std::snprintf(shown, sizeof shown, "%.*s", static_cast<int>(file_name.size()), file_name.data());
    return DosSayRefusedLink(shown, refusal.path, refusal.link);
  }
  if (holder_pid > 0)
    (void)std::fprintf(stderr, "vmonedit: %.*s is being edited by process %ld; try again when it has ended\n",
                       static_cast<int>(file_name.size()), file_name.data(), holder_pid);
  else
    (void)std::fprintf(stderr,
                       "vmonedit: %.*s is being edited by another process; try again when it has ended\n",
                       static_cast<int>(file_name.size()), file_name.data());
}
