// What the program takes back from the disk that it wrote there itself (a
// save's rollback journal, and any other copy it keeps for later), and the
// user's state directory that holds such files.
//
// The rule: a file counts only when it can have been written by no one but
// the user running the program, or root. That holds for a file that
//   - sits in a directory where only the user and root may make entries
//     (owned by one of them, and writable by neither group nor others), so
//     that no one else can have put it there, by creating, renaming or
//     linking, and
//   - is a plain file with that one name, owned by the user or root, and
//     writable by neither group nor others, so that no one else can have
//     written its bytes, then or since.
// What such a file makes the program do, the user could have done by hand.
// Everything else (another user's file, a link, a FIFO, a device, a file
// any user may write, a file in a shared directory) is never read.
#pragma once

#include <cstddef>

#include <sys/stat.h>

// What the rule finds of a file.
enum class Trust {
  kTrusted,         // it counts
  kNotPlain,        // a symbolic link, a directory, a FIFO, a device or a socket
  kSecondName,      // it has another hard link, which anyone may have made
  kOtherOwner,      // owned by another user
  kOthersMayWrite,  // group or others may write it
  kSharedPlace,     // its directory lets other users make entries
};

// The rule for a file whose lstat is `st`, in a directory where only the
// user and root make entries.
Trust TrustOf(const struct stat& st);
// Whether only the user and root may make entries in the directory `dir`.
bool OnlyOursMayCreate(const struct stat& dir);
// What a message says of a verdict other than kTrusted: "left by another user".
const char* TrustWords(Trust trust);

// Whether a symbolic link on the way to the monster file is followed: the
// link's lstat `link`, the stat of its directory `dir`, and the stat of
// what it leads to in the end (`leads_to`, null where it leads to nothing).
// A link leads where its owner chose, so it is followed when its owner is
// the user or root, or owns what it leads to: then whatever is written
// through it, the link's owner could have written by hand. In a directory
// every user may write, with the sticky bit, the kernel's own rule for
// such links holds as well: the link is the user's or the directory
// owner's.
bool MayFollowLink(const struct stat& link, const struct stat& dir, const struct stat* leads_to);

// Opens `name` in the directory `dir` (held open) for reading, without
// following a link, blocking or opening anything but a plain file. The
// descriptor when the file counts; else -1, with `trust` saying why and
// errno 0, or with errno when it cannot be looked at (ENOENT: nothing is
// there). `dir_private` says whether only the user and root make entries
// in `dir`. `seen` is what was found there, where something was.
int OpenTrusted(int dir, const char* name, bool dir_private, Trust& trust, struct stat& seen);

// ===== The state directory =================================================

// Why there is no state directory to use.
enum class StateLack {
  kNone,        // there is one
  kNoHome,      // neither XDG_STATE_HOME nor a home directory names a place
  kMissing,     // it does not exist (a look that makes nothing)
  kNotPrivate,  // it is not the user's own: another owner, or others may write it
  kCannotMake,  // it, or a directory above it, could not be made or opened (errno)
};

// Where the state directory is, for messages: its name, filtered.
constexpr std::size_t kStateNameBytes = 4096;
struct StateDirectory {
  int fd;                       // the directory, open; -1 when lack is not kNone
  StateLack lack;               // why there is none
  int error;                    // the errno of kCannotMake
  char shown[kStateNameBytes];  // its name, as far as it fits
};

// Opens the user's state directory for this program: $XDG_STATE_HOME/vmonedit
// where XDG_STATE_HOME is an absolute name of a directory, else
// $HOME/.local/state/vmonedit, with the home from the password database
// where HOME is unset or not an absolute name. With `make`, the missing
// directories are made, private to the user. It is used only when it is
// the user's own (OnlyOursMayCreate). A call cut short by a break fails
// with kCannotMake and EINTR.
StateDirectory OpenStateDirectory(bool make);
// The reason for a lack, for a message: "no home directory is known".
const char* StateLackWords(const StateDirectory& state);
