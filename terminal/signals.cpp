// The signals taken over: a role for each, handlers that only note, and the
// one wait that lets the noted signals in.

#include "terminal/signals.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "console/console.h"

namespace {

// ===== Module state ========================================================

constexpr int kSignalSlots = 65;  // signal numbers 1..64 (Linux)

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

struct SignalState {
  SignalRole roles[kSignalSlots] = {};         // what each signal means while we hold the terminal
  struct sigaction old_actions[kSignalSlots];  // handlers before ours, for the signals taken over
  sigset_t noted_signals;                      // the signals whose handlers only note; let in by the wait
};

SignalState signal_state;
volatile std::sig_atomic_t break_seen = 0;      // a break came
volatile std::sig_atomic_t end_signal = 0;      // a signal that ends the process came: its number
volatile std::sig_atomic_t resize_pending = 0;  // SIGWINCH or a resume: size anew, repaint whole
volatile std::sig_atomic_t stop_asked = 0;      // SIGTSTP came
volatile std::sig_atomic_t resume_pending = 0;  // SIGCONT came, or our own stop ended

// ===== Roles ===============================================================

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// The rest whose default action ends the process. SIGXFSZ is among them, but
// the program ignores it before it starts (a file-size limit fails a write
// instead), and a signal ignored at start stays ignored.
constexpr int kEndSignals[] = {SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM, SIGPIPE,   SIGXCPU,
                               SIGXFSZ, SIGVTALRM, SIGPROF, SIGPWR,  SIGSTKFLT, SIGIO};

void AssignRoles() {
  SignalRole* roles = signal_state.roles;
  for (int sig = 0; sig < kSignalSlots; ++sig) roles[sig] = SignalRole::kNone;
  for (int sig : kBreakSignals) roles[sig] = SignalRole::kBreak;
  for (int sig : kEndSignals) roles[sig] = SignalRole::kEnd;
  for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig < kSignalSlots; ++sig) roles[sig] = SignalRole::kEnd;
  for (int sig : kCrashSignals) roles[sig] = SignalRole::kCrash;
  roles[SIGWINCH] = SignalRole::kResize;
  roles[SIGTSTP] = SignalRole::kStop;
  roles[SIGCONT] = SignalRole::kResume;
}

// ===== Handlers (async-signal-safe only) ===================================

void OnBreak(int) { NoteBreak(); }
void OnEnd(int sig) { end_signal = sig; }
void OnResize(int) { resize_pending = 1; }
void OnStop(int) { stop_asked = 1; }
void OnResume(int) { resume_pending = 1; }

void OnCrash(int sig) {
  GiveTerminalBackNow();
  // SA_RESETHAND made the action the default one; raised again on return.
  (void)raise(sig);
}

// Our handler for sig, by its role; the one before it goes to old_actions.
void InstallHandler(int sig) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked wait returns EINTR
  switch (signal_state.roles[sig]) {
    case SignalRole::kBreak:
      action.sa_handler = OnBreak;
      break;
    case SignalRole::kEnd:
      action.sa_handler = OnEnd;
      break;
    case SignalRole::kResize:
      action.sa_handler = OnResize;
      break;
    case SignalRole::kStop:
      action.sa_handler = OnStop;
      break;
    case SignalRole::kResume:
      action.sa_handler = OnResume;
      break;
    case SignalRole::kCrash:
      action.sa_handler = OnCrash;
      action.sa_flags = SA_RESETHAND;
      break;
    case SignalRole::kNone:
      return;
  }
  sigaction(sig, &action, &signal_state.old_actions[sig]);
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
  sigemptyset(&signal_state.noted_signals);
  for (int sig = 1; sig < kSignalSlots; ++sig) {
    SignalRole& role = signal_state.roles[sig];
    if (role == SignalRole::kNone) continue;
    InstallHandler(sig);
    bool ignored = signal_state.old_actions[sig].sa_handler == SIG_IGN;
    if (ignored && role != SignalRole::kResize && role != SignalRole::kResume) {
      sigaction(sig, &signal_state.old_actions[sig], nullptr);  // rare: one call more than asking first
      role = SignalRole::kNone;
      continue;
    }
    if (role != SignalRole::kCrash) sigaddset(&signal_state.noted_signals, sig);
  }
}

void GiveSignalsBack() {
  for (int sig = kSignalSlots - 1; sig >= 1; --sig)
    if (signal_state.roles[sig] != SignalRole::kNone) sigaction(sig, &signal_state.old_actions[sig], nullptr);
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

int WaitLettingSignalsIn(int fd, short events, int timeout_ms, bool any_note) {
  sigset_t outside;
  sigprocmask(SIG_BLOCK, &signal_state.noted_signals, &outside);
  bool noted = EndNoted() || (any_note && (resize_pending || stop_asked || resume_pending));
  int result = -1;
  int error = EINTR;
  if (!noted) {
    timespec limit{};
    limit.tv_sec = timeout_ms / 1000;
    limit.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
    pollfd p{fd, events, 0};
    result = ppoll(&p, 1, timeout_ms >= 0 ? &limit : nullptr, &outside);
    error = errno;
  }
  sigprocmask(SIG_SETMASK, &outside, nullptr);
  errno = error;
  return result;
}

void StopAsSignalled() {
  SetDefaultAndUnblock(SIGTSTP);
  (void)raise(SIGTSTP);  // stops here until continued
  struct sigaction before = signal_state.old_actions[SIGTSTP];
  InstallHandler(SIGTSTP);
  signal_state.old_actions[SIGTSTP] = before;  // the one to give back at the end is still the first
}

void EndAsSignalled(int sig) {
  SetDefaultAndUnblock(sig);
  (void)raise(sig);
  _exit(128 + sig);  // not reached: the default action of every such signal ends the process
}
