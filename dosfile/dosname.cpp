// Names on disk: the letter-case search and the target of a link. A break
// noted during one of these calls ends the program at once: when names are
// looked up, nothing of the file layer's is open.

#include "dosfile/dosname.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "console/console.h"
#include "dosfile/doscall.h"
#include "dosfile/dosfile.h"

namespace {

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

bool FindTarget(char (&path)[PATH_MAX], char (&target)[PATH_MAX]) {
  FindOnDisk(path);
  std::strcpy(target, path);
  struct stat st;
  int result = SysLstat(path, &st);
  if (result != 0) EndOnBreak();
  if (result == 0 && S_ISLNK(st.st_mode) && SysRealPath(path, target) == nullptr) {
    EndOnBreak();
    std::strcpy(target, path);
    return false;
  }
  return true;
}
