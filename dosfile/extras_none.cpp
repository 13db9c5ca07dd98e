// Where the system has no calls for a file's ACL or extended attributes,
// what the old file carries cannot be seen, let alone copied: every copy
// fails, and a save rewrites an existing file in place, where it keeps
// them all.

#include <cerrno>

#include "dosfile/fileops_real.h"

int RealFsCopyAccessList(int, int) {
  errno = ENOTSUP;
  return -1;
}

int RealFsCopyAttributes(int, int) {
  errno = ENOTSUP;
  return -1;
}
