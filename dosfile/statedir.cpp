#include "dosfile/statedir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dosfile/doscall.h"

namespace {

// The base directory as the environment names it; false when it does not.
bool StateBase(char (&dir)[PATH_MAX]) {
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

bool OwnedByUsOrRoot(const struct stat& st) { return st.st_uid == geteuid() || st.st_uid == 0; }

bool WritableByOthers(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// A directory on the way down to the state directory, links followed.
bool TrustedOnTheWay(const struct stat& st) {
  return S_ISDIR(st.st_mode) && OwnedByUsOrRoot(st) && (!WritableByOthers(st) || (st.st_mode & S_ISVTX) != 0);
}

// The state directory or one below it: seen by lstat, so no link passes.
bool TrustedOwn(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && !WritableByOthers(st);
}

// Looks at (and, where missing, makes) each directory of path, down from
// the root; those of own_from characters or more must be the user's own.
bool CheckDown(char* path, std::size_t own_from) {
  for (char* slash = std::strchr(path + 1, '/');; slash = std::strchr(slash + 1, '/')) {
    if (slash != nullptr) *slash = '\0';
    const bool own = std::strlen(path) >= own_from;
    struct stat st;
    int result = own ? SysLstat(path, &st) : SysStat(path, &st);
    if (result != 0 && errno == ENOENT) {
      if (SysMkdir(path, 0700) != 0 && errno != EEXIST) return false;
      result = own ? SysLstat(path, &st) : SysStat(path, &st);
    }
    const int error = errno;
    if (slash != nullptr) *slash = '/';
    if (result != 0) {
      errno = error;
      return false;
    }
    if (!(own ? TrustedOwn(st) : TrustedOnTheWay(st))) {
      errno = EPERM;
      return false;
    }
    if (slash == nullptr) return true;
  }
}

}  // namespace

bool TrustedStateDirectory(const char* sub, char (&dir)[PATH_MAX]) {
  if (!StateBase(dir)) {
    errno = ENOENT;
    return false;
  }
  const std::size_t own_from = std::strlen(dir);
  if (sub != nullptr && sub[0] != '\0') {
    const std::size_t n = std::strlen(dir);
    if (std::snprintf(dir + n, sizeof dir - n, "/%s", sub) >= static_cast<int>(sizeof dir - n)) {
      errno = ENAMETOOLONG;
      return false;
    }
  }
  return CheckDown(dir, own_from);
}

int OpenTrustedFile(const char* path) {
  const int fd = SysOpen(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct stat st;
  if (SysFstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || !MakeBlocking(fd)) {
    (void)SysClose(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}
