// The user's state directory ($XDG_STATE_HOME/vmonedit, by default
// ~/.local/state/vmonedit) and the places under it, trusted only when no
// other user could have made or changed them: a directory another user may
// write could hold a link or a file of theirs.
//
// Every directory on the way down must be owned by root or by this user
// and be writable by no one else, unless it is sticky (as /tmp is, where
// others cannot rename or remove what is ours); the state directory and
// every one below it must be this user's own, writable by no one else, and
// no symbolic link. A file in them is read only when it is this user's
// regular file, reached through no link.
#pragma once

#include <climits>

// dir := the state directory, or the directory `sub` ("history/1a2b")
// beneath it; the missing ones are made, private to the user (0700). False,
// with errno, when there is no state directory (neither variable gives an
// absolute one, ENOENT), when one cannot be made, or when one is not to be
// trusted (EPERM).
bool TrustedStateDirectory(const char* sub, char (&dir)[PATH_MAX]);
// Opens a file of a trusted state directory for reading: fd, or -1 with
// errno (EPERM for a file that is not this user's regular file).
int OpenTrustedFile(const char* path);
