// Paths taken apart as strings.

#include "dosfile/dospath.h"

#include <cstring>

// Both functions cut at the last slash, so their results fit together.
void DirectoryOf(const char* path, char (&dir)[PATH_MAX]) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::strcpy(dir, ".");
    return;
  }
  // For "/x" the slash stays, or dir would be empty.
  std::size_t n = slash == path ? 1 : static_cast<std::size_t>(slash - path);
  std::memcpy(dir, path, n);
  dir[n] = '\0';
}

const char* BaseOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  // "a/" gives an empty string.
  return slash != nullptr ? slash + 1 : path;
}
