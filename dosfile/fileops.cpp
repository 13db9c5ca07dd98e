// The file layer's system calls as the program makes them.

#include "dosfile/fileops.h"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "dosfile/fileops_real.h"

// Inode numbers and file offsets beyond 32 bits, on 32-bit systems too.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8, "needs a large-file build (_FILE_OFFSET_BITS=64)");

// The table's arguments come in parentheses of their own, and `posix`
// names a procedure: neither may be put in parentheses again.
#define FS_CALL(result, name, trace, parameters, arguments, posix, retry, test) \
  result Fs##name parameters { return posix arguments; }  // NOLINT(bugprone-macro-parentheses)
#include "dosfile/fileops_calls.h"
#undef FS_CALL
