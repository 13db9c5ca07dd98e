// A file's ACL and extended attributes, copied through libacl and libattr.
// Only a save that replaces a file copies them, so the two libraries are
// loaded at the first such copy, not at every start: a run that only reads
// the monsters neither maps them nor binds their symbols. A library that
// cannot be loaded fails the copy, and so the save, rather than lose what
// the file had.

#include <dlfcn.h>

#include <cerrno>

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <sys/acl.h>

#include "dosfile/fileops_real.h"

namespace {

// The libraries' calls, once loaded. Valid states: not yet tried (tried
// false, every call null); tried, each library's calls all there or all null.
struct Libraries {
  bool tried = false;                                 // the loads were tried; they are tried once
  decltype(&acl_get_fd) get_acl = nullptr;            // libacl's, null when it could not be loaded
  decltype(&acl_set_fd) set_acl = nullptr;            // libacl's
  decltype(&acl_free) free_acl = nullptr;             // libacl's
  decltype(&attr_copy_fd) copy_attributes = nullptr;  // libattr's, null when it could not be loaded
};

Libraries libraries;

// The sonames the build's libraries have (Debian's libacl1 and libattr1).
constexpr const char* kLibAcl = "libacl.so.1";
constexpr const char* kLibAttr = "libattr.so.1";

template <typename Call>
Call Find(void* library, const char* name) {
  // POSIX has dlsym's answer be usable as a function's address.
  return library == nullptr ? nullptr : reinterpret_cast<Call>(dlsym(library, name));
}

void Load() {
  if (libraries.tried) return;
  libraries.tried = true;
  void* acl = dlopen(kLibAcl, RTLD_NOW | RTLD_LOCAL);
  Libraries& l = libraries;
  l.get_acl = Find<decltype(l.get_acl)>(acl, "acl_get_fd");
  l.set_acl = Find<decltype(l.set_acl)>(acl, "acl_set_fd");
  l.free_acl = Find<decltype(l.free_acl)>(acl, "acl_free");
  if (l.get_acl == nullptr || l.set_acl == nullptr || l.free_acl == nullptr) {
    l.get_acl = nullptr;
    l.set_acl = nullptr;
    l.free_acl = nullptr;
  }
  l.copy_attributes =
      Find<decltype(l.copy_attributes)>(dlopen(kLibAttr, RTLD_NOW | RTLD_LOCAL), "attr_copy_fd");
}

}  // namespace

int RealFsCopyAccessList(int from, int to) {
  Load();
  if (libraries.get_acl == nullptr) {
    errno = ELIBACC;
    return -1;
  }
  acl_t acl = libraries.get_acl(from);
  if (acl == nullptr) return errno == ENOTSUP ? 0 : -1;
  int result = libraries.set_acl(to, acl);
  int error = errno;
  libraries.free_acl(acl);
  errno = error;
  return result;
}

int RealFsCopyAttributes(int from, int to) {
  Load();
  if (libraries.copy_attributes == nullptr) {
    errno = ELIBACC;
    return -1;
  }
  // Only the names matter to the library's messages, and it gets no place
  // to write them: a failure is told by the result alone.
  return libraries.copy_attributes("", from, "", to, nullptr, nullptr);
}
