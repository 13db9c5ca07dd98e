// A fresh game directory per test case, and what the death tests of the
// file layer need around it: standard output caught in a file, a user
// without root's powers, a look at what a directory holds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if __has_include(<grp.h>)
#include <grp.h>  // setgroups, for DropPrivileges
#endif

#include "console/console.h"
#include "tests/support/monstergen.h"

// Each case runs in root_/game, the current directory; root_ also holds
// the caught standard output of a child, outside the game directory.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsole();
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    char tmpl[] = "/tmp/vmonedit-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // Open to every user, so that a dropped child can reach the game directory.
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    game_ = root_ + "/game";
    ASSERT_EQ(mkdir(game_.c_str(), 0777), 0);
    ASSERT_EQ(chmod(game_.c_str(), 0777), 0);
    ASSERT_EQ(chdir(game_.c_str()), 0);
    // A journal that goes to the state directory goes to one of the case's
    // own, which every user may write, never to the real one.
    state_ = root_ + "/state";
    ASSERT_EQ(mkdir(state_.c_str(), 0777), 0);
    ASSERT_EQ(chmod(state_.c_str(), 0777), 0);
    ASSERT_EQ(setenv("XDG_STATE_HOME", state_.c_str(), 1), 0);
  }

  void TearDown() override {
    ASSERT_EQ(chdir(old_cwd_), 0);
    std::error_code ignored;
    for (auto& e : std::filesystem::recursive_directory_iterator(root_, ignored))
      if (e.is_directory(ignored) && !e.is_symlink(ignored))
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
  }

  // In a death test's child: standard output goes to a file the parent reads.
  void CatchStdout() const {
    int fd = open(StdoutPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || dup2(fd, 1) < 0) std::_Exit(97);
    close(fd);
  }
  std::string StdoutPath() const { return root_ + "/stdout.txt"; }
  std::string CaughtStdout() const { return ReadBytes(StdoutPath()); }

  // Names in the game directory (or a directory under it), sorted.
  static std::set<std::string> Listing(const std::string& dir = ".") {
    std::set<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }

  static ino_t Inode(const char* path) {
    struct stat st {};
    return lstat(path, &st) == 0 ? st.st_ino : 0;
  }

  char old_cwd_[4096] = {};
  std::string root_;   // the case's own directory
  std::string game_;   // root_/game, the current directory during the case
  std::string state_;  // root_/state, $XDG_STATE_HOME during the case
};

// What a case that needs root's powers skips with when another user runs
// it: each reason begins "needs root:", and scripts/test.sh sums the skips
// up by their reasons.
constexpr const char* kNeedsRootToGiveAway = "needs root: only root may give a file to another owner";
constexpr const char* kNeedsRootToBindMount = "needs root: only root may bind-mount a directory";

#if __has_include(<grp.h>)
// The user a dropped process runs as.
constexpr uid_t kNobody = 65534;

// In a child: give up root, if we have it, so that permissions bite.
inline void DropPrivileges() {
  if (geteuid() != 0) return;
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) std::_Exit(98);
}
#endif

// A 239-byte record as the layer takes it.
struct RawRecord {
  unsigned char bytes[kSampleRecordSize];
};

inline RawRecord SampleRecord(int k) {
  RawRecord r{};
  std::string bytes = EncodeMonster(SampleMonsterAt(k));
  std::copy(bytes.begin(), bytes.end(), r.bytes);
  return r;
}

// The whole of standard output is one runtime error line of that number, at
// whatever place the program chose: four upper-case hex digits, a colon, four.
inline bool IsRuntimeErrorLine(const std::string& out, int number) {
  char head[32];
  int n = std::snprintf(head, sizeof head, "Runtime error %03d at ", number);
  if (out.size() != static_cast<std::size_t>(n) + 12 || out.compare(0, n, head) != 0) return false;
  for (int i = 0; i < 9; ++i) {
    char c = out[n + i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i == 4 ? c != ':' : !hex) return false;
  }
  return out.compare(n + 9, 3, ".\r\n") == 0;
}
