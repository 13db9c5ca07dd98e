// A file's ACL and extended attributes, copied by fcopyfile.

#include <copyfile.h>

#include "dosfile/fileops_real.h"

int RealFsCopyAccessList(int from, int to) { return fcopyfile(from, to, nullptr, COPYFILE_ACL) < 0 ? -1 : 0; }
int RealFsCopyAttributes(int from, int to) { return fcopyfile(from, to, nullptr, COPYFILE_XATTR) < 0 ? -1 : 0; }
