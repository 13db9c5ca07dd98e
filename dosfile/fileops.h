// The system calls of the file layer, behind one seam: Fs<name> for each
// row of fileops_calls.h. The program links fileops.cpp, which makes them
// (those of more than one system call through fileops_real.h, and the one
// extras_*.cpp of its system that copies ACLs and attributes); a test links
// its own definitions instead, which can fail any one of them and otherwise
// make the same calls. Each returns what its system call returns: -1 (or a
// null pointer) with errno set on failure. Every call the file layer makes
// on a file or a directory is one of these (the failure line on standard
// output too); only the lock holder's lookup in /proc/locks, the kernel's
// own table, is read directly.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// What tells one file from another that later gets its device and inode
// numbers: its birth time, or its generation number, where the file
// system keeps one. A field the system does not give stays 0.
struct FsBirth {
  std::int64_t seconds;       // birth time
  std::uint32_t nanoseconds;  //
  std::uint64_t generation;   // the inode's generation number
};

#define FS_CALL(result, name, trace, parameters, arguments, posix, retry, test) result Fs##name parameters;
#include "dosfile/fileops_calls.h"
#undef FS_CALL
