// Every system call of a save, failed in turn, on every way a save can take:
// after each run the monster file holds its old bytes or its new ones, no
// temporary file is left, and the failure line and the exit code agree with
// the error. This file links its own file-layer system calls (fileops.h),
// which count the calls and fail the one chosen.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config.h"
#if HAVE_LIBACL
#include <acl/libacl.h>
#include <attr/libattr.h>
#include <sys/acl.h>
#endif

#include "console/console.h"
#include "dosfile/fileops.h"
#include "monsters/monsterfile.h"
#include "tests/support/scratch_dir.h"

namespace {

// ===== The injection =======================================================

constexpr int kMostCalls = 512;

// Shared with the child that saves, so the parent learns whether the chosen
// call was reached and what it was.
struct Injection {
  bool armed;                  // counting: the save has begun
  int fail_at;                 // the call (from 1) that fails
  int error;                   // its errno
  bool with_break;             // a Ctrl-Break is noted as the call is cut short
  bool no_tmpfile;             // the file system has no unnamed temporary files
  bool no_extras;              // the file system cannot take the old file's ACL and attributes
  int calls;                   // calls made since armed
  bool hit;                    // the chosen call was made, and failed
  char what[16];               // its name
  char trace[kMostCalls][12];  // the name of each call made since armed, as far as it goes
};

Injection* injection = nullptr;

// True when this call is the one to fail; errno is then set.
bool Fail(const char* what) {
  if (injection == nullptr || !injection->armed) return false;
  ++injection->calls;
  if (injection->calls <= kMostCalls)
    (void)std::snprintf(injection->trace[injection->calls - 1], sizeof injection->trace[0], "%s", what);
  if (injection->calls != injection->fail_at) return false;
  injection->hit = true;
  (void)std::snprintf(injection->what, sizeof injection->what, "%s", what);
  if (injection->with_break) RequestBreak();
  errno = injection->error;
  return true;
}

}  // namespace

// ===== The system calls, as this test makes them ==========================

int FsOpen(const char* path, int flags, mode_t mode) {
  if (Fail("open")) return -1;
  if (injection != nullptr && injection->no_tmpfile && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return open(path, flags, mode);
}
int FsClose(int fd) {
  if (Fail("close")) {
    close(fd);  // Linux closes the file even when it reports a failure
    return -1;
  }
  return close(fd);
}
ssize_t FsRead(int fd, void* b, std::size_t n) { return Fail("read") ? -1 : read(fd, b, n); }
ssize_t FsPread(int fd, void* b, std::size_t n, off_t at) { return Fail("pread") ? -1 : pread(fd, b, n, at); }
ssize_t FsWrite(int fd, const void* b, std::size_t n) { return Fail("write") ? -1 : write(fd, b, n); }
ssize_t FsPwrite(int fd, const void* b, std::size_t n, off_t at) {
  return Fail("pwrite") ? -1 : pwrite(fd, b, n, at);
}
int FsFsync(int fd) { return Fail("fsync") ? -1 : fsync(fd); }
int FsFtruncate(int fd, off_t length) { return Fail("ftruncate") ? -1 : ftruncate(fd, length); }
int FsFstat(int fd, struct stat* st) { return Fail("fstat") ? -1 : fstat(fd, st); }
int FsStat(const char* path, struct stat* st) { return Fail("stat") ? -1 : stat(path, st); }
int FsLstat(const char* path, struct stat* st) { return Fail("lstat") ? -1 : lstat(path, st); }
int FsMayWrite(const char* path) {
  return Fail("faccessat") ? -1 : faccessat(AT_FDCWD, path, W_OK, AT_EACCESS);
}
int FsFchown(int fd, uid_t uid, gid_t gid) { return Fail("fchown") ? -1 : fchown(fd, uid, gid); }
int FsFchmod(int fd, mode_t mode) { return Fail("fchmod") ? -1 : fchmod(fd, mode); }
int FsLinkUnnamed(int fd, const char* path) {
  if (Fail("linkat")) return -1;
  char proc[40];
  (void)std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW);
}
int FsRename(const char* from, const char* to) { return Fail("rename") ? -1 : rename(from, to); }
int FsUnlink(const char* path) { return Fail("unlink") ? -1 : unlink(path); }
int FsCopyAccessList(int from, int to) {
  if (Fail("acl")) return -1;
  if (injection != nullptr && injection->no_extras) {
    errno = EOPNOTSUPP;
    return -1;
  }
#if HAVE_LIBACL
  acl_t acl = acl_get_fd(from);
  if (acl == nullptr) return errno == ENOTSUP ? 0 : -1;
  int result = acl_set_fd(to, acl);
  acl_free(acl);
  return result;
#else
  // As a build without the calls does: nothing can be copied.
  (void)from;
  (void)to;
  errno = ENOTSUP;
  return -1;
#endif
}
int FsCopyAttributes(int from, int to) {
  if (Fail("xattr")) return -1;
#if HAVE_LIBACL
  return attr_copy_fd("", from, "", to, nullptr, nullptr);
#else
  (void)from;
  (void)to;
  errno = ENOTSUP;
  return -1;
#endif
}

namespace {

// ===== The ways a save can take ============================================

enum class Way { kUnnamed, kNamed, kHardLink, kLockedDirectory, kForeignOwner };

struct WayCase {
  Way way;
  const char* tag;  // the test's name
  const char* name;
  bool drop_privileges;  // the child saves as a user without root's powers
};

// A failure names the case, not a dump of the record's bytes.
void PrintTo(const WayCase& c, std::ostream* os) { *os << c.tag; }

// Root ignores a directory's mode and may give files away, so the last two
// run the child as another user: the directory is really unwritable to it,
// and the file's owner (uid 1234) really cannot be kept.
constexpr WayCase kWays[] = {
    {Way::kUnnamed, "Unnamed", "atomic, unnamed temporary file", false},
    {Way::kNamed, "Named", "atomic, named temporary file", false},
    {Way::kHardLink, "HardLink", "in place: a second hard link", false},
    {Way::kLockedDirectory, "LockedDirectory", "in place: a directory we may not write", true},
    {Way::kForeignOwner, "ForeignOwner", "in place: another user's file", true},
};

struct ErrorCase {
  int error;
  bool with_break;
  const char* name;
  int numbers[3];  // the failure numbers it may give, by what the call was doing
};

constexpr ErrorCase kErrors[] = {
    {EIO, false, "EIO", {160, 161, 162}},   {ENOSPC, false, "ENOSPC", {101}}, {EDQUOT, false, "EDQUOT", {101}},
    {EROFS, false, "EROFS", {150}},         {EACCES, false, "EACCES", {5}},   {EINTR, false, "EINTR", {}},
    {EINTR, true, "EINTR and a break", {}},
};

bool MayGive(const ErrorCase& e, int number) {
  for (int n : e.numbers)
    if (n != 0 && n == number) return true;
  return false;
}

// What one run of the sweep left.
struct Outcome {
  bool hit;                     // the chosen call was reached
  int exit_code;                // -1 when not a plain exit
  std::string out;              // standard output
  std::string file;             // the monster file's bytes
  std::set<std::string> names;  // the game directory
  std::string what;             // the failed call
};

class SaveFaultTest : public ScratchDirTest, public ::testing::WithParamInterface<WayCase> {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    void* shared = mmap(nullptr, sizeof(Injection), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    injection = static_cast<Injection*>(shared);
    *injection = Injection{};
  }
  void TearDown() override {
    munmap(injection, sizeof(Injection));
    injection = nullptr;
    ScratchDirTest::TearDown();
  }

  // The old file: 133 records, so a save also cuts one; the way's setting.
  void MakeOldFile() {
    old_ = MakeMonsterFile(133);
    ASSERT_TRUE(WriteBytes("VENEMY.DAT", old_));
    ASSERT_EQ(chmod("VENEMY.DAT", 0666), 0);
    std::filesystem::remove("BACKUP.DAT");
    switch (GetParam().way) {
      case Way::kHardLink:
        ASSERT_EQ(link("VENEMY.DAT", "BACKUP.DAT"), 0);
        break;
      case Way::kLockedDirectory:
        ASSERT_EQ(chmod(".", 0555), 0);
        break;
      case Way::kForeignOwner:
        ASSERT_EQ(chown("VENEMY.DAT", 1234, 1234), 0);
        break;
      default:
        break;
    }
  }
  void Unlock() { chmod(".", 0777); }

  // The table the save writes: the old file with three monsters changed.
  static void ChangeTable() {
    SetRecordNumber(MonsterSlot(2), MonsterField::kGold, 31999);
    SetRecordText(MonsterSlot(50), MonsterField::kName, Str("Changed Name"));
    SetRecordNumber(MonsterSlot(132), MonsterField::kHitPoints, 7);
  }

  std::string NewBytes() {
    ClearMonsterTable();
    LoadMonsters();
    ChangeTable();
    std::string bytes;
    for (int k = 1; k <= kMonsterSlots; ++k)
      bytes.append(reinterpret_cast<const char*>(MonsterSlot(k).bytes), kMonsterRecordSize);
    return bytes;
  }

  Outcome Run(const ErrorCase& e, int fail_at) {
    MakeOldFile();
    bool no_extras = injection->no_extras;
    *injection = Injection{};
    injection->no_extras = no_extras;
    injection->fail_at = fail_at;
    injection->error = e.error;
    injection->with_break = e.with_break;
    injection->no_tmpfile = GetParam().way == Way::kNamed;
    (void)std::fflush(nullptr);  // nothing of ours may come out again in the child's standard output
    pid_t pid = fork();
    if (pid == 0) {
      CatchStdout();
      if (GetParam().drop_privileges) DropPrivileges();
      ClearMonsterTable();
      LoadMonsters();
      ChangeTable();
      injection->armed = true;
      SaveMonsters();
      std::exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Unlock();
    Outcome o;
    o.hit = injection->hit;
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = CaughtStdout();
    o.file = ReadBytes("VENEMY.DAT");
    o.names = Listing();
    o.what = injection->what;
    return o;
  }

  std::string old_;
};

TEST_P(SaveFaultTest, EveryCallFailedInTurnLeavesOldOrNewAndNoStray) {
  MakeOldFile();
  Unlock();
  const std::string new_bytes = NewBytes();
  ASSERT_NE(new_bytes, old_);
  std::set<std::string> want_names = {"VENEMY.DAT"};
  if (GetParam().way == Way::kHardLink) want_names.insert("BACKUP.DAT");

  // The calls the save makes when nothing fails. A replacing save writes
  // its 132 records with one call made 132 times: the first two and the
  // last of such a run stand for the rest, which take the same road.
  Run(ErrorCase{0, false, "none", {}}, 0);
  const int made = injection->calls;
  ASSERT_LE(made, kMostCalls);
  std::vector<std::string> trace(made + 2);  // [0] and [made + 1] stay empty: no call there
  for (int i = 1; i <= made; ++i) trace[i] = injection->trace[i - 1];
  std::vector<int> fail_points;
  for (int i = 1; i <= made; ++i)
    if (!(trace[i] == trace[i - 1] && trace[i] == trace[i - 2 < 0 ? 0 : i - 2] && trace[i] == trace[i + 1]))
      fail_points.push_back(i);
  fail_points.push_back(made + 1);  // past the last call: nothing fails

  int runs = 0, kept_old = 0, got_new = 0, lost = 0, strays = 0;
  for (const ErrorCase& e : kErrors) {
    for (int fail_at : fail_points) {
      Outcome o = Run(e, fail_at);
      ++runs;
      SCOPED_TRACE(std::string(e.name) + " at call " + std::to_string(fail_at) + " (" + o.what + ")");
      bool old_file = o.file == old_, new_file = o.file == new_bytes;
      if (old_file) ++kept_old;
      if (new_file) ++got_new;
      if (!old_file && !new_file) ++lost;
      if (o.names != want_names) ++strays;
      EXPECT_TRUE(old_file || new_file) << "the file is neither: " << o.file.size() << " bytes";
      EXPECT_EQ(o.names, want_names);
      if (!o.hit) {
        // Past the save's last call: the save went through untouched.
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_TRUE(new_file);
        EXPECT_EQ(o.out, "");
        continue;
      }
      if (o.exit_code == 0) {
        // Taken in its stride: a retried call, or another way to save. A
        // break noted in a close whose result does not matter waits for
        // the next key or screen write.
        EXPECT_TRUE(new_file);
        EXPECT_EQ(o.out, "");
        if (e.with_break) {
          EXPECT_EQ(o.what, "close");
        }
      } else if (e.with_break) {
        EXPECT_EQ(o.exit_code, 255);
        EXPECT_EQ(o.out, "") << "a break ends without a runtime error";
      } else {
        EXPECT_TRUE(MayGive(e, o.exit_code)) << "exit code " << o.exit_code;
        EXPECT_TRUE(IsRuntimeErrorLine(o.out, o.exit_code)) << o.out;
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
  // The sweep's counts go to the test report (--gtest_output=xml), not the console.
  RecordProperty("calls", made);
  RecordProperty("runs", runs);
  RecordProperty("kept_old", kept_old);
  RecordProperty("got_new", got_new);
}

std::string WayName(const ::testing::TestParamInfo<WayCase>& info) { return info.param.tag; }
INSTANTIATE_TEST_SUITE_P(Ways, SaveFaultTest, ::testing::ValuesIn(kWays), WayName);

// A save takes the way it should: the sweep above is only worth as much.
TEST_P(SaveFaultTest, TheSaveTakesItsWay) {
  MakeOldFile();
  ino_t before = Inode("VENEMY.DAT");
  Outcome o = Run(ErrorCase{0, false, "none", {}}, 0);
  EXPECT_EQ(o.exit_code, 0);
  bool in_place = GetParam().way != Way::kUnnamed && GetParam().way != Way::kNamed;
  EXPECT_EQ(Inode("VENEMY.DAT") == before, in_place);
}

// A new file that could not carry the old one's ACL would grant what the
// old one did not: the save goes in place instead.
TEST_P(SaveFaultTest, ExtrasThatCannotBeCopiedSendTheSaveInPlace) {
  MakeOldFile();
  Unlock();
  std::string want = NewBytes();
  ino_t before = Inode("VENEMY.DAT");
  injection->no_extras = true;
  Outcome o = Run(ErrorCase{0, false, "none", {}}, 0);
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(Inode("VENEMY.DAT"), before);
  EXPECT_EQ(o.file, want);
  EXPECT_EQ(o.names.count("VENEMY.DAT"), 1u);
  EXPECT_LE(o.names.size(), 2u) << "the monster file and its second link, nothing more";
}

}  // namespace
