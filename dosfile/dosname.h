// Names on disk, for the file services: the name a program gives, the
// entry it finds in another letter case, and the file a symbolic link
// leads to. Each call works in the buffers it is given; nothing is kept.
#pragma once

#include <climits>

#include "console/shortstring.h"
#include "dosfile/dospath.h"  // DirectoryOf and BaseOf, which go with these

// path := the name; false when it cannot name a file (a NUL inside).
bool TakeDosName(const ShortString& name, char (&path)[PATH_MAX]);
// When path names nothing, looks in its directory for an entry whose name
// differs only in letter case and takes that name instead. Such names have
// the same length, so the path's buffer holds it. Among several, the first
// in byte order wins, so the choice does not depend on directory order.
void FindOnDisk(char (&path)[PATH_MAX]);
// FindOnDisk, then target := the regular file a save puts its bytes in
// place of: a link stays a link, and what is replaced is the file it leads
// to. False for a link that leads nowhere; the target is then the link
// itself, which a save refuses to write through (dossave.cpp).
bool FindTarget(char (&path)[PATH_MAX], char (&target)[PATH_MAX]);
