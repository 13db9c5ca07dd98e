// The edit lock: flock on the directory of the monster file, its holder
// read back from /proc/locks by that directory's device and inode where
// the system has that table.

#include "dosfile/editlock.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config.h"
#if HAVE_SYS_SYSMACROS_H
#include <sys/sysmacros.h>
#endif

#include "dosfile/dosfile.h"

namespace {

// ===== Module state ========================================================

struct EditLockState {
  int fd = -1;  // the locked directory (or file), open until the process ends
};

EditLockState editlock;

// A lock the holder let go of between our try and our look at the table is
// tried again, this often.
constexpr int kTries = 3;

// ===== The holder ==========================================================

// The process holding an flock on the file `st` describes, or 0.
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
    // has "->" where the kind stands, and is not the holder.
    char kind[16];
    long pid = 0;
    unsigned major_no = 0, minor_no = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &major_no, &minor_no, &inode) != 5)
      continue;
    if (std::string_view(kind) == "FLOCK" && major_no == major(st.st_dev) && minor_no == minor(st.st_dev) &&
        inode == st.st_ino && pid > 0)
      found = pid;
  }
  (void)std::fclose(f);
  return found;
#endif
}

// What the lock is taken on: the directory, or the file itself where the
// directory may not be read (then a save that replaces the file leaves the
// next editor a file of its own: the best that can be had there).
int OpenLockTarget(const ShortString& name) {
  char dir[PATH_MAX];
  if (!DosSaveDirectory(name, dir)) return -1;
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Unreadable, the directory cannot have been searched for the name in
  // another letter case either: the name as it stands is the file.
  if (fd < 0 && errno == EACCES) fd = open(ToStd(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  return fd;
}

}  // namespace

// ===== The lock ============================================================

bool TakeEditLock(std::string_view file_name, long& holder_pid) {
  const ShortString name = Str(file_name);
  holder_pid = 0;
  if (editlock.fd >= 0) return true;
  int fd = OpenLockTarget(name);
  // Nothing to lock (no directory to open): nothing can be edited either,
  // and the file's own failures say so.
  if (fd < 0) return true;
  for (int tries = 0; tries < kTries; ++tries) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      editlock.fd = fd;
      DosRemoveStrayTemporaries(name);
      return true;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      // A file system without flock (some network ones) cannot keep two
      // editors apart; the editor runs as it did before there was a lock.
      close(fd);
      return true;
    }
    struct stat st;
    if (fstat(fd, &st) == 0) holder_pid = HolderOf(st);
    if (holder_pid != 0) break;
  }
  close(fd);
  return false;
}

void ReleaseEditLock() {
  if (editlock.fd < 0) return;
  // Closing the last descriptor of the open file drops its flock.
  (void)close(editlock.fd);
  editlock.fd = -1;
}

void WriteEditLockRefusal(std::string_view file_name, long holder_pid) {
  if (holder_pid > 0)
    (void)std::fprintf(stderr, "vmonedit: %.*s is being edited by process %ld; try again when it has ended\n",
                       static_cast<int>(file_name.size()), file_name.data(), holder_pid);
  else
    (void)std::fprintf(stderr,
                       "vmonedit: %.*s is being edited by another process; try again when it has ended\n",
                       static_cast<int>(file_name.size()), file_name.data());
}
