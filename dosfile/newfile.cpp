// A new file written beside the one it replaces and renamed over it; the
// states of a NewFile are listed in newfile.h.

#include "dosfile/newfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include "config.h"
#include "dosfile/doscall.h"
#include "dosfile/dosfile.h"
#include "dosfile/dospath.h"

namespace {

constexpr int kSuffixLength = 6;
constexpr char kSuffixChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kNameTries = 100;  // names taken by others before we give up

constexpr NewFileFailure kDone = {0, NewFileStep::kNone};

// Takes errno as it stands, so it has to be called straight after the failing call, before
// anything else can change it.
NewFileFailure Failed(NewFileStep step) { return {errno, step}; }

// file.temp := a fresh temporary name beside file.path; false when it would not fit.
bool NextTemporaryName(NewFile& file) {
  const char* base = BaseOf(file.path);
  std::size_t dir_length = static_cast<std::size_t>(base - file.path);
  // The 2 counts the two dots, and >= leaves room for the closing NUL: "a/b.txt" becomes
  // "a/.b.txt." and six characters, 2 + 5 + 2 + 6 = 15 bytes, which needs a buffer of 16.
  if (dir_length + std::strlen(base) + 2 + kSuffixLength >= sizeof file.temp) return false;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The serial goes up on every call, so a retry gets another seed even if the clock has not
  // moved. The seed need not be unique, as a clash only costs another try.
  unsigned long seed = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 16) ^
                       (++file.serial * 2654435761UL);
  char suffix[kSuffixLength + 1];
  // Writes the seed in base 62, lowest digit first; the - 1 leaves out the string's NUL. A seed of
  // 125 (2 * 62 + 1) gives "120000".
  for (int i = 0; i < kSuffixLength; ++i, seed /= sizeof kSuffixChars - 1)
    suffix[i] = kSuffixChars[seed % (sizeof kSuffixChars - 1)];
  suffix[kSuffixLength] = '\0';
  std::memcpy(file.temp, file.path, dir_length);
  (void)std::snprintf(file.temp + dir_length, sizeof file.temp - dir_length, ".%s.%s", base, suffix);
  return true;
}

// `take` (true when the name in file.temp was taken) tried under fresh
// temporary names until one is free; another name is drawn only where the
// last was already there. `step` is the step a failure of `take` names.
template <typename Take>
NewFileFailure UnderAFreshName(NewFile& file, NewFileStep step, Take take) {
  for (int tries = 0; tries < kNameTries; ++tries) {
    if (!NextTemporaryName(file)) return {ENAMETOOLONG, NewFileStep::kTemporaryName};
    if (take()) return kDone;
    int error = errno;
    // The name was not taken by us; left here, it would make NewFileDiscard remove somebody else's
    // file.
    file.temp[0] = '\0';
    if (error != EEXIST) return {error, step};
  }
  return {EEXIST, step};
}

// A named temporary file beside file.path.
NewFileFailure OpenNamed(NewFile& file, mode_t mode) {
  return UnderAFreshName(file, NewFileStep::kCreate, [&] {
    // O_EXCL makes an existing name fail with EEXIST, which is what sends UnderAFreshName on to
    // another name.
    file.fd = SysOpenAt(file.dir, file.temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    return file.fd >= 0;
  });
}

}  // namespace

NewFileFailure NewFileOpen(NewFile& file, int dir, const char* path, mode_t mode, bool may_be_unnamed) {
  file.dir = dir;
  (void)std::snprintf(file.path, sizeof file.path, "%s", path);
  // These fields are set before anything can fail, so that NewFileDiscard can follow a failed
  // open.
  file.fd = -1;
  file.unnamed = false;
  file.temp[0] = '\0';
#if HAVE_O_TMPFILE
  if (may_be_unnamed) {
    char where[PATH_MAX];
    DirectoryOf(file.path, where);
    int fd = SysOpenAt(dir, where, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
      file.fd = fd;
      file.unnamed = true;
      return kDone;
    }
    // These errors mean that the kernel or the file system has no O_TMPFILE, so a named file is
    // tried; any other, such as a full disk, is returned at once.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Failed(NewFileStep::kCreate);
  }
#else
  (void)may_be_unnamed;
#endif
  return OpenNamed(file, mode);
}

NewFileFailure NewFileWrite(NewFile& file, const void* bytes, std::size_t count) {
  if (!WriteAll(file.fd, bytes, count)) return Failed(NewFileStep::kWrite);
  if (SysFsync(file.fd) != 0) return Failed(NewFileStep::kFlush);
  return kDone;
}

// Has to come before the file is closed, since an unnamed file is gone with its last descriptor.
NewFileFailure NewFileName(NewFile& file) {
  return UnderAFreshName(file, NewFileStep::kName, [&] {
    if (SysLinkUnnamed(file.fd, file.dir, file.temp) != 0) return false;
    file.unnamed = false;
    return true;
  });
}

NewFileFailure NewFileClose(NewFile& file) {
  int fd = file.fd;
  // Forgotten before the close is tried, so that after a failed close NewFileDiscard does not
  // close the same number again.
  file.fd = -1;
  file.unnamed = false;
  if (SysClose(fd) != 0) return Failed(NewFileStep::kClose);
  return kDone;
}

NewFileFailure NewFileRename(NewFile& file, bool keep_open) {
  if (!keep_open) {
    // A failed close stops here, with the old file still under its name.
    NewFileFailure closed = NewFileClose(file);
    if (closed.error != 0) return closed;
  }
  if (SysRenameAt(file.dir, file.temp, file.dir, file.path) != 0) return Failed(NewFileStep::kRename);
  // The temporary name is gone now, so a later NewFileDiscard leaves the new file in place.
  file.temp[0] = '\0';
  return kDone;
}

NewFileFailure NewFileFlushDirectory(NewFile& file) {
  char where[PATH_MAX];
  DirectoryOf(file.path, where);
  int fd = SysOpenAt(file.dir, where, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  // A directory may allow new entries yet not be readable; it cannot be opened for a flush then,
  // and that counts as done.
  if (fd < 0) return errno == EACCES ? kDone : Failed(NewFileStep::kFlushDirectory);
  int result = SysFsync(fd);
  // Saved because the close may change errno.
  int error = errno;
  (void)SysClose(fd);
  if (result == 0 || error == EINVAL) return kDone;
  return {error, NewFileStep::kFlushDirectory};
}

void NewFileDiscard(NewFile& file) {
  if (file.temp[0] != '\0') (void)SysUnlinkAt(file.dir, file.temp, 0);
  file.temp[0] = '\0';
  if (file.fd >= 0) (void)SysClose(file.fd);
  file.fd = -1;
  file.unnamed = false;
}

namespace {

// NewFileWhole's steps up to the rename, from an open file.
NewFileFailure WriteWhole(NewFile& file, const void* bytes, std::size_t count, bool set_mode, mode_t mode) {
  // The mode given at creation is cut by the umask; fchmod sets it exactly.
  if (set_mode && SysFchmod(file.fd, mode) != 0) return Failed(NewFileStep::kMode);
  NewFileFailure written = NewFileWrite(file, bytes, count);
  // EINVAL means this file cannot be flushed. The flush is NewFileWrite's last step, so all the
  // bytes are already written.
  if (written.step == NewFileStep::kFlush && written.error == EINVAL) return kDone;
  return written;
}

}  // namespace

NewFileFailure NewFileWhole(int dir, const char* path, const void* bytes, std::size_t count, bool set_mode,
                            mode_t mode) {
  NewFile file;
  NewFileFailure failed = NewFileOpen(file, dir, path, 0666, true);
  if (failed.error == 0) failed = WriteWhole(file, bytes, count, set_mode, mode);
  if (failed.error == 0 && file.unnamed) {
    failed = NewFileName(file);
    // Not to be named here: a named file takes the bytes instead.
    if (failed.step == NewFileStep::kName) {
      NewFileDiscard(file);
      failed = NewFileOpen(file, dir, path, 0666, false);
      if (failed.error == 0) failed = WriteWhole(file, bytes, count, set_mode, mode);
    }
  }
  if (failed.error == 0) failed = NewFileRename(file, false);
  if (failed.error == 0) failed = NewFileFlushDirectory(file);
  // If only the directory flush failed, the rename stands: the caller gets the error, but the new
  // file is in place.
  if (failed.error != 0) NewFileDiscard(file);
  return failed;
}

bool IsNewFileTemporaryOf(const char* entry, const char* base) {
  std::size_t n = std::strlen(base);
  // The length is tested before entry[n + 1] is read, which keeps that index inside the string.
  // For base "A.TXT" an entry needs 5 + 2 + 6 = 13 characters, as in ".A.TXT.0aZ9bC".
  if (entry[0] != '.' || std::strlen(entry) != n + 2 + kSuffixLength || entry[n + 1] != '.') return false;
  char name[NAME_MAX + 1];
  std::memcpy(name, entry + 1, n);
  name[n] = '\0';
  if (!DosSameName(name, base)) return false;
  for (const char* c = entry + n + 2; *c != '\0'; ++c)
    if (std::strchr(kSuffixChars, *c) == nullptr) return false;
  return true;
}
