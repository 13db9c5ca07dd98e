// The bodies of the seam's calls that are not one system call made with the
// seam's own arguments, under names of their own: the posix column of
// fileops_calls.h names them. fileops.cpp's calls forward to them, and a
// test's copy of the seam calls them after its own checks, so that both
// make the same calls on the file. Each sits apart from the seam's names
// (here and in the one extras_*.cpp of the system): linking one never
// brings fileops.o.
#pragma once

#include "dosfile/fileops.h"

int RealFsMayWrite(const char* path);
int RealFsLinkUnnamed(int fd, int dir, const char* path);
int RealFsCopyAccessList(int from, int to);
int RealFsCopyAttributes(int from, int to);
int RealFsBirthOf(int fd, FsBirth* birth);
int RealFsHomeOfUser(char* home, std::size_t size);
int RealFsLockRange(int fd, int type);
int RealFsWaitToRead(int fd);
