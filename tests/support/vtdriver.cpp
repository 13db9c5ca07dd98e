#include "tests/support/vtdriver.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "console/pccolour.h"
#include "tests/support/openpty.h"

namespace {

// ===== Clock ================================================================

long NowMs() {
  // The monotonic clock does not jump when the system time is set, so deadlines built on it hold.
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// ===== Terminal emulator hooks ==============================================
// libvterm reports through function pointers; these only note what it says
// in the session record, or pass its answers back to the program as a real
// terminal would.

void WriteAll(int fd, const char* bytes, size_t len) {
  // The master does not block, so a full terminal buffer gives EAGAIN; this waits for room and
  // tries again. Other errors drop the rest, and a negative descriptor, as after VtHangUp, writes
  // nothing.
  while (len > 0 && fd >= 0) {
    ssize_t n = write(fd, bytes, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct pollfd p = {fd, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return;
    }
    bytes += n;
    len -= static_cast<size_t>(n);
  }
}

// libvterm hands over each answer whole.
void AnswerToProgram(const char* bytes, size_t len, void* user) {
  VtSession* s = static_cast<VtSession*>(user);
  std::string_view answer(bytes, len);
  if (s->drop_mode_answers && answer.substr(0, 3) == "\x1b[?" && answer.size() > 5 &&
      answer.substr(len - 2) == "$y")
    return;
  if (s->drop_status_answers && (answer.substr(0, 2) == "\x1bP" || answer.substr(0, 1) == "\x90")) return;
  if (s->answer_delay_ms > 0) {
    if (s->late_answers.empty()) s->late_due = NowMs() + s->answer_delay_ms;
    s->late_answers.append(bytes, len);
    return;
  }
  WriteAll(s->master, bytes, len);
}

int NoteTermProp(VTermProp prop, VTermValue* val, void* user) {
  VtSession* s = static_cast<VtSession*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) s->cursor_visible = val->boolean;
  if (prop == VTERM_PROP_CURSORSHAPE) s->cursor_shape = val->number;
  if (prop == VTERM_PROP_CURSORBLINK) s->cursor_blink = val->boolean;
  return 1;
}

int NoteBell(void* user) {
  ++static_cast<VtSession*>(user)->bells;
  return 1;
}

// Filled by name from an empty record: libvterm 0.3 added a hook (sb_clear)
// that 0.1 lacks, and a list of every field builds with only one of them.
VTermScreenCallbacks ScreenHooks() {
  VTermScreenCallbacks hooks{};
  hooks.settermprop = NoteTermProp;
  hooks.bell = NoteBell;
  return hooks;
}
const VTermScreenCallbacks kScreenHooks = ScreenHooks();

// ===== Child start ==========================================================

void RedirectTo(int fd, const std::string& path) {
  int f = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (f >= 0) {
    dup2(f, fd);
    // If fd was closed, open may return that very number; closing it then would undo the
    // redirection.
    if (f != fd) close(f);
  }
}

// As a shell runs a foreground job: the program in a process group of its
// own, the terminal's foreground, while this process, the session leader,
// waits and then ends as the program did. A stop signal stops the program
// only when its group has such a parent (a group without one is orphaned).
// Returns in the program's process; its pid goes to job_pipe first.
void BecomeJob(int job_pipe, bool shell_takes_terminal) {
  pid_t job = fork();
  if (job < 0) _exit(126);
  if (job == 0) {
    setpgid(0, 0);
    (void)signal(SIGTTOU, SIG_IGN);  // a background group may not take the terminal otherwise
    tcsetpgrp(0, getpid());
    (void)signal(SIGTTOU, SIG_DFL);
    pid_t self = getpid();
    if (write(job_pipe, &self, sizeof self) != sizeof self) _exit(126);
    close(job_pipe);
    return;
  }
  close(job_pipe);
  int status = 0;
  for (;;) {
    if (waitpid(job, &status, shell_takes_terminal ? WUNTRACED : 0) < 0) {
      if (errno == EINTR) continue;
      _exit(126);
    }
    if (!WIFSTOPPED(status)) break;
    (void)signal(SIGTTOU, SIG_IGN);  // the leader is in the background now
    tcsetpgrp(0, getpgrp());
  }
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    (void)signal(sig, SIG_DFL);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    kill(getpid(), sig);
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
}

// Runs in the child between fork and exec; never returns.
[[noreturn]] void BecomeChild(const VtSession& s, const VtOptions& o, const std::vector<std::string>& argv,
                              int job_pipe) {
  setsid();
  if (o.no_terminal) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    if (null > 0) close(null);
    RedirectTo(1, s.stdout_path);
    RedirectTo(2, s.stderr_path);
  } else {
    ioctl(s.slave, TIOCSCTTY, 0);
    dup2(s.slave, 0);
    dup2(s.slave, 1);
    dup2(s.slave, 2);
    if (o.stdout_to_file) RedirectTo(1, s.stdout_path);
    if (o.stderr_to_file) RedirectTo(2, s.stderr_path);
    if (s.slave > 2) close(s.slave);
    close(s.master);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Every signal with its default action, whatever the test runner ignores.
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) (void)signal(sig, SIG_DFL);
  if (o.file_size_limit >= 0) {
    struct rlimit r;
    r.rlim_cur = r.rlim_max = static_cast<rlim_t>(o.file_size_limit);
    setrlimit(RLIMIT_FSIZE, &r);
  }
  // No core files from the signal tests: the exit status says enough.
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (o.term)
    setenv("TERM", o.term->c_str(), 1);
  else
    unsetenv("TERM");
  unsetenv("TERMINFO_DIRS");
  if (o.terminfo_dir.empty())
    unsetenv("TERMINFO");
  else
    setenv("TERMINFO", o.terminfo_dir.c_str(), 1);
  const char* locale = !o.locale.empty() ? o.locale.c_str() : o.utf8_locale ? "C.UTF-8" : "C";
  setenv("LANG", locale, 1);
  setenv("LC_ALL", locale, 1);
  for (const char* v : {"LC_CTYPE", "LC_MESSAGES", "COLUMNS", "LINES", "TMUX", "STY"}) unsetenv(v);
  // A journal or a history that goes to the state directory stays in the
  // scratch, never in the home of whoever runs the tests, unless the test
  // names another one (a history shared by several runs).
  setenv("XDG_STATE_HOME", (s.scratch + "/state").c_str(), 1);
  for (const std::string& v : o.environment) {
    const std::size_t eq = v.find('=');
    if (eq == std::string::npos)
      unsetenv(v.c_str());
    else
      setenv(v.substr(0, eq).c_str(), v.c_str() + eq + 1, 1);
  }
  // The program is opened before the user changes and started from that
  // descriptor: the build may lie below a directory only its owner may
  // enter (a checkout under mktemp -d), which the other user could not walk.
  const bool from_descriptor = o.user != 0 && !argv.empty() && (o.prefill.empty() || o.no_terminal);
  const int program = from_descriptor ? open(argv[0].c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (from_descriptor && program < 0) _exit(127);
  if (o.user != 0 && (setgroups(0, nullptr) != 0 || setgid(o.user) != 0 || setuid(o.user) != 0)) _exit(125);
  // The state directory must exist to be taken: else the program falls back
  // to the home's. Where the child may not make it, it is the test's to make.
  (void)mkdir((s.scratch + "/state").c_str(), 0700);
  if (chdir(s.game_dir.c_str()) != 0) _exit(126);

  std::vector<std::string> args;
  if (!o.prefill.empty() && !o.no_terminal) {
    // The shell's text goes out through the terminal first, so the program
    // starts with the cursor where that text ended.
    args = {"/bin/sh", "-c", "printf '%s' \"$1\" >/dev/tty; shift; exec \"$@\"", "sh", o.prefill};
  }
  args.insert(args.end(), argv.begin(), argv.end());
  std::vector<char*> c_args;
  c_args.reserve(args.size() + 1);
  for (std::string& a : args) c_args.push_back(a.data());
  c_args.push_back(nullptr);
  if (o.job_control) BecomeJob(job_pipe, o.shell_takes_terminal);
  if (program >= 0)
    fexecve(program, c_args.data(), environ);
  else
    execv(c_args[0], c_args.data());
  _exit(127);
}

void NoteExit(VtSession& s, int status) {
  s.exited = true;
  if (WIFEXITED(status)) {
    s.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    s.term_signal = WTERMSIG(status);
    // Counts as a shell does: a program ended by SIGTERM, 15, has exit code 143.
    s.exit_code = 128 + s.term_signal;
  }
}

void CheckChild(VtSession& s) {
  // Once the child is reaped its pid may belong to another process, so an exit already noted is
  // not asked for again.
  if (s.pid <= 0 || s.exited) return;
  int status = 0;
  if (waitpid(s.pid, &status, WNOHANG) == s.pid) NoteExit(s, status);
}

// ===== Colours ==============================================================

int PcFromIndex(int index) {
  // Indexes 8 to 15 are the bright half and add 8. An index outside the sixteen gives -2, as does
  // an RGB colour VtPcColour cannot match.
  if (index < 0 || index > 15) return -2;
  return PcOfAnsi(index) + (index >= 8 ? 8 : 0);  // terminal colour index 0..15 (SGR 30..37, 90..97)
}

}  // namespace

// ===== Scratch directory ====================================================

bool VtMakeScratch(VtSession& s) {
  char dir[] = "/tmp/vmonedit-e2e-XXXXXX";
  if (mkdtemp(dir) == nullptr) return false;
  s.scratch = dir;
  s.game_dir = s.scratch + "/game";
  // The caught streams lie beside the game directory, so they do not appear in VtGameDirNames.
  s.stdout_path = s.scratch + "/stdout";
  s.stderr_path = s.scratch + "/stderr";
  return mkdir(s.game_dir.c_str(), 0755) == 0;
}

// Needs the game directory: call VtMakeScratch first to place files before the program starts.
// VtStart then keeps that directory.
bool VtPutGameFile(VtSession& s, const std::string& name, const std::string& bytes) {
  std::ofstream f(s.game_dir + "/" + name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

std::vector<std::string> VtGameDirNames(const VtSession& s) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(s.game_dir, ec))
    names.push_back(e.path().filename());
  // Directory order is unspecified; sorting lets a test compare the whole list.
  std::sort(names.begin(), names.end());
  return names;
}

// ===== Running ==============================================================

bool VtStart(VtSession& s, const VtOptions& o, const std::vector<std::string>& argv) {
  if (s.scratch.empty() && !VtMakeScratch(s)) return false;
  s.vt = vterm_new(o.rows, o.columns);
  vterm_set_utf8(s.vt, 1);
  s.drop_mode_answers = !o.answer_mode_queries;
  s.keyboard_protocol = o.keyboard_protocol;
  s.csi_u_restores_cursor = o.csi_u_restores_cursor;
  s.prints_mode_query = o.prints_mode_query;
  s.drop_status_answers = !o.answers_status_strings;
  s.answer_delay_ms = o.answer_delay_ms;
  s.prints_status_strings = o.prints_status_strings;
  vterm_output_set_callback(s.vt, AnswerToProgram, &s);
  s.screen = vterm_obtain_screen(s.vt);
  vterm_screen_set_callbacks(s.screen, &kScreenHooks, &s);
  vterm_screen_reset(s.screen, 1);

  if (!o.no_terminal) {
    struct winsize ws = {};
    ws.ws_row = static_cast<unsigned short>(o.rows);
    ws.ws_col = static_cast<unsigned short>(o.columns);
    if (openpty(&s.master, &s.slave, nullptr, nullptr, &ws) != 0) return false;
    fcntl(s.master, F_SETFD, FD_CLOEXEC);
    fcntl(s.slave, F_SETFD, FD_CLOEXEC);
    fcntl(s.master, F_SETFL, fcntl(s.master, F_GETFL) | O_NONBLOCK);
    s.have_start_mode = tcgetattr(s.slave, &s.start_mode) == 0;
    s.program_start =
        o.prefill.size() + static_cast<size_t>(std::count(o.prefill.begin(), o.prefill.end(), '\n'));
  }
  int job_pipe[2] = {-1, -1};
  if (o.job_control && pipe2(job_pipe, O_CLOEXEC) != 0) return false;
  s.pid = fork();
  if (s.pid < 0) return false;
  if (s.pid == 0) BecomeChild(s, o, argv, job_pipe[1]);
  s.program_pid = s.pid;
  if (o.job_control) {
    close(job_pipe[1]);
    pid_t job = -1;
    bool got = read(job_pipe[0], &job, sizeof job) == sizeof job;
    close(job_pipe[0]);
    if (!got) return false;
    s.program_pid = job;
  }
  return true;
}

// What the keyboard protocol's terminal does with one of its sequences,
// CSI, a marker, parameters and u: answer the query, push, pop.
void ActOnKeyboardSequence(VtSession& s, const std::string& seq) {
  // FeedOutput passes at least ESC, [, a marker and u. For ESC [ > 1 u the length is 5, so one
  // digit is cut out and 1 is pushed; ESC [ < u has none, and n = -1 pops one entry.
  const char marker = seq[2];
  const std::string digits = seq.substr(3, seq.size() - 4);
  const int n = digits.empty() ? -1 : std::atoi(digits.c_str());
  if (marker == '?') {
    std::string answer =
        "\x1b[?" + std::to_string(s.keyboard_stack.empty() ? 0 : s.keyboard_stack.back()) + "u";
    WriteAll(s.master, answer.data(), answer.size());
  } else if (marker == '>') {
    s.keyboard_stack.push_back(n < 0 ? 0 : n);
  } else if (marker == '<') {
    // Stops at an empty stack, so a program may pop more than it pushed.
    for (int i = 0; i < (n < 1 ? 1 : n) && !s.keyboard_stack.empty(); ++i) s.keyboard_stack.pop_back();
  }
}

// What a stand-in does with one whole CSI sequence of the program's output
// in place of libvterm: true when it acted and libvterm must not see it.
bool StandInActs(VtSession& s, const std::string& seq) {
  const char marker = seq[2];
  const char final_byte = seq.back();
  if (final_byte == 'u' && s.csi_u_restores_cursor) {
    vterm_input_write(s.vt,
                      "\x1b"
                      "8",
                      2);
    return true;
  }
  if (final_byte == 'u' && s.keyboard_protocol && (marker == '?' || marker == '>' || marker == '<')) {
    ActOnKeyboardSequence(s, seq);
    return false;
  }
  if (final_byte == 'p' && s.prints_mode_query && marker == '?' && seq[seq.size() - 2] == '$') {
    vterm_input_write(s.vt, "p", 1);
    return true;
  }
  return false;
}

// The program's output as a terminal that knows no DCS takes it: ESC P and
// ESC \ (ST) are escapes it drops, and a status string's body is left as text.
std::string WithoutStringFrames(VtSession& s, const char* bytes, size_t n) {
  std::string shown;
  for (size_t i = 0; i < n; ++i) {
    const char b = bytes[i];
    if (s.escape_held) {
      s.escape_held = false;
      if (b == 'P' || b == '\\') continue;
      shown += '\x1b';
    }
    if (b == '\x1b')
      s.escape_held = true;
    else
      shown += b;
  }
  return shown;
}

// The program's output to the terminal. Where a stand-in is asked for, it
// is cut after each CSI sequence, so that an answer goes back before
// libvterm's answers to what follows, as a terminal answers in turn.
void FeedSequences(VtSession& s, const char* bytes, size_t n) {
  if (!s.keyboard_protocol && !s.csi_u_restores_cursor && !s.prints_mode_query) {
    vterm_input_write(s.vt, bytes, n);
    return;
  }
  size_t from = 0;
  for (size_t i = 0; i < n; ++i) {
    const char b = bytes[i];
    std::string& seq = s.csi_sequence;
    const size_t at = seq.size();
    const bool fits = (at == 0 && b == '\x1b') || (at == 1 && b == '[') || (at >= 2 && b >= 0x20 && b <= 0x7e);
    if (!fits) {
      seq.clear();
      if (b == '\x1b') seq = b;
      continue;
    }
    seq += b;
    if (at < 2 || b < 0x40) continue;
    // A final byte: the sequence is whole. One begun in an earlier read has
    // gone to libvterm in part already, and goes on there.
    if (seq.size() >= 4 && seq.size() <= i + 1 - from) {
      const size_t begun = i + 1 - seq.size();
      vterm_input_write(s.vt, bytes + from, begun - from);
      if (!StandInActs(s, seq)) vterm_input_write(s.vt, bytes + begun, seq.size());
      from = i + 1;
    }
    seq.clear();
  }
  if (from < n) vterm_input_write(s.vt, bytes + from, n - from);
}

void FeedOutput(VtSession& s, const char* bytes, size_t n) {
  if (!s.prints_status_strings) {
    FeedSequences(s, bytes, n);
    return;
  }
  const std::string shown = WithoutStringFrames(s, bytes, n);
  FeedSequences(s, shown.data(), shown.size());
}

bool VtPump(VtSession& s, int wait_ms) {
  if (s.master < 0) {
    if (wait_ms > 0) poll(nullptr, 0, wait_ms);
    return false;
  }
  if (!s.late_answers.empty()) {
    const long now = NowMs();
    if (now >= s.late_due) {
      WriteAll(s.master, s.late_answers.data(), s.late_answers.size());
      s.late_answers.clear();
    } else if (wait_ms < 0 || s.late_due - now < wait_ms) {
      wait_ms = static_cast<int>(s.late_due - now);
    }
  }
  struct pollfd p = {s.master, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return false;
  bool got = false;
  char buf[4096];
  for (;;) {
    ssize_t n = read(s.master, buf, sizeof buf);
    if (n <= 0) break;
    got = true;
    s.output.append(buf, static_cast<size_t>(n));
    FeedOutput(s, buf, static_cast<size_t>(n));
  }
  return got;
}

// True once no output has come for quiet_ms, false if the program is still writing, or was until
// too recently, when the time runs out.
bool VtSettle(VtSession& s, int quiet_ms, int timeout_ms) {
  long deadline = NowMs() + timeout_ms;
  long last = NowMs();
  while (NowMs() < deadline) {
    if (VtPump(s, 10))
      last = NowMs();
    else if (NowMs() - last >= quiet_ms)
      return true;
  }
  return false;
}

bool VtWaitForText(VtSession& s, const std::string& text, int timeout_ms) {
  long deadline = NowMs() + timeout_ms;
  for (;;) {
    // Looks before testing the deadline, so a timeout of 0 still checks the present screen once.
    // Rows are joined by newlines with trailing spaces cut, so text across two rows must be given
    // that way.
    if (VtScreenText(s).find(text) != std::string::npos) return true;
    if (NowMs() >= deadline) return false;
    VtPump(s, 10);
  }
}

// Goes in as keystrokes do, through the terminal's line settings: a Ctrl-C byte becomes a signal
// unless the program has turned that off.
void VtType(VtSession& s, const std::string& bytes) { WriteAll(s.master, bytes.data(), bytes.size()); }

bool VtTypeWhileRunning(VtSession& s, const std::string& bytes, int timeout_ms) {
  const long deadline = NowMs() + timeout_ms;
  std::size_t done = 0;
  while (done < bytes.size() && s.master >= 0 && NowMs() < deadline) {
    const ssize_t n = write(s.master, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    CheckChild(s);
    if (s.exited) break;
    VtPump(s, 1);
  }
  return done == bytes.size();
}

void VtSignal(VtSession& s, int sig) {
  if (s.program_pid > 0 && !s.exited) kill(s.program_pid, sig);
}

void VtHangUp(VtSession& s) {
  // Takes what the program has already written, since closing the master loses it.
  VtPump(s, 0);
  if (s.master >= 0) close(s.master);
  s.master = -1;
}

void VtResize(VtSession& s, int columns, int rows) {
  // Output already waiting is drawn at the old size. The emulator is resized before the terminal,
  // whose change sends SIGWINCH, so the redraw finds the new size.
  VtPump(s, 0);
  vterm_set_size(s.vt, rows, columns);
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = static_cast<unsigned short>(rows);
  if (s.master >= 0) ioctl(s.master, TIOCSWINSZ, &ws);
}

bool VtWaitExit(VtSession& s, int timeout_ms) {
  long deadline = NowMs() + timeout_ms;
  while (!s.exited && NowMs() < deadline) {
    // Keeps reading while it waits: a program blocked on a full terminal buffer could not reach
    // its end.
    VtPump(s, 10);
    CheckChild(s);
  }
  if (!s.exited) return false;
  // The harness holds the slave open, so the master never reports the end:
  // read until the output has stopped.
  VtSettle(s, 50, 2000);
  // Readable after the exit because the harness still holds the slave. VtModeChanges needs this
  // reading.
  if (s.slave >= 0) s.have_end_mode = tcgetattr(s.slave, &s.end_mode) == 0;
  return true;
}

// Reads no output while waiting, so a program that writes more than the terminal buffers will
// block and run into the timeout. It takes no end mode either.
bool VtWaitExitUnread(VtSession& s, int timeout_ms) {
  long deadline = NowMs() + timeout_ms;
  for (;;) {
    CheckChild(s);
    if (s.exited) return true;
    if (NowMs() >= deadline) return false;
    poll(nullptr, 0, 1);
  }
}

int VtUnreadInput(const VtSession& s) {
  int n = 0;
  return s.slave >= 0 && ioctl(s.slave, FIONREAD, &n) == 0 ? n : -1;
}

// An empty result means nothing differs; otherwise the names of the changed parts, as in "c_iflag
// c_lflag". Without both readings it says "no mode", so a missing one does not pass for no change.
std::string VtModeChanges(const VtSession& s) {
  if (!s.have_start_mode || !s.have_end_mode) return "no mode";
  const termios& a = s.start_mode;
  const termios& b = s.end_mode;
  std::string changed;
  auto note = [&](bool differs, const char* name) {
    if (differs) changed += changed.empty() ? name : std::string(" ") + name;
  };
  note(a.c_iflag != b.c_iflag, "c_iflag");
  note(a.c_oflag != b.c_oflag, "c_oflag");
  note(a.c_cflag != b.c_cflag, "c_cflag");
  note(a.c_lflag != b.c_lflag, "c_lflag");
  note(std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) != 0, "c_cc");
  return changed;
}

char VtProcessState(const VtSession& s) {
  if (s.pid <= 0 || s.exited) return 0;
  std::string stat = VtReadFile("/proc/" + std::to_string(s.program_pid) + "/stat");
  // The program's name stands in parentheses and may hold some itself, so the last one is sought.
  // In "12 (a) b) S 1" the state S is two characters after it.
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '\0';
}

// Goes straight to the emulator, past the program, the recorded output and the keyboard protocol.
void VtFeed(VtSession& s, const std::string& bytes) { vterm_input_write(s.vt, bytes.data(), bytes.size()); }

void VtEnd(VtSession& s) {
  if (s.pid > 0 && !s.exited) {
    // The job is killed first, since the death of its waiting parent alone need not end it.
    // SIGKILL also ends a stopped program.
    if (s.program_pid != s.pid) kill(s.program_pid, SIGKILL);
    kill(s.pid, SIGKILL);
    int status = 0;
    if (waitpid(s.pid, &status, 0) == s.pid) NoteExit(s, status);
  }
  if (s.master >= 0) close(s.master);
  if (s.slave >= 0) close(s.slave);
  // Cleared along with the pointers and the scratch path, so a second call finds nothing to
  // release.
  s.master = s.slave = -1;
  if (s.vt != nullptr) vterm_free(s.vt);
  s.vt = nullptr;
  s.screen = nullptr;
  if (!s.scratch.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(s.scratch, ec);
    s.scratch.clear();
  }
}

// ===== Reading the screen ===================================================

std::string VtProgramOutput(const VtSession& s) {
  return s.output.size() > s.program_start ? s.output.substr(s.program_start) : std::string();
}

int VtColumns(const VtSession& s) {
  int rows = 0, cols = 0;
  vterm_get_size(s.vt, &rows, &cols);
  return cols;
}

int VtRows(const VtSession& s) {
  int rows = 0, cols = 0;
  vterm_get_size(s.vt, &rows, &cols);
  return rows;
}

// Gives 0 to 15 for a PC colour, -1 for the terminal's default and -2 for no match. RGB colours
// are compared with the sixteen palette entries, and the first equal one counts.
int VtPcColour(const VtSession& s, VTermColor c, bool background) {
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return PcFromIndex(c.indexed.idx);
  VTermState* state = vterm_obtain_state(s.vt);
  for (int i = 0; i < 16; ++i) {
    VTermColor p;
    vterm_state_get_palette_color(state, i, &p);
    vterm_state_convert_color_to_rgb(state, &p);
    if (p.rgb.red == c.rgb.red && p.rgb.green == c.rgb.green && p.rgb.blue == c.rgb.blue) return PcFromIndex(i);
  }
  return -2;
}

VtCell VtCellAt(const VtSession& s, int column, int row) {
  VtCell out;
  VTermScreenCell cell;
  // Columns and rows count from 1 here and from 0 in libvterm. A place outside the screen returns
  // an untouched VtCell.
  VTermPos pos = {row - 1, column - 1};
  if (!vterm_screen_get_cell(s.screen, pos, &cell)) return out;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) VtPutUtf8(out.text, cell.chars[i]);
  // A cell not yet written holds no character; as a space it keeps the later columns of the row in
  // place.
  if (out.text.empty()) out.text = " ";
  out.fg = VtPcColour(s, cell.fg, false);
  out.bg = VtPcColour(s, cell.bg, true);
  out.blink = cell.attrs.blink;
  out.bold = cell.attrs.bold;
  return out;
}

std::string VtRowText(const VtSession& s, int row) {
  std::string out;
  for (int c = 1; c <= VtColumns(s); ++c) out += VtCellAt(s, c, row).text;
  return out;
}

std::string VtRowTrimmed(const VtSession& s, int row) {
  std::string t = VtRowText(s, row);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

std::string VtScreenText(const VtSession& s) {
  std::string out;
  for (int r = 1; r <= VtRows(s); ++r) {
    if (r > 1) out += '\n';
    out += VtRowTrimmed(s, r);
  }
  return out;
}

int VtCursorColumn(const VtSession& s) {
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(s.vt), &p);
  return p.col + 1;
}

int VtCursorRow(const VtSession& s) {
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(s.vt), &p);
  return p.row + 1;
}

// ===== Files ================================================================

std::string VtReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream all;
  // Reads to the end without asking for the size, which files under /proc give as 0. A file that
  // cannot be opened reads as empty.
  all << f.rdbuf();
  return all.str();
}

// ===== Small helpers ========================================================

void VtPutUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+2588 takes this branch and becomes E2 96 88: the top 4 bits, then twice 6 bits.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool VtIsFailureLine(const std::string& text, int number) {
  char head[32];
  (void)std::snprintf(head, sizeof head, "Runtime error %03d at ", number);  // fits: at most 29 characters
  std::string h = head;
  // After the head come four hex digits, a colon, four more and a full stop, 10 characters in all,
  // as in "Runtime error 005 at 0000:0000." A line end after it makes the check fail.
  if (text.size() != h.size() + 10 || text.compare(0, h.size(), h) != 0 || text.back() != '.') return false;
  for (size_t i = h.size(); i < h.size() + 9; ++i) {
    char c = text[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i == h.size() + 4 ? c != ':' : !hex) return false;
  }
  return true;
}
