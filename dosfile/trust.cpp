// The trust rule and the state directory (trust.h). Every name is opened
// from a directory held open, one part at a time, so that no length of a
// path is a limit and no link met on the way is taken for the file.

#include "dosfile/trust.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "config.h"
#include "console/printable.h"
#include "dosfile/doscall.h"

namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

// A directory on the way is held only to open the next part in it.
#if HAVE_O_PATH
constexpr int kHoldDirectory = O_PATH;
#else
constexpr int kHoldDirectory = O_RDONLY;
#endif

bool OursOrRoot(uid_t uid) { return uid == geteuid() || uid == 0; }

// Holds the directory `path` (absolute), opened one part at a time from the
// root, following links as in a name the user gives. -1 with errno.
int OpenPath(const char* path) {
  int dir = SysOpen("/", kHoldDirectory | O_DIRECTORY | O_CLOEXEC, 0);
  for (const char* at = path; dir >= 0;) {
    while (*at == '/') ++at;
    const std::size_t n = std::strcspn(at, "/");
    if (n == 0) return dir;
    char part[NAME_MAX + 1];
    int next = -1;
    if (n > NAME_MAX) {
      errno = ENAMETOOLONG;
    } else {
      std::memcpy(part, at, n);
      part[n] = '\0';
      next = SysOpenAt(dir, part, kHoldDirectory | O_DIRECTORY | O_CLOEXEC, 0);
    }
    const int error = errno;
    (void)SysClose(dir);
    errno = error;
    dir = next;
    at += n;
  }
  return -1;
}

// Opens the parts below `base` (held open, and closed here) one by one,
// making the missing ones with `make`; the last is opened for reading. -1
// with errno.
int OpenBelow(int base, const char* const* parts, int count, bool make) {
  int dir = base;
  for (int i = 0; i < count && dir >= 0; ++i) {
    const int flags = (i + 1 == count ? O_RDONLY : kHoldDirectory) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = SysOpenAt(dir, parts[i], flags, 0);
    if (next < 0 && errno == ENOENT && make && (SysMkdirAt(dir, parts[i], 0700) == 0 || errno == EEXIST))
      next = SysOpenAt(dir, parts[i], flags, 0);
    const int error = errno;
    (void)SysClose(dir);
    errno = error;
    dir = next;
  }
  return dir;
}

void Show(StateDirectory& s, const char* base, const char* below) {
  std::size_t n = CopyPrintable(s.shown, sizeof s.shown, base);
  (void)CopyPrintable(s.shown + n, sizeof s.shown - n, below);
}

}  // namespace

Trust TrustOf(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return Trust::kNotPlain;
  if (st.st_nlink != 1) return Trust::kSecondName;
  if (!OursOrRoot(st.st_uid)) return Trust::kOtherOwner;
  if ((st.st_mode & kOthersWrite) != 0) return Trust::kOthersMayWrite;
  return Trust::kTrusted;
}

bool OnlyOursMayCreate(const struct stat& dir) {
  return S_ISDIR(dir.st_mode) && OursOrRoot(dir.st_uid) && (dir.st_mode & kOthersWrite) == 0;
}

bool MayFollowLink(const struct stat& link, const struct stat& dir, const struct stat* leads_to) {
#ifdef S_ISVTX
  const bool shared_sticky = (dir.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
#else
  const bool shared_sticky = false;  // a system without the sticky bit
#endif
  if (shared_sticky && link.st_uid != geteuid() && link.st_uid != dir.st_uid) return false;
  return OursOrRoot(link.st_uid) || (leads_to != nullptr && leads_to->st_uid == link.st_uid);
}

const char* TrustWords(Trust trust) {
  switch (trust) {
    case Trust::kTrusted:
      return "trusted";
    case Trust::kNotPlain:
      return "not a plain file";
    case Trust::kSecondName:
      return "a file with a second name";
    case Trust::kOtherOwner:
      return "left by another user";
    case Trust::kOthersMayWrite:
      return "writable by other users";
    case Trust::kSharedPlace:
      return "in a directory where other users make files";
  }
  return "";
}

int OpenTrusted(int dir, const char* name, bool dir_private, Trust& trust, struct stat& named) {
  trust = Trust::kTrusted;
  if (SysFstatAt(dir, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  trust = TrustOf(named);
  if (trust == Trust::kTrusted && !dir_private) trust = Trust::kSharedPlace;
  if (trust == Trust::kTrusted) {
    // Only a plain file is opened: opening a FIFO or a device can block,
    // or do something. What was looked at must be what is opened.
    int fd = SysOpenAt(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct stat opened {};
    if (SysFstat(fd, &opened) != 0) {
      const int error = errno;
      (void)SysClose(fd);
      errno = error;
      return -1;
    }
    trust = opened.st_dev == named.st_dev && opened.st_ino == named.st_ino ? TrustOf(opened) : Trust::kNotPlain;
    if (trust == Trust::kTrusted) return fd;
    (void)SysClose(fd);
  }
  errno = 0;
  return -1;
}

// ===== The state directory =================================================

StateDirectory OpenStateDirectory(bool make) {
  // Not the whole record zeroed: its name is written where it is known.
  StateDirectory s;
  s.fd = -1;
  s.lack = StateLack::kNone;
  s.error = 0;
  s.shown[0] = '\0';
  constexpr const char* kBelowState[] = {"vmonedit"};
  constexpr const char* kBelowHome[] = {".local", "state", "vmonedit"};
  const char* state = std::getenv("XDG_STATE_HOME");
  int fd = -1;
  // Not an absolute name of a directory: ignored.
  int base = state != nullptr && state[0] == '/' ? OpenPath(state) : -1;
  if (base < 0 && state != nullptr && state[0] == '/' && errno != ENOENT && errno != ENOTDIR) {
    s.lack = StateLack::kCannotMake;
    s.error = errno;
    return s;
  }
  if (base >= 0) {
    Show(s, state, "/vmonedit");
    fd = OpenBelow(base, kBelowState, 1, make);
  } else {
    const char* home = std::getenv("HOME");
    char from_database[kStateNameBytes];
    if (home == nullptr || home[0] != '/') {
      home = from_database;
      if (SysHomeOfUser(from_database, sizeof from_database) != 0 || home[0] != '/') {
        s.lack = StateLack::kNoHome;
        return s;
      }
    }
    Show(s, home, "/.local/state/vmonedit");
    base = OpenPath(home);
    fd = base < 0 ? -1 : OpenBelow(base, kBelowHome, 3, make);
  }
  if (fd < 0) {
    s.lack = errno == ENOENT && !make ? StateLack::kMissing : StateLack::kCannotMake;
    s.error = errno;
    return s;
  }
  struct stat st {};
  const bool looked = SysFstat(fd, &st) == 0;
  if (!looked || !OnlyOursMayCreate(st)) {
    s.lack = looked ? StateLack::kNotPrivate : StateLack::kCannotMake;
    s.error = errno;
    (void)SysClose(fd);
    return s;
  }
  s.fd = fd;
  s.lack = StateLack::kNone;
  return s;
}

const char* StateLackWords(const StateDirectory& state) {
  switch (state.lack) {
    case StateLack::kNone:
      return "there is one";
    case StateLack::kNoHome:
      return "no home directory is known";
    case StateLack::kMissing:
      return "it does not exist";
    case StateLack::kNotPrivate:
      return "it is not the user's own";
    case StateLack::kCannotMake:
      return std::strerror(state.error);
  }
  return "";
}
