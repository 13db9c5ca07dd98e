// The signals taken over: a role for each, handlers that only note (and
// wake the wait through a pipe), and the one wait that sees them.

#include "terminal/signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "console/console.h"

namespace {

// ===== Module state ========================================================

// Signal numbers 1..128: Linux's run to 64, FreeBSD's real-time ones from
// 65 to 126.
constexpr int kSignalSlots = 129;

// What a signal means here. Every signal whose default action ends the
// process is one of these, so that none of them leaves the terminal raw.
enum class SignalRole : unsigned char {
  kNone,    // not taken over
  kBreak,   // ends the run as Ctrl-Break does: "^C", exit code 255
  kEnd,     // gives the terminal back, then ends the process as the signal would
  kCrash,   // the same, from inside the handler: the program cannot go on
  kResize,  // size anew and repaint
  kStop,    // give the terminal back and stop; take it again when continued
  kResume,  // continued after any stop: take the terminal again, repaint
};

// One whole give-back for a fault's handler.
struct CrashGiveBack {
  int fd = -1;                           // the terminal; -1: nothing to give back
  termios mode{};                        // the terminal's own mode
  char bytes[kCrashGiveBackCapacity]{};  // what puts colours, cursor, shape and keys back
  int length = 0;                        // bytes in use
};

struct SignalState {
  SignalRole roles[kSignalSlots] = {};         // what each signal means while we hold the terminal
  struct sigaction old_actions[kSignalSlots];  // handlers before ours, for the signals taken over
  int wake_read = -1;                          // the wake pipe's read end (non-blocking), polled by the wait
  // Two give-backs, so that one is filled while a handler may read the other.
  CrashGiveBack crash[2];
};

SignalState signals;
volatile std::sig_atomic_t break_seen = 0;      // a break came
volatile std::sig_atomic_t end_signal = 0;      // a signal that ends the process came: its number
volatile std::sig_atomic_t resize_pending = 0;  // SIGWINCH or a resume: size anew, repaint whole
volatile std::sig_atomic_t stop_asked = 0;      // SIGTSTP came
volatile std::sig_atomic_t resume_pending = 0;  // SIGCONT came, or our own stop ended
// The wake pipe's write end (non-blocking), for the handlers: a byte there
// ends the wait even when the signal came just before it started.
volatile std::sig_atomic_t wake_write = -1;
// Which of signals.crash a fault's handler uses: the one filled last.
volatile std::sig_atomic_t crash_current = 0;

// ===== Roles ===============================================================

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {
    SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS,
#if HAVE_SIGEMT
    SIGEMT,  // an emulator trap: a fault, as SIGTRAP is
#endif
};
// The rest whose default action ends the process. SIGXFSZ is among them, but
// the program ignores it before it starts (a file-size limit fails a write
// instead), and a signal ignored at start stays ignored.
constexpr int kEndSignals[] = {
    SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
#if HAVE_SIGPWR
    SIGPWR,
#endif
#if HAVE_SIGSTKFLT
    SIGSTKFLT,
#endif
#if HAVE_SIGIO
    SIGIO,
#endif
};

void AssignRoles() {
  SignalRole* roles = signals.roles;
  for (int sig = 0; sig < kSignalSlots; ++sig) roles[sig] = SignalRole::kNone;
  for (int sig : kBreakSignals) roles[sig] = SignalRole::kBreak;
  for (int sig : kEndSignals) roles[sig] = SignalRole::kEnd;
#if HAVE_SIGRTMIN && HAVE_SIGRTMAX
  for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig < kSignalSlots; ++sig) roles[sig] = SignalRole::kEnd;
#endif
  for (int sig : kCrashSignals) roles[sig] = SignalRole::kCrash;
  roles[SIGWINCH] = SignalRole::kResize;
  roles[SIGTSTP] = SignalRole::kStop;
  roles[SIGCONT] = SignalRole::kResume;
}

// ===== Handlers (async-signal-safe only) ===================================

// One byte down the wake pipe. A full pipe already wakes the wait, so a
// failed write loses nothing; errno is the interrupted code's.
void Wake() {
  int saved = errno;
  int fd = wake_write;
  if (fd >= 0) {
    char byte = 0;
    ssize_t ignored = write(fd, &byte, 1);
    (void)ignored;
  }
  errno = saved;
}

void OnBreak(int) {
  NoteBreak();
  Wake();
}
void OnEnd(int sig) {
  end_signal = sig;
  Wake();
}
void OnResize(int) {
  resize_pending = 1;
  Wake();
}
void OnStop(int) {
  stop_asked = 1;
  Wake();
}
void OnResume(int) {
  resume_pending = 1;
  Wake();
}

void OnCrash(int sig) {
  const CrashGiveBack& g = signals.crash[crash_current];
  if (g.fd >= 0) {
    ssize_t ignored = write(g.fd, g.bytes, static_cast<std::size_t>(g.length));
    (void)ignored;
    // Keys typed ahead were meant for this program, not for the shell.
    tcflush(g.fd, TCIFLUSH);
    // Unchecked, and tried once: the process ends by the signal whatever
    // comes of it, and a fault's handler has no one left to tell. The end's
    // own give-back checks its result and says so on standard error; here
    // the mode may be lost, and 'stty sane' sets it again.
    tcsetattr(g.fd, TCSAFLUSH, &g.mode);
  }
  // SA_RESETHAND made the action the default one; raised again on return.
  (void)raise(sig);
}

// Each role's handler, in SignalRole's order. A fault's handler is reset to
// the default as it runs, so that its raise of the same signal, once the
// terminal is back, ends the process as the system would have.
struct RoleAction {
  void (*handler)(int);  // null: the role takes nothing over
  bool resets;           // SA_RESETHAND: back to the default as it runs
};
constexpr RoleAction kRoleActions[] = {
    {nullptr, false},   // kNone
    {OnBreak, false},   // kBreak
    {OnEnd, false},     // kEnd
    {OnCrash, true},    // kCrash
    {OnResize, false},  // kResize
    {OnStop, false},    // kStop
    {OnResume, false},  // kResume
};
static_assert(sizeof kRoleActions / sizeof kRoleActions[0] == static_cast<unsigned>(SignalRole::kResume) + 1,
              "a role without its handler");

// Our handler for sig, by its role; the one before it goes to old_actions.
void InstallHandler(int sig) {
  const RoleAction& role = kRoleActions[static_cast<unsigned>(signals.roles[sig])];
  if (role.handler == nullptr) return;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = role.handler;
  action.sa_flags = role.resets ? SA_RESETHAND : 0;  // never SA_RESTART: a blocked wait returns EINTR
  sigaction(sig, &action, &signals.old_actions[sig]);
}

// A pipe whose ends do not block and close on exec. Where pipe2 is missing
// the flags are set after: no other thread could exec in between.
bool MakeWakePipe(int ends[2]) {
#if HAVE_PIPE2
  return pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0;
#else
  if (pipe(ends) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    int flags = fcntl(ends[i], F_GETFL);
    if (flags < 0 || fcntl(ends[i], F_SETFL, flags | O_NONBLOCK) != 0 ||
        fcntl(ends[i], F_SETFD, FD_CLOEXEC) != 0) {
      close(ends[0]);
      close(ends[1]);
      return false;
    }
  }
  return true;
#endif
}

// poll() on the pollfds; where poll() cannot watch a terminal, select() in
// its stead, its answer written back as poll's would be.
int PollOrSelect(pollfd* p, int count, int timeout_ms) {
#if HAVE_POLL_ON_TTY
  return poll(p, static_cast<nfds_t>(count), timeout_ms);
#else
  fd_set readable, writable;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  int top = -1;
  for (int i = 0; i < count; ++i) {
    if (p[i].fd >= FD_SETSIZE) {
      errno = EINVAL;
      return -1;
    }
    if ((p[i].events & POLLIN) != 0) FD_SET(p[i].fd, &readable);
    if ((p[i].events & POLLOUT) != 0) FD_SET(p[i].fd, &writable);
    if (p[i].fd > top) top = p[i].fd;
  }
  timeval limit{timeout_ms / 1000, static_cast<suseconds_t>(timeout_ms % 1000) * 1000};
  int result = select(top + 1, &readable, &writable, nullptr, timeout_ms < 0 ? nullptr : &limit);
  if (result <= 0) return result;
  int ready = 0;
  for (int i = 0; i < count; ++i) {
    p[i].revents = 0;
    if (FD_ISSET(p[i].fd, &readable)) p[i].revents |= POLLIN;
    if (FD_ISSET(p[i].fd, &writable)) p[i].revents |= POLLOUT;
    if (p[i].revents != 0) ++ready;
  }
  return ready;
#endif
}

void SetDefaultAndUnblock(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, sig);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
}

}  // namespace

// ===== Taking over and giving back =========================================

void TakeOverSignals() {
  break_seen = 0;
  end_signal = 0;
  resize_pending = 0;
  stop_asked = 0;
  resume_pending = 0;
  AssignRoles();
  if (signals.wake_read < 0) {
    int ends[2];
    // Without the pipe a signal just before a wait waits for the next key.
    if (MakeWakePipe(ends)) {
      signals.wake_read = ends[0];
      wake_write = ends[1];
    }
  }
  for (int sig = 1; sig < kSignalSlots; ++sig) {
    SignalRole& role = signals.roles[sig];
    if (role == SignalRole::kNone) continue;
    InstallHandler(sig);
    bool ignored = signals.old_actions[sig].sa_handler == SIG_IGN;
    if (ignored && role != SignalRole::kResize && role != SignalRole::kResume) {
      sigaction(sig, &signals.old_actions[sig], nullptr);  // rare: one call more than asking first
      role = SignalRole::kNone;
      continue;
    }
  }
}

void GiveSignalsBack() {
  for (int sig = kSignalSlots - 1; sig >= 1; --sig)
    if (signals.roles[sig] != SignalRole::kNone) sigaction(sig, &signals.old_actions[sig], nullptr);
  if (signals.wake_read >= 0) {
    int write_end = wake_write;
    wake_write = -1;
    close(write_end);
    close(signals.wake_read);
    signals.wake_read = -1;
  }
}

void SetCrashGiveBack(int fd, const termios& mode, const char* bytes, int length) {
  const int next = 1 - crash_current;
  CrashGiveBack& g = signals.crash[next];
  g.fd = fd;
  g.mode = mode;
  g.length = length < 0 ? 0 : (length > kCrashGiveBackCapacity ? kCrashGiveBackCapacity : length);
  if (g.length > 0) std::memcpy(g.bytes, bytes, static_cast<std::size_t>(g.length));
  std::atomic_signal_fence(std::memory_order_release);  // the slot is whole before a handler may take it
  crash_current = next;
}

// ===== Notes ===============================================================

void NoteBreak() {
  break_seen = 1;
  RequestBreak();
}

bool BreakNoted() { return break_seen != 0; }
bool EndNoted() { return break_seen != 0 || end_signal != 0; }
int EndSignalNoted() { return end_signal; }
void NoteResize() { resize_pending = 1; }
void NoteResume() { resume_pending = 1; }

bool TakeResizeNote() {
  if (!resize_pending) return false;
  resize_pending = 0;
  return true;
}

void NoteStopKey() {
  if (signals.roles[SIGTSTP] == SignalRole::kStop) stop_asked = 1;
}

bool TakeStopNote() {
  if (!stop_asked) return false;
  stop_asked = 0;
  return true;
}

bool TakeResumeNote() {
  if (!resume_pending) return false;
  resume_pending = 0;
  return true;
}

// ===== Waiting and ending ==================================================

int WaitWakingOnSignals(int fd, short events, int timeout_ms, bool any_note) {
  bool noted = EndNoted() || (any_note && (resize_pending || stop_asked || resume_pending));
  if (noted) {
    errno = EINTR;
    return -1;
  }
  pollfd p[2] = {{fd, events, 0}, {signals.wake_read, POLLIN, 0}};
  int result = PollOrSelect(p, signals.wake_read >= 0 ? 2 : 1, timeout_ms);
  int error = errno;
  // A handler that cut poll short wrote its byte before poll returned.
  bool woken = (result < 0 && error == EINTR) || (result > 0 && (p[1].revents & POLLIN) != 0);
  if (!woken) {
    errno = error;
    return result;
  }
  char drain[64];
  while (read(signals.wake_read, drain, sizeof drain) == static_cast<ssize_t>(sizeof drain)) {
  }
  errno = EINTR;
  return -1;
}

namespace {

// A process's parent, group and session from /proc; false when unreadable.
bool ReadProcess(pid_t pid, pid_t& parent, pid_t& group, pid_t& session) {
  char path[32];
  (void)std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "re");
  if (f == nullptr) return false;
  char line[512];
  const bool got = std::fgets(line, sizeof line, f) != nullptr;
  (void)std::fclose(f);
  if (!got) return false;
  // The name stands in parentheses and may hold anything, so the fields are read after its last ')'.
  const char* close = std::strrchr(line, ')');
  int p = 0, g = 0, s = 0;
  if (close == nullptr || std::sscanf(close + 1, " %*c %d %d %d", &p, &g, &s) != 3) return false;
  parent = p;
  group = g;
  session = s;
  return true;
}

// Whether pid has a parent in the session, outside the group.
bool ParentHoldsGroup(pid_t pid, pid_t group, pid_t session) {
  pid_t parent = 0, g = 0, s = 0;
  if (!ReadProcess(pid, parent, g, s) || parent <= 0) return false;
  return getpgid(parent) != group && getsid(parent) == session;
}

}  // namespace

bool StopWouldStop() {
  const pid_t group = getpgrp();
  const pid_t session = getsid(0);
  // The common case, a shell's job: the shell is the parent, in a group of its own.
  const pid_t parent = getppid();
  if (getpgid(parent) != group && getsid(parent) == session) return true;
  // Otherwise any member of the group may hold it together.
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return true;  // cannot tell: stop as asked
  bool held = false;
  while (!held) {
    const dirent* e = readdir(proc);
    if (e == nullptr) break;
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || getpgid(static_cast<pid_t>(pid)) != group) continue;
    held = ParentHoldsGroup(static_cast<pid_t>(pid), group, session);
  }
  (void)closedir(proc);
  return held;
}

void StopAsSignalled() {
  SetDefaultAndUnblock(SIGTSTP);
  (void)raise(SIGTSTP);  // stops here until continued
  struct sigaction before = signals.old_actions[SIGTSTP];
  InstallHandler(SIGTSTP);
  signals.old_actions[SIGTSTP] = before;  // the one to give back at the end is still the first
}

void EndAsSignalled(int sig) {
  SetDefaultAndUnblock(sig);
  (void)raise(sig);
  _exit(128 + sig);  // not reached: the default action of every such signal ends the process
}
