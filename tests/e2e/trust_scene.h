// The trust suites' scene: three users, made by root. A sysop (uid 1234)
// runs vmonedit; a second user (nobody) plants what he can where the
// program looks; a third (4321) owns a file the sysop may write but not
// own. A game directory every user may make files in (sticky), a copy of
// it no one plants in, the sysop's own state directory, and the program
// run there without a terminal as any of them.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>

#include "tests/support/e2e.h"
#include "tests/support/monstergen.h"
#include "tests/support/vtdriver.h"

inline constexpr uid_t kSysop = 1234;      // runs vmonedit, and owns the monster file
inline constexpr uid_t kAttacker = 65534;  // nobody: may make files in the game directory
inline constexpr uid_t kGameOwner = 4321;  // owns a file the sysop may write but not own

inline constexpr const char* kNeedsRoot =
    "needs root: to plant files as a second user (nobody) and run vmonedit as a third";

inline std::string ReadAll(const std::string& path) { return VtReadFile(path); }

inline bool WriteAll(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Runs `body` in a child as `user`; whether it returned true.
inline bool As(uid_t user, const std::function<bool()>& body) {
  (void)std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) std::_Exit(98);
    std::_Exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ===== The program, without a terminal ======================================

// Each run ends in an Ended (tests/support/e2e.h).

class TrustE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
    char tmpl[] = "/tmp/vmonedit-trust-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    game_ = MakeSharedDirectory("game");
    pristine_ = MakeSharedDirectory("pristine");
    // The sysop's own state directory, as XDG_STATE_HOME names it.
    state_ = root_ + "/state";
    ASSERT_EQ(mkdir(state_.c_str(), 0700), 0);
    ASSERT_EQ(chown(state_.c_str(), kSysop, kSysop), 0);
    old_ = MakeMonsterFile();
    for (const std::string& dir : {game_, pristine_}) {
      ASSERT_NO_FATAL_FAILURE(PutFile(dir + "/VENEMY.DAT", old_, kSysop, 0644));
      ASSERT_NO_FATAL_FAILURE(PutFile(dir + "/gold.csv", "slot,gold\n7,4321\n", kSysop, 0644));
    }
  }

  void TearDown() override {
    if (holder_ >= 0) close(holder_);
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  // A directory every user may make files in, sticky: each may remove only his own.
  std::string MakeSharedDirectory(const std::string& name) {
    std::string dir = root_ + "/" + name;
    EXPECT_EQ(mkdir(dir.c_str(), 0777), 0);
    EXPECT_EQ(chmod(dir.c_str(), 01777), 0);
    return dir;
  }

  static void PutFile(const std::string& path, const std::string& bytes, uid_t owner, mode_t mode) {
    ASSERT_TRUE(WriteAll(path, bytes));
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }

  // vmonedit with `args` as `user`, in the directory open at `dir_fd` (a
  // directory of any depth), with XDG_STATE_HOME the sysop's state
  // directory; then `env` ("NAME=VALUE" sets, "NAME" unsets).
  Ended Run(int dir_fd, const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            uid_t user = kSysop) const {
    const std::string out = root_ + "/out", err = root_ + "/err";
    int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    (void)std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int in = open("/dev/null", O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) std::_Exit(97);
      setsid();  // no terminal: the editor says it needs one, after its start
      setenv("XDG_STATE_HOME", state_.c_str(), 1);
      for (const std::string& e : env) {
        const std::size_t eq = e.find('=');
        if (eq == std::string::npos)
          unsetenv(e.c_str());
        else
          setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
      // Opened before the user changes, as the driver does: the build may lie
      // below a directory only its owner may enter.
      const int program = open(VMONEDIT_BINARY, O_RDONLY | O_CLOEXEC);
      if (program < 0) std::_Exit(127);
      if (user != 0 && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) std::_Exit(98);
      if (fchdir(dir_fd) != 0) std::_Exit(99);
      std::vector<std::string> argv = {VMONEDIT_BINARY};
      argv.insert(argv.end(), args.begin(), args.end());
      std::vector<char*> c_args;
      c_args.reserve(argv.size() + 1);
      for (std::string& a : argv) c_args.push_back(a.data());
      c_args.push_back(nullptr);
      fexecve(program, c_args.data(), environ);
      std::_Exit(127);
    }
    close(out_fd);
    close(err_fd);
    int status = 0;
    waitpid(pid, &status, 0);
    return Ended{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
  }

  Ended RunIn(const std::string& dir, const std::vector<std::string>& args,
              const std::vector<std::string>& env = {}, uid_t user = kSysop) const {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Ended e = Run(fd, args, env, user);
    close(fd);
    return e;
  }

  std::string root_, game_, pristine_, state_, old_;
  int holder_ = -1;  // a FIFO's other end, held open while the case runs
};
