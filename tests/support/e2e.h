// What the end-to-end tests share beside the pseudo-terminal driver: a run
// of the program without a terminal, a start at the menu, the end of a run
// by Q at the menu, and a count of lines. For the tests that are given the program's path as
// VMONEDIT_BINARY (tests/e2e/CMakeLists.txt).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/monstergen.h"
#include "tests/support/vtdriver.h"

// How a run without a terminal ended: its exit code (-1 when it could not
// be started or did not end in time) and what it wrote.
struct Ended {
  int exit_code;    // the program's exit code, or -1
  std::string out;  // its standard output
  std::string err;  // its standard error
};

// Runs program with args without a terminal in a directory, in a session
// of its own: a session runs one child.
inline Ended RunProgram(const std::string& program, const std::string& dir,
                        const std::vector<std::string>& args, VtOptions o = {}) {
  VtSession s;
  Ended r{-1, "", ""};
  if (!VtMakeScratch(s)) return r;
  s.game_dir = dir;
  o.no_terminal = true;
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  if (VtStart(s, o, argv) && VtWaitExit(s)) {
    r.exit_code = s.exit_code;
    r.out = VtReadFile(s.stdout_path);
    r.err = VtReadFile(s.stderr_path);
  }
  // The scratch directory is the session's to remove; the directory is
  // the caller's.
  s.game_dir = s.scratch + "/game";
  VtEnd(s);
  return r;
}

// The program under test, run so in a game directory.
inline Ended RunWithoutTerminal(const std::string& game_dir, const std::vector<std::string>& args,
                                const VtOptions& o = {}) {
  return RunProgram(VMONEDIT_BINARY, game_dir, args, o);
}

// Starts the program with o in a fresh scratch game directory that holds
// the sample monster file, and waits for the menu's prompt.
inline ::testing::AssertionResult StartsAtTheMenu(VtSession& s, const VtOptions& o = {}) {
  if (!VtMakeScratch(s) || !VtPutGameFile(s, "VENEMY.DAT", MakeMonsterFile()))
    return ::testing::AssertionFailure() << "no scratch game directory";
  if (!VtStart(s, o, {VMONEDIT_BINARY})) return ::testing::AssertionFailure() << "the program did not start";
  if (!VtWaitForText(s, "Command:")) return ::testing::AssertionFailure() << "no menu:\n" << VtScreenText(s);
  return ::testing::AssertionSuccess();
}

// Types Q, as at the menu: the program must end in time, with exit code 0.
// ASSERT_TRUE(QuitsFromTheMenu(s)) stops a test whose program did not.
inline ::testing::AssertionResult QuitsFromTheMenu(VtSession& s, int timeout_ms = 10000) {
  VtType(s, "Q");
  if (!VtWaitExit(s, timeout_ms)) return ::testing::AssertionFailure() << "Q did not end the program in time";
  if (s.exit_code != 0)
    return ::testing::AssertionFailure()
           << "Q ended the program with exit code " << s.exit_code << " (signal " << s.term_signal << ")";
  return ::testing::AssertionSuccess();
}

// The number of line ends in text.
inline int Lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}
