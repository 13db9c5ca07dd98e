// Names on disk: the letter-case search, the target of a link and the
// one open of the monster file that judges the links on its way. A break
// noted during one of these calls ends the program at once: when names are
// looked up, nothing of the file layer's is open.

#include "dosfile/dosname.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#include "config.h"
#include "console/console.h"
#include "console/printable.h"
#include "dosfile/doscall.h"
#include "dosfile/dosfile.h"
#include "dosfile/dosnote.h"
#include "dosfile/trust.h"

namespace {

// As many links as the system follows in one name.
constexpr int kMostLinks = 40;

// A directory is held only to make names in it, look at them and flush it.
#if HAVE_O_PATH
constexpr int kHoldDirectory = O_PATH;
#else
constexpr int kHoldDirectory = O_RDONLY;
#endif

// Goes by errno alone, so it must follow the failing call before anything else can change errno.
void EndOnBreak() {
  if (errno == EINTR) CheckBreak();
}

}  // namespace

// The loop stops at the first NUL in either name, and the last comparison holds only if both ended
// there: "MON" against "MONS" ends as NUL against 'S', which is false.
bool DosSameName(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (UpperCaseChar(static_cast<unsigned char>(*a)) != UpperCaseChar(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

bool TakeDosName(const ShortString& name, char (&path)[PATH_MAX]) {
  if (std::memchr(name.chars, '\0', name.length) != nullptr) return false;
  std::memcpy(path, name.chars, name.length);
  path[name.length] = '\0';
  return true;
}

void FindOnDisk(char (&path)[PATH_MAX]) {
  struct stat st;
  // A name that exists as given wins over other spellings, and lstat lets a dangling link count as
  // existing.
  if (SysLstat(path, &st) == 0) return;
  EndOnBreak();
  if (errno != ENOENT) return;
  char* base = path + (BaseOf(path) - path);
  if (*base == '\0') return;
  char dir[PATH_MAX];
  DirectoryOf(path, dir);
  DIR* d = SysOpenDir(dir);
  if (d == nullptr) {
    EndOnBreak();
    return;
  }
  char best[NAME_MAX + 1] = "";
  // Of "Mon" and "MON", "MON" is kept, since 'O' sorts before 'o'.
  while (const dirent* e = SysReadDir(d))
    if (DosSameName(e->d_name, base) && (best[0] == '\0' || std::strcmp(e->d_name, best) < 0))
      std::strcpy(best, e->d_name);
  EndOnBreak();
  (void)SysCloseDir(d);
  EndOnBreak();
  // Copied without its NUL: the lengths are equal, so the terminator already in path still ends
  // it.
  if (best[0] != '\0') std::memcpy(base, best, std::strlen(best));
}

// target := where the link at target leads, one step: its text, taken from
// the link's directory where it is relative. False when it does not fit.
bool FollowOnce(char (&target)[PATH_MAX]) {
  char text[PATH_MAX];
  const ssize_t n = SysReadLink(target, text, sizeof text - 1);
  if (n < 0) return false;
  text[n] = '\0';
  char dir[PATH_MAX];
  DirectoryOf(target, dir);
  if (text[0] == '/' || std::strcmp(dir, ".") == 0) {
    std::memcpy(target, text, static_cast<std::size_t>(n) + 1);
    return true;
  }
  const int length = std::snprintf(target, sizeof target, "%s/%s", dir, text);
  return length > 0 && length < static_cast<int>(sizeof target);
}

namespace {

// A name looked at while something changed it is looked at again this often.
constexpr int kTries = 5;

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Follows the links from path, judging each; false when the file at the
// end is not the one the links were judged against (it changed meanwhile).
// Never inlined: its names would join the frames of the lock and the
// opens, whose every page the stack-clash probes touch.
[[gnu::noinline]] bool Resolve(const char (&path)[PATH_MAX], char (&target)[PATH_MAX], DosFound& found) {
  std::strcpy(target, path);
  found.lead = DosLead::kNothing;
  struct stat end {};
  bool ends = false;  // `end` is what the whole chain leads to
  // Link by link, each taken relative to its own directory: the name stays
  // as short as the links make it, wherever the game lives.
  for (int hops = 0; hops <= kMostLinks; ++hops) {
    struct stat st;
    if (SysLstat(target, &st) != 0) {
      EndOnBreak();
      // No file yet: its name, or where a link of the chain leads, is the target.
      return hops == 0 || !ends;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (hops > 0 && (!ends || st.st_dev != end.st_dev || st.st_ino != end.st_ino)) return false;
      found.lead = DosLead::kFile;
      found.st = st;
      return true;
    }
    if (hops == 0) {
      ends = SysStat(path, &end) == 0;
      if (!ends) EndOnBreak();
    }
    char dir[PATH_MAX];
    DirectoryOf(target, dir);
    struct stat dir_st;
    const bool judged = SysStat(dir, &dir_st) == 0;
    if (!judged) EndOnBreak();
    if (!judged || !MayFollowLink(st, dir_st, ends ? &end : nullptr)) {
      found.lead = DosLead::kRefused;
      return true;
    }
    char link[PATH_MAX];
    std::strcpy(link, target);
    if (hops == kMostLinks || !FollowOnce(target)) {
      EndOnBreak();
      break;
    }
    // The text read must be the judged link's: one put in its place by
    // another owner between the look and the read is looked at anew.
    struct stat read {};
    if (SysLstat(link, &read) != 0 || !S_ISLNK(read.st_mode) || read.st_uid != st.st_uid ||
        !SameInode(read, st)) {
      EndOnBreak();
      return false;
    }
  }
  std::strcpy(target, path);
  found.lead = DosLead::kBroken;
  return true;
}

}  // namespace

DosFound FindTarget(char (&path)[PATH_MAX], char (&target)[PATH_MAX]) {
  FindOnDisk(path);
  DosFound found{};
  for (int tries = 0; tries < kTries; ++tries)
    if (Resolve(path, target, found)) return found;
  // Changed at every look: someone is moving it about as it is looked at.
  std::strcpy(target, path);
  found.lead = DosLead::kRefused;
  return found;
}

int DosCheckLockedFile(const struct stat& st) {
  NoteReplacedFile(false);
  const int lock = DosLockDescriptor();
  if (lock < 0) return 0;
  struct stat locked;
  if (SysFstat(lock, &locked) != 0) return errno;
  if (S_ISDIR(locked.st_mode) || SameInode(locked, st)) return 0;
  NoteReplacedFile(true);
  return EACCES;
}

int OpenTarget(char (&path)[PATH_MAX], char (&target)[PATH_MAX], DosFound& found, int flags, mode_t mode) {
  NoteRefusedLink("");
  NoteReplacedFile(false);
  for (int tries = 0; tries < kTries; ++tries) {
    found = FindTarget(path, target);
    if (found.lead == DosLead::kRefused) {
      NoteRefusedLink(target);
      errno = EACCES;
      return -1;
    }
    // Only made, never opened, where nothing was there.
    const int exclusive = found.lead == DosLead::kNothing && (flags & O_CREAT) != 0 ? O_EXCL : 0;
    const int fd = SysOpen(target, flags | exclusive | O_NOFOLLOW, mode);
    if (fd < 0) {
      // Something was made there since, or a link put where a file was.
      if ((errno == EEXIST && exclusive != 0) || (errno == ELOOP && found.lead == DosLead::kFile)) continue;
      return -1;
    }
    struct stat st;
    if (SysFstat(fd, &st) != 0) {
      const int error = errno;
      (void)SysClose(fd);
      errno = error;
      return -1;
    }
    if (exclusive != 0 || (found.lead == DosLead::kFile && SameInode(st, found.st))) {
      found.lead = DosLead::kFile;
      found.st = st;
      // Nothing is read from or written to a file another program put in
      // place of the locked one. A file made here just now is this run's.
      const int error = exclusive != 0 ? 0 : DosCheckLockedFile(st);
      if (error == 0) return fd;
      (void)SysClose(fd);
      errno = error;
      return -1;
    }
    (void)SysClose(fd);
  }
  NoteRefusedLink(target);
  errno = EACCES;
  return -1;
}

int HoldTargetsDirectory(const char* target, const DosFound& found) {
  char dir_name[PATH_MAX];
  DirectoryOf(target, dir_name);
  const int dir = SysOpen(dir_name, kHoldDirectory | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir < 0) return -1;
  struct stat st;
  const bool there = SysFstatAt(dir, BaseOf(target), &st, AT_SYMLINK_NOFOLLOW) == 0;
  int error = errno;
  if (found.lead == DosLead::kFile ? there && SameInode(st, found.st) : !there && error == ENOENT) return dir;
  if (there || error == ENOENT) error = EAGAIN;
  (void)SysClose(dir);
  errno = error;
  return -1;
}

void DosSayRefusedLink(const char* shown, const char* path, const char* link) {
  const PrintableName file = Printable(shown);
  if (std::strcmp(path, link) == 0) {
    (void)std::fprintf(stderr, "vmonedit: %s: a link another user made, not followed\n", file.text);
    return;
  }
  (void)std::fprintf(stderr, "vmonedit: %s: leads to %s, a link another user made, not followed\n", file.text,
                     Printable(link).text);
}
