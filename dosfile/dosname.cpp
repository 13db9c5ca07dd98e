// Names on disk: the letter-case search and the target of a link. A break
// noted during one of these calls ends the program at once: when names are
// looked up, nothing of the file layer's is open.

#include "dosfile/dosname.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "console/console.h"
#include "dosfile/doscall.h"
#include "dosfile/dosfile.h"

namespace {

// As many links as the system follows in one name.
constexpr int kMostLinks = 40;

void EndOnBreak() {
  if (errno == EINTR) CheckBreak();
}

}  // namespace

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
  while (const dirent* e = SysReadDir(d))
    if (DosSameName(e->d_name, base) && (best[0] == '\0' || std::strcmp(e->d_name, best) < 0))
      std::strcpy(best, e->d_name);
  EndOnBreak();
  (void)SysCloseDir(d);
  EndOnBreak();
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

bool FindTarget(char (&path)[PATH_MAX], char (&target)[PATH_MAX]) {
  FindOnDisk(path);
  std::strcpy(target, path);
  // Link by link, each taken relative to its own directory: the name stays
  // as short as the links make it, wherever the game lives.
  for (int hops = 0; hops <= kMostLinks; ++hops) {
    struct stat st;
    if (SysLstat(target, &st) != 0) {
      EndOnBreak();
      if (hops == 0) return true;  // no file yet: its name is the target
      break;                       // a link that leads nowhere
    }
    if (!S_ISLNK(st.st_mode)) return true;
    if (hops == kMostLinks || !FollowOnce(target)) {
      EndOnBreak();
      break;
    }
  }
  std::strcpy(target, path);
  return false;
}
