// openpty, from wherever the system keeps it: <pty.h> (glibc, musl),
// <libutil.h> (FreeBSD) or <util.h> (macOS, NetBSD, OpenBSD).
#pragma once

#include <sys/types.h>

#if __has_include(<pty.h>)
#include <pty.h>
#elif __has_include(<libutil.h>)
#include <libutil.h>
#else
#include <util.h>
#endif
