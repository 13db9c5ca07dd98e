// The file layer's system calls (dosfile/fileops.h) for tests that fail or
// kill one of them: each call counts itself once armed, and the chosen one
// fails with the chosen errno, or the process is killed as it enters it.
// A test or tool that links injected_fileops gets these instead of the
// program's, since the linker then never takes fileops.o from the archive.
#pragma once

#include "dosfile/fileops.h"

constexpr int kMostInjectedCalls = 1024;

// Kept in memory shared with the children that save, so that the parent
// learns how far a child got.
struct Injection {
  bool armed;                          // counting: what is under test has begun
  int fail_at;                         // the call (from 1) that fails; 0 for none
  int kill_at;                         // the call (from 1) the process is killed at; 0 for none
  char kill_call[12];                  // or the call of this name that is killed at ...
  int kill_nth;                        //   ... the nth time it is made (from 1); 0 for none
  int named_calls;                     //   calls of that name made so far
  bool stop_instead;                   //   that call stops the process (SIGSTOP), to go on when continued
  int error;                           // the failing call's errno
  bool with_break;                     // a Ctrl-Break is noted as the call is cut short
  bool no_tmpfile;                     // the file system has no unnamed temporary files
  bool no_extras;                      // the file system cannot take the old file's ACL and attributes
  bool no_naming;                      // an unnamed file cannot be named (no /proc, linkat refused)
  char home[256];                      // the user's home in the password database: "" the real
                                       // one, "-" no entry
  int calls;                           // calls made since armed
  bool hit;                            // the chosen call was made, and failed
  char what[16];                       // its name
  char trace[kMostInjectedCalls][12];  // the name of each call made since armed, as far as it goes
};

// Null until a test maps one (MapInjection); then read by every call.
extern Injection* injection;

// A fresh Injection in shared memory; false when none can be mapped.
bool MapInjection();
void UnmapInjection();
