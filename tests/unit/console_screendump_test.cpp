// The screen dump of a GetKey that runs out of keys: its layout, and that
// queued keys are read first. Each case runs in a child, since the dump
// ends the process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "console/console.h"

namespace {

struct ChildResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string dump;    // every byte the child wrote to the pipe
};

// Runs `body` in a child whose starvation dump goes to a pipe.
template <typename Body>
ChildResult RunChild(bool dump, Body body) {
  ChildResult r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    ResetConsole();
    if (dump) SetKeyStarvationDump(fds[1]);
    body();
    _exit(3);  // GetKey returned where it should have ended the program
  }
  close(fds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) r.dump.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  return r;
}

unsigned char At(const std::string& dump, int column, int row, int field) {
  return static_cast<unsigned char>(dump[((row - 1) * kScreenColumns + (column - 1)) * 4 + field]);
}

TEST(ConsoleScreenDump, StarvedGetKeyWritesCellsAndCursorThenExitsZero) {
  ChildResult r = RunChild(true, [] {
    SetForeground(14 + 16);
    SetBackground(1);
    PutText(Str("Hi"));
    MoveCursor(80, 25);
    SetForeground(7);
    SetBackground(0);
    PutChar('Z');  // wraps: the cursor ends at column 1 of row 25 after a scroll
    QueueKeyCodes("x");
    if (GetKey() != 'x') _exit(4);
    GetKey();
  });
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.dump.size(), static_cast<std::size_t>(kScreenDumpBytes));
  // "Hi" scrolled up one row with the wrap; the 'Z' with it.
  EXPECT_EQ(At(r.dump, 1, 1, 0), ' ');
  EXPECT_EQ(At(r.dump, 1, 1, 1), kTerminalDefault);
  EXPECT_EQ(At(r.dump, 1, 1, 2), kTerminalDefault);
  EXPECT_EQ(At(r.dump, 1, 1, 3), 0);
  EXPECT_EQ(At(r.dump, 80, 24, 0), 'Z');
  EXPECT_EQ(At(r.dump, 80, 24, 1), 7);
  EXPECT_EQ(At(r.dump, 80, 24, 2), 0);
  EXPECT_EQ(At(r.dump, 80, 24, 3), 0);
  const int tail = kScreenDumpBytes - 3;
  EXPECT_EQ(static_cast<unsigned char>(r.dump[tail]), 1);      // column
  EXPECT_EQ(static_cast<unsigned char>(r.dump[tail + 1]), 25); // row
  EXPECT_EQ(static_cast<unsigned char>(r.dump[tail + 2]), 0);  // not hidden
}

TEST(ConsoleScreenDump, CellFieldsInOrderAndHiddenCursor) {
  ChildResult r = RunChild(true, [] {
    MoveCursor(3, 2);
    SetForeground(14 + 16);
    SetBackground(1);
    PutText(Str("Hi"));
    BiosCall(0x10, Registers{0x0100, 0, 0x2000, 0});  // cursor off
    GetKey();
  });
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.dump.size(), static_cast<std::size_t>(kScreenDumpBytes));
  EXPECT_EQ(At(r.dump, 3, 2, 0), 'H');
  EXPECT_EQ(At(r.dump, 4, 2, 0), 'i');
  EXPECT_EQ(At(r.dump, 4, 2, 1), 14);
  EXPECT_EQ(At(r.dump, 4, 2, 2), 1);
  EXPECT_EQ(At(r.dump, 4, 2, 3), 1);
  EXPECT_EQ(At(r.dump, 5, 2, 0), ' ');
  const int tail = kScreenDumpBytes - 3;
  EXPECT_EQ(static_cast<unsigned char>(r.dump[tail]), 5);
  EXPECT_EQ(static_cast<unsigned char>(r.dump[tail + 1]), 2);
  EXPECT_EQ(static_cast<unsigned char>(r.dump[tail + 2]), 1);
}

TEST(ConsoleScreenDump, WithoutTheSettingAStarvedGetKeyFailsAndDumpsNothing) {
  ChildResult r = RunChild(false, [] { GetKey(); });
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.dump, "");
}

}  // namespace
