#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include <string>

#include "terminal/signals.h"
#include "tests/support/openpty.h"

// The crash handlers' call outward; the terminal program's own would take
// the terminal library's host along, which the memory host stands in for.

namespace {

// A descriptor that never becomes readable: the read end of a pipe whose
// write end stays open and silent.
struct SilentPipe {
  int ends[2] = {-1, -1};
  SilentPipe() { EXPECT_EQ(pipe(ends), 0); }
  ~SilentPipe() {
    close(ends[0]);
    close(ends[1]);
  }
};

long MsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// A wait that is not for a key looks only for ending notes before it
// starts, so a resize noted just before it is one its check does not stop
// on: only the handler's byte in the pipe can end it, as it must end a key
// wait that a signal reaches between the check and poll. Once woken, the
// wait has taken the byte, so the next wait sleeps out its time instead of
// waking again and again.
TEST(SignalWait, ASignalBeforeTheWaitEndsItOnceAndOnlyOnce) {
  SilentPipe silent;
  TakeOverSignals();
  ASSERT_EQ(raise(SIGWINCH), 0);

  auto start = std::chrono::steady_clock::now();
  errno = 0;
  int first = WaitWakingOnSignals(silent.ends[0], POLLIN, 5000, false);
  int first_errno = errno;
  long first_ms = MsSince(start);

  start = std::chrono::steady_clock::now();
  int second = WaitWakingOnSignals(silent.ends[0], POLLIN, 100, false);
  long second_ms = MsSince(start);

  bool resized = TakeResizeNote();
  GiveSignalsBack();

  EXPECT_EQ(first, -1);
  EXPECT_EQ(first_errno, EINTR);
  EXPECT_LT(first_ms, 1000);
  EXPECT_EQ(second, 0);
  EXPECT_GE(second_ms, 90);
  EXPECT_TRUE(resized);
}

// A note already there ends a key wait before poll, and a ready descriptor
// is reported as ready, with no signal in the way.
TEST(SignalWait, ANoteEndsAKeyWaitAtOnceAndReadyInputIsReported) {
  SilentPipe ready;
  ASSERT_EQ(write(ready.ends[1], "k", 1), 1);
  TakeOverSignals();
  EXPECT_EQ(WaitWakingOnSignals(ready.ends[0], POLLIN, 5000, true), 1);
  NoteResize();
  errno = 0;
  EXPECT_EQ(WaitWakingOnSignals(ready.ends[0], POLLIN, 5000, true), -1);
  EXPECT_EQ(errno, EINTR);
  // Not a key wait: a resize note does not stop it.
  EXPECT_EQ(WaitWakingOnSignals(ready.ends[0], POLLIN, 5000, false), 1);
  EXPECT_TRUE(TakeResizeNote());
  GiveSignalsBack();
}

// A fault gives the terminal back from what was handed over last: its bytes
// written, its mode set, the keys typed ahead dropped; then the process
// ends by the fault's own signal.
TEST(CrashGiveBack, AFaultSendsTheBytesLastHandedOverAndGivesTheModeBack) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios own{};
  ASSERT_EQ(tcgetattr(slave, &own), 0);
  termios raw = own;
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  ASSERT_EQ(write(master, "typed ahead", 11), 11);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TakeOverSignals();
    SetCrashGiveBack(slave, own, "old", 3);
    SetCrashGiveBack(slave, own, "\x1b[0m\x1b[?25h", 10);
    (void)raise(SIGSEGV);
    _exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
  char sent[64];
  ssize_t n = read(master, sent, sizeof sent);
  EXPECT_EQ(std::string(sent, n > 0 ? static_cast<std::size_t>(n) : 0), "\x1b[0m\x1b[?25h");
  termios now{};
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_EQ(now.c_lflag, own.c_lflag);
  int unread = -1;
  EXPECT_EQ(ioctl(slave, FIONREAD, &unread), 0);
  EXPECT_EQ(unread, 0);
  close(master);
  close(slave);
}

// A process whose parent is in another group of its session (a shell's job)
// can stop; a session leader, whose group no parent holds, cannot.
TEST(StopWouldStop, OnlyWhereAParentInTheSessionHoldsTheGroup) {
  struct Case {
    const char* what;
    bool new_session;
    bool stops;
  };
  for (const Case c : {Case{"a job of its own", false, true}, Case{"a session leader", true, false}}) {
    SCOPED_TRACE(c.what);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.new_session ? setsid() < 0 : setpgid(0, 0) != 0) _exit(3);
      _exit(StopWouldStop() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.stops ? 1 : 0);
  }
}

}  // namespace
