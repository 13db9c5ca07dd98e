// A file's ACL and extended attributes, copied through libacl and libattr.

#include <cerrno>

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <sys/acl.h>

#include "dosfile/fileops_real.h"

int RealFsCopyAccessList(int from, int to) {
  acl_t acl = acl_get_fd(from);
  if (acl == nullptr) return errno == ENOTSUP ? 0 : -1;
  int result = acl_set_fd(to, acl);
  int error = errno;
  acl_free(acl);
  errno = error;
  return result;
}

int RealFsCopyAttributes(int from, int to) {
  // Only the names matter to the library's messages, and it gets no place
  // to write them: a failure is told by the result alone.
  return attr_copy_fd("", from, "", to, nullptr, nullptr);
}
