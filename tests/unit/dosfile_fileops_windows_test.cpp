// The seam's calls on Windows (dosfile/fileops_windows.cpp), built and run
// there alone: names in UTF-8 beyond the ANSI code page, a rename that
// replaces, the edit lock between two descriptors, the readers' lock that
// a rewrite waits for, identity by file index, and
// Windows's failures as the errno whose DOS number DOS gave.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "dosfile/fileops.h"

namespace {

class FileOpsWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vmonedit-win-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    for (const char* n : {"/\xc3\xa9t\xc3\xa9.dat", "/a", "/b", "/lock"}) (void)FsUnlink((dir_ + n).c_str());
    (void)_rmdir(dir_.c_str());
  }

  static bool Put(const std::string& path, const std::string& bytes) {
    const int fd = FsOpen(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool whole = FsWrite(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return FsClose(fd) == 0 && whole;
  }
  static std::string Get(const std::string& path) {
    const int fd = FsOpen(path.c_str(), O_RDONLY, 0);
    if (fd < 0) return "(none)";
    char buffer[64];
    const ssize_t n = FsRead(fd, buffer, sizeof buffer);
    (void)FsClose(fd);
    return n < 0 ? "(failed)" : std::string(buffer, static_cast<std::size_t>(n));
  }

  std::string dir_;
};

TEST_F(FileOpsWindows, ANameBeyondTheAnsiCodePageIsKeptAsItIs) {
  const std::string path = dir_ + "/\xc3\xa9t\xc3\xa9.dat";  // "été.dat" in UTF-8
  ASSERT_TRUE(Put(path, "summer"));
  EXPECT_EQ(Get(path), "summer");
  DIR* listing = FsOpenDir(dir_.c_str());
  ASSERT_NE(listing, nullptr);
  bool found = false;
  while (dirent* e = FsReadDir(listing)) found = found || std::string(e->d_name) == "\xc3\xa9t\xc3\xa9.dat";
  EXPECT_EQ(FsCloseDir(listing), 0);
  EXPECT_TRUE(found);
}

TEST_F(FileOpsWindows, ARenameReplacesItsTargetAndPositionedCallsKeepThePointer) {
  ASSERT_TRUE(Put(dir_ + "/a", "new"));
  ASSERT_TRUE(Put(dir_ + "/b", "old"));
  ASSERT_EQ(FsRename((dir_ + "/a").c_str(), (dir_ + "/b").c_str()), 0);
  EXPECT_EQ(Get(dir_ + "/b"), "new");
  EXPECT_EQ(Get(dir_ + "/a"), "(none)");
  const int fd = FsOpen((dir_ + "/b").c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  char c = 0;
  ASSERT_EQ(FsPread(fd, &c, 1, 2), 1);
  EXPECT_EQ(c, 'w');
  ASSERT_EQ(FsPwrite(fd, "N", 1, 0), 1);
  ASSERT_EQ(FsRead(fd, &c, 1), 1);  // the pointer stayed at the start
  EXPECT_EQ(c, 'N');
  EXPECT_EQ(FsFsync(fd), 0);
  EXPECT_EQ(FsClose(fd), 0);
}

TEST_F(FileOpsWindows, TheLockKeepsASecondDescriptorOutUntilItIsClosed) {
  ASSERT_TRUE(Put(dir_ + "/lock", "x"));
  const int first = FsOpen((dir_ + "/lock").c_str(), O_RDONLY, 0);
  const int second = FsOpen((dir_ + "/lock").c_str(), O_RDONLY, 0);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  ASSERT_EQ(FsFlock(first, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(FsFlock(second, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  // The lock lies past the data: the file reads as before.
  char c = 0;
  EXPECT_EQ(FsRead(second, &c, 1), 1);
  ASSERT_EQ(FsClose(first), 0);
  EXPECT_EQ(FsFlock(second, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(FsClose(second), 0);
}

// Readers share the range lock; a rewrite's waits until the last has let
// go, and the readers' reads go on meanwhile.
TEST_F(FileOpsWindows, ARewriteWaitsForTheReadersLocksAndTheyForIt) {
  ASSERT_TRUE(Put(dir_ + "/lock", "data"));
  const int reader1 = FsOpen((dir_ + "/lock").c_str(), O_RDONLY, 0);
  const int reader2 = FsOpen((dir_ + "/lock").c_str(), O_RDONLY, 0);
  const int writer = FsOpen((dir_ + "/lock").c_str(), O_RDWR, 0);
  ASSERT_GE(reader1, 0);
  ASSERT_GE(reader2, 0);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(FsLockRange(reader1, F_RDLCK), 0);
  ASSERT_EQ(FsLockRange(reader2, F_RDLCK), 0);
  std::atomic<bool> written{false};
  std::thread rewrite([&] {
    EXPECT_EQ(FsLockRange(writer, F_WRLCK), 0);
    written = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(written) << "the rewrite did not wait for the readers";
  char c = 0;
  EXPECT_EQ(FsPread(reader2, &c, 1, 0), 1);
  ASSERT_EQ(FsLockRange(reader1, F_UNLCK), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(written) << "the rewrite did not wait for the last reader";
  ASSERT_EQ(FsClose(reader2), 0);  // a close lets go too
  rewrite.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(FsPwrite(writer, "D", 1, 0), 1);  // the lock lies past the data
  for (int fd : {reader1, writer}) EXPECT_EQ(FsClose(fd), 0);
}

TEST_F(FileOpsWindows, TwoNamesOfOneFileHaveOneIdentityAndTwoFilesTwo) {
  ASSERT_TRUE(Put(dir_ + "/a", "one"));
  ASSERT_TRUE(Put(dir_ + "/b", "two"));
  const int a = FsOpen((dir_ + "/a").c_str(), O_RDONLY, 0);
  const int a_again = FsOpen((dir_ + "/./a").c_str(), O_RDONLY, 0);
  const int b = FsOpen((dir_ + "/b").c_str(), O_RDONLY, 0);
  FsBirth first{}, again{}, other{};
  ASSERT_EQ(FsBirthOf(a, &first), 0);
  ASSERT_EQ(FsBirthOf(a_again, &again), 0);
  ASSERT_EQ(FsBirthOf(b, &other), 0);
  EXPECT_EQ(first.generation, again.generation);
  EXPECT_NE(first.generation, other.generation);
  struct stat st {};
  ASSERT_EQ(FsFstat(a, &st), 0);
  EXPECT_EQ(st.st_size, 3);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  for (int fd : {a, a_again, b}) EXPECT_EQ(FsClose(fd), 0);
}

// The errno each failure becomes, whose DOS number (dosfail.cpp) is DOS's.
TEST_F(FileOpsWindows, FailuresBecomeTheErrnoOfDossNumbers) {
  struct Case {
    const char* name;
    std::string path;
    int error;
  };
  const Case cases[] = {
      {"MissingFile (2)", dir_ + "/missing", ENOENT},
      {"MissingPath (3)", dir_ + "/no/such/file", ENOTDIR},
      {"Directory (5)", dir_, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(FsOpen(c.path.c_str(), O_RDONLY, 0), -1);
    EXPECT_EQ(errno, c.error);
  }
  const int held = FsOpen((dir_ + "/a").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(held, 0);
  errno = 0;
  EXPECT_EQ(FsOpen((dir_ + "/a").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(FsClose(held), 0);
}

}  // namespace
