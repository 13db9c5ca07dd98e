// Names on disk, for the file services: the name a program gives, the
// entry it finds in another letter case, and the file a symbolic link
// leads to. Each call works in the buffers it is given; nothing is kept.
#pragma once

#include <climits>

#include <sys/stat.h>

#include "console/shortstring.h"
#include "dosfile/dospath.h"  // DirectoryOf and BaseOf, which go with these

// path := the name; false when it cannot name a file (a NUL inside).
bool TakeDosName(const ShortString& name, char (&path)[PATH_MAX]);
// When path names nothing, looks in its directory for an entry whose name
// differs only in letter case and takes that name instead. Such names have
// the same length, so the path's buffer holds it. Among several, the first
// in byte order wins, so the choice does not depend on directory order.
void FindOnDisk(char (&path)[PATH_MAX]);
// What FindTarget finds at the end of a name's links.
enum class DosLead {
  kFile,     // something that is not a link is at the target: `st` is its status
  kNothing,  // nothing is there yet: the target is the name, or where a link that is followed
             // leads, which a save refuses to make (dossave.cpp)
  kBroken,   // a loop of links, or one too long to follow: the target is the name itself
  kRefused,  // a link the rule for links (trust.h, MayFollowLink) does not follow: the target is
             // that link, and nothing is read or written through it
};

struct DosFound {
  DosLead lead;    // see above
  struct stat st;  // kFile: the target's status, taken without following a link
};

// FindOnDisk, then target := the file a save puts its bytes in place of: a
// link stays a link, and what is replaced is the file it leads to. Each link
// on the way is judged by MayFollowLink before it is followed; the file at
// the end must be the one the links were judged against, else the name is
// looked at again. Directories in a link's text are the kernel's to follow:
// the rule judges a link by the file it ends at, whatever the way there.
DosFound FindTarget(char (&path)[PATH_MAX], char (&target)[PATH_MAX]);

// The one way the monster file is opened: FindTarget, then the target is
// opened with `flags` and O_NOFOLLOW (O_EXCL as well where nothing was
// there and O_CREAT is asked for), and fstat must find the very inode that
// was judged; a name changed between the look and the open (a save's
// rename) is looked at again. -1 with errno; for a link not followed,
// EACCES, with the refusal noted for the failure's line; and EACCES, noted
// as a replacement (DosCheckLockedFile), for a file not the one locked.
int OpenTarget(char (&path)[PATH_MAX], char (&target)[PATH_MAX], DosFound& found, int flags, mode_t mode);

// Whether the file `st` describes, found at the monster file's name, may be
// read or written under the edit lock this process holds: 0 where it holds
// none, holds it on a directory (there was no file yet), or on this very
// file. Else another program put a file of its own in the locked one's
// place (a rename over it): the lock does not keep others from that file,
// and this run's table is not its; EACCES, noted for the failure's line.
// Another errno where the locked file cannot be looked at.
int DosCheckLockedFile(const struct stat& st);

// The directory that holds what FindTarget found, held open (O_PATH where
// the system has it), once fstatat of the target's name in it finds the
// same inode (or, for kNothing, nothing). -1 with errno: EAGAIN where the
// name changed since it was found.
int HoldTargetsDirectory(const char* target, const DosFound& found);

// The line that tells of a link not followed, on standard error, with
// `shown` the monster file's name as the operator knows it, and `link` the
// link (a target of kRefused) reached from `path`.
void DosSayRefusedLink(const char* shown, const char* path, const char* link);
