// What the tests take from POSIX beyond what the file services' own
// stand-ins give (dosfile/posix_windows.h): the Windows build puts both
// before every unit test's file. Paths under /tmp are the current drive's
// \tmp, which under wine is the Linux /tmp.
#pragma once

#include <direct.h>

#include <cstdlib>
#include <cstring>

#include "dosfile/fileops.h"

inline char* mkdtemp(char* name) {
  if (_mktemp_s(name, std::strlen(name) + 1) != 0 || _mkdir(name) != 0) return nullptr;
  return name;
}
inline int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
inline int lstat(const char* path, struct stat* st) { return FsLstat(path, st); }
inline int mkdir(const char* path, int) { return FsMkdir(path, 0777); }
