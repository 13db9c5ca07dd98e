// A file's ACL and extended attributes, copied through the C library's
// acl_*_np and extattr_* calls.

#include <cerrno>
#include <cstring>

#include <sys/acl.h>
#include <sys/extattr.h>
#include <sys/types.h>
#include <unistd.h>

#include "dosfile/fileops_real.h"

namespace {

constexpr int kNamespace = EXTATTR_NAMESPACE_USER;  // the system's own need privilege
constexpr std::size_t kNamesCapacity = 4096;        // a longer list is not copied (E2BIG)
constexpr std::size_t kValueCapacity = 16384;       // nor a longer value

}  // namespace

int RealFsCopyAccessList(int from, int to) {
  // ZFS keeps NFSv4 lists, UFS POSIX.1e ones; a file system with neither
  // has nothing to copy.
  acl_type_t type;
  if (fpathconf(from, _PC_ACL_NFS4) > 0)
    type = ACL_TYPE_NFS4;
  else if (fpathconf(from, _PC_ACL_EXTENDED) > 0)
    type = ACL_TYPE_ACCESS;
  else
    return 0;
  acl_t acl = acl_get_fd_np(from, type);
  if (acl == nullptr) return -1;
  int result = acl_set_fd_np(to, acl, type);
  int error = errno;
  acl_free(acl);
  errno = error;
  return result;
}

int RealFsCopyAttributes(int from, int to) {
  ssize_t length = extattr_list_fd(from, kNamespace, nullptr, 0);
  if (length < 0) return errno == EOPNOTSUPP ? 0 : -1;
  char names[kNamesCapacity];
  if (static_cast<std::size_t>(length) > sizeof names) {
    errno = E2BIG;
    return -1;
  }
  length = extattr_list_fd(from, kNamespace, names, sizeof names);
  if (length < 0) return -1;
  // Each name is its length in one byte, then the name without a NUL.
  char value[kValueCapacity];
  for (ssize_t at = 0; at < length;) {
    char name[256];
    std::size_t name_length = static_cast<unsigned char>(names[at]);
    if (at + 1 + static_cast<ssize_t>(name_length) > length) {
      errno = EIO;
      return -1;
    }
    std::memcpy(name, names + at + 1, name_length);
    name[name_length] = '\0';
    at += 1 + static_cast<ssize_t>(name_length);
    ssize_t size = extattr_get_fd(from, kNamespace, name, nullptr, 0);
    if (size < 0) return -1;
    if (static_cast<std::size_t>(size) > sizeof value) {
      errno = E2BIG;
      return -1;
    }
    size = extattr_get_fd(from, kNamespace, name, value, sizeof value);
    if (size < 0 || extattr_set_fd(to, kNamespace, name, value, static_cast<std::size_t>(size)) != size)
      return -1;
  }
  return 0;
}
