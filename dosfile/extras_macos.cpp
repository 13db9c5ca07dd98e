// A file's ACL and extended attributes, copied by fcopyfile.

#include <copyfile.h>

#include "dosfile/fileops.h"

int FsCopyAccessList(int from, int to) { return fcopyfile(from, to, nullptr, COPYFILE_ACL) < 0 ? -1 : 0; }
int FsCopyAttributes(int from, int to) { return fcopyfile(from, to, nullptr, COPYFILE_XATTR) < 0 ? -1 : 0; }
