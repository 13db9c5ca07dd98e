// Paths taken apart as strings, with no call on the disk, so that the
// retrying calls (doscall.cpp) and the name lookups (dosname.cpp) both use
// them without calling each other.
#pragma once

#include <climits>

// dir := the directory part of path ("." for a bare name, "/" for a name
// at the root).
void DirectoryOf(const char* path, char (&dir)[PATH_MAX]);
// The last part of path.
const char* BaseOf(const char* path);
