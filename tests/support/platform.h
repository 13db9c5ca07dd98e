// What the build found the system to have (config.h), for the tests whose
// expectations follow from it.
#pragma once

#include <string>

#include "config.h"

// A save replaces an existing file with a new one only where the build can
// copy the old file's ACL and attributes; elsewhere it rewrites the file
// in place, where it keeps them.
constexpr bool kSavesReplaceFiles = HAVE_EXTRAS_COPY != 0;
constexpr const char* kRewritesInPlace =
    "this build has no calls to copy an ACL, so it rewrites every existing file in place";

// Where the system has locks of an open file, the commands that only read
// take a shared lock that an editor does not keep out; elsewhere they are
// refused beside an editor, as an import is.
constexpr bool kReadersBesideAnEditor = HAVE_OFD_LOCKS != 0;

// How a refused editor names the editor that holds the file: by its pid
// where the system lists locks with their holders, else only as another
// process.
inline std::string LockHolderWords(long pid) {
  return HAVE_PROC_LOCKS ? "by process " + std::to_string(pid) : std::string("by another process");
}
