// The edit lock: a second holder is refused and told the first one's pid
// (where the system lists locks with their holders), the lock dies with its
// process, it belongs to the file whatever path reaches it and in every
// directory mode the editor can work in, before and after a save, and
// taking it sweeps away what killed saves left.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config.h"
#include "dosfile/dosfile.h"
#include "dosfile/editlock.h"
#include "tests/support/platform.h"
#include "tests/support/scratch_dir.h"

namespace {

using EditLockTest = ScratchDirTest;

// A child that takes the lock, says so through a pipe, and holds it until
// killed. Returns its pid once it holds the lock (or -1). With `release`
// it lets the lock go at once and lives on without it; with `save` it saves
// the monster file once while it holds the lock.
pid_t StartHolder(bool release = false, bool save = false) {
  int p[2];
  if (pipe(p) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    long holder = 0;
    char ok = TakeEditLock("VENEMY.DAT", holder) ? 'y' : 'n';
    if (release) ReleaseEditLock();
    if (save) {
      constexpr DosPlace kHere = {0x0ABC, 0x0123};
      DosRewrite(Str("VENEMY.DAT"), kHere);
      DosWrite(SampleRecord(3).bytes, kHere);
      DosClose(kHere);
    }
    if (write(p[1], &ok, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(p[1]);
  char ok = 0;
  bool got = read(p[0], &ok, 1) == 1 && ok == 'y';
  close(p[0]);
  return got ? pid : -1;
}

// The holder a refused editor is told: the pid where the system lists
// its locks with their holders, else 0 (not known).
long Told(pid_t holder) { return HAVE_PROC_LOCKS ? holder : 0; }

void EndHolder(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// In a child: tries the lock; exit 0 when taken, 1 when refused with the
// expected holder named, 2 when refused with another pid.
int TryInChild(long expected_holder) {
  pid_t pid = fork();
  if (pid == 0) {
    long holder = -1;
    if (TakeEditLock("VENEMY.DAT", holder)) _exit(0);
    _exit(holder == expected_holder ? 1 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(EditLockTest, ASecondEditorIsRefusedAndToldTheHolder) {
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", "x"));
  pid_t first = StartHolder();
  ASSERT_GT(first, 0);
  EXPECT_EQ(TryInChild(Told(first)), 1);
  EndHolder(first);
  EXPECT_EQ(TryInChild(0), 0) << "the lock ended with its process";
  EXPECT_EQ(Listing(), std::set<std::string>{"VENEMY.DAT"}) << "the lock leaves no name behind";
}

TEST_F(EditLockTest, ALockLetGoOfIsFreeWhileItsProcessLives) {
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", "x"));
  pid_t first = StartHolder(true);
  ASSERT_GT(first, 0);
  EXPECT_EQ(TryInChild(0), 0);
  EndHolder(first);
}

TEST_F(EditLockTest, ALinkedFileIsLockedWhereItLives) {
  // Two game directories whose monster files are links to one file.
  ASSERT_EQ(mkdir("data", 0755), 0);
  ASSERT_EQ(mkdir("one", 0755), 0);
  ASSERT_EQ(mkdir("two", 0755), 0);
  ASSERT_TRUE(WriteBytes("data/monsters.bin", "x"));
  ASSERT_EQ(symlink("../data/monsters.bin", "one/VENEMY.DAT"), 0);
  ASSERT_EQ(symlink("../data/monsters.bin", "two/venemy.dat"), 0);
  ASSERT_EQ(chdir("one"), 0);
  pid_t first = StartHolder();
  ASSERT_GT(first, 0);
  ASSERT_EQ(chdir("../two"), 0);
  EXPECT_EQ(TryInChild(Told(first)), 1);
  ASSERT_EQ(chdir(".."), 0);
  EXPECT_EQ(TryInChild(0), 0) << "the game directory itself is not locked";
  EndHolder(first);
}

// Two game directories that reach one file by different paths: the second
// start is refused, whichever path each takes.
TEST_F(EditLockTest, EveryPathToOneFileSharesOneLock) {
  struct Path {
    const char* name;
    const char* first;   // the first editor's game directory
    const char* second;  // the second one's
    void (*make)();      // makes `second` reach the file in `first`
  } paths[] = {
      {"a hard link in another directory", "g1", "g2",
       [] {
         ASSERT_EQ(mkdir("g2", 0777), 0);
         ASSERT_EQ(link("g1/VENEMY.DAT", "g2/VENEMY.DAT"), 0);
       }},
      {"a symbolic link", "g1", "g2",
       [] {
         ASSERT_EQ(mkdir("g2", 0777), 0);
         ASSERT_EQ(symlink("../g1/VENEMY.DAT", "g2/VENEMY.DAT"), 0);
       }},
      {"a link to the directory", "g1", "g2", [] { ASSERT_EQ(symlink("g1", "g2"), 0); }},
      {"a renamed directory", "g1", "g2", nullptr},
  };
  for (const Path& p : paths) {
    SCOPED_TRACE(p.name);
    ASSERT_EQ(mkdir(p.first, 0777), 0);
    ASSERT_TRUE(WriteBytes(std::string(p.first) + "/VENEMY.DAT", "x"));
    if (p.make != nullptr) p.make();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(chdir(p.first), 0);
    pid_t first = StartHolder();
    ASSERT_EQ(chdir(".."), 0);
    ASSERT_GT(first, 0);
    if (p.make == nullptr) {
      ASSERT_EQ(rename(p.first, p.second), 0);
    }
    ASSERT_EQ(chdir(p.second), 0);
    EXPECT_EQ(TryInChild(Told(first)), 1);
    ASSERT_EQ(chdir(".."), 0);
    EndHolder(first);
    std::filesystem::remove_all(p.first);
    std::filesystem::remove_all(p.second);
  }
}

TEST_F(EditLockTest, ABindMountOfTheDirectorySharesItsLock) {
  ASSERT_EQ(mkdir("g1", 0777), 0);
  ASSERT_EQ(mkdir("g2", 0777), 0);
  ASSERT_TRUE(WriteBytes("g1/VENEMY.DAT", "x"));
#ifndef MS_BIND
  GTEST_SKIP() << "no bind mounts on this system";
#else
  if (geteuid() != 0) GTEST_SKIP() << kNeedsRootToBindMount;
  if (mount((game_ + "/g1").c_str(), (game_ + "/g2").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no bind mounts here: " << std::strerror(errno);
  ASSERT_EQ(chdir("g1"), 0);
  pid_t first = StartHolder();
  ASSERT_GT(first, 0);
  ASSERT_EQ(chdir("../g2"), 0);
  EXPECT_EQ(TryInChild(Told(first)), 1);
  ASSERT_EQ(chdir(".."), 0);
  EndHolder(first);
  EXPECT_EQ(umount((game_ + "/g2").c_str()), 0);
#endif
}

// As a user the directory's mode binds: a second start is refused before
// the holder's first save and after it, whether that save replaced the file
// (a directory it may write) or rewrote it in place.
TEST_F(EditLockTest, EveryDirectoryModeKeepsASecondEditorOutBeforeAndAfterASave) {
  for (mode_t mode : {0333, 0111, 0555, 0777}) {
    for (bool save : {false, true}) {
      SCOPED_TRACE(std::to_string(mode) + (save ? " after a save" : " before a save"));
      std::filesystem::remove("VENEMY.DAT");
      ASSERT_TRUE(WriteBytes("VENEMY.DAT", std::string(239, 'x')));
      // Root gives the file to the user its children become; another user
      // is that user already.
      if (geteuid() == 0) {
        ASSERT_EQ(chown("VENEMY.DAT", kNobody, kNobody), 0);
      }
      ino_t before = Inode("VENEMY.DAT");
      ASSERT_EQ(chmod(".", mode), 0);
      pid_t pid = fork();
      if (pid == 0) {
        DropPrivileges();
        pid_t first = StartHolder(false, save);
        int refused = TryInChild(Told(first));
        EndHolder(first);
        _exit(first > 0 && refused == 1 ? 0 : 1);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_EQ(chmod(".", 0777), 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      bool replaced = kSavesReplaceFiles && save && (mode & 0222) != 0;
      EXPECT_EQ(Inode("VENEMY.DAT") != before, replaced) << "the save took the way the mode allows";
      EXPECT_TRUE(ReadBytes("VENEMY.DAT") ==
                  (save ? EncodeMonster(SampleMonsterAt(3)) : std::string(239, 'x')));
    }
  }
}

TEST_F(EditLockTest, TakingItRemovesOnlyTheTemporariesOfKilledSaves) {
  const char* strays[] = {".VENEMY.DAT.Ab12Cd", ".venemy.dat.000000"};
  const char* kept[] = {"VENEMY.DAT",         ".VENEMY.DAT.Ab12C", ".VENEMY.DAT.Ab12Cd7",
                        ".VENEMY.DAT.Ab-2Cd", ".OTHER.DAT.Ab12Cd", "VENEMY.DAT.Ab12Cd"};
  for (const char* name : strays) ASSERT_TRUE(WriteBytes(name, "x"));
  for (const char* name : kept) ASSERT_TRUE(WriteBytes(name, "x"));
  ASSERT_EQ(mkdir(".VENEMY.DAT.dir123", 0755), 0);  // not a file: not ours
  EXPECT_EQ(TryInChild(0), 0);
  std::set<std::string> want(std::begin(kept), std::end(kept));
  want.insert(".VENEMY.DAT.dir123");
  EXPECT_EQ(Listing(), want);
}

TEST_F(EditLockTest, ARefusedEditorRemovesNothing) {
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", "x"));
  pid_t first = StartHolder();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WriteBytes(".VENEMY.DAT.Ab12Cd", "a save in progress"));
  EXPECT_EQ(TryInChild(Told(first)), 1);
  EXPECT_EQ(Listing(), (std::set<std::string>{"VENEMY.DAT", ".VENEMY.DAT.Ab12Cd"}));
  EndHolder(first);
}

}  // namespace
