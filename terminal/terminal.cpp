// The terminal view's I/O: /dev/tty in raw mode, one write per frame, key
// bytes through the decoder, and the signals that end or disturb the run.
// Everything taken at start is given back in reverse order at the end, and
// by the crash handlers with async-signal-safe calls only.

#include "terminal/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "console/console.h"
#include "console/host.h"
#include "terminal/keydecoder.h"
#include "terminal/view.h"

namespace {

// ===== Module state ========================================================

constexpr int kReportWaitMs = 200;  // how long the terminal may take to say where its cursor is
constexpr char kResetBytes[] = "\x1b[0m\x1b[?25h";  // default colours and a visible cursor
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP,
                                   SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kHandledCount = sizeof kHandledSignals / sizeof kHandledSignals[0];

struct TerminalState {
  int fd = -1;                                  // /dev/tty, read and written
  bool started = false;                         // taken over and not yet given back
  bool gone = false;                            // the terminal went away: write nothing more
  bool exit_registered = false;                 // HostGiveBack is registered with atexit
  bool holding_keys = false;                    // start-up: keep decoded keys until the console is reset
  termios saved{};                              // the terminal's own mode, given back at the end
  termios raw{};                                // our mode, taken again after a stop
  struct sigaction old_actions[kHandledCount];  // handlers before ours, in kHandledSignals order
  ViewState view;                               // what the terminal shows, and where the area lies
  FrameBuffer frame;                            // the frame being sent
  KeyDecoder decoder;                           // key bytes to PC codes
  unsigned char held[256];                      // keys decoded at start-up, before the reset
  int held_count = 0;                           // codes in held
  std::size_t last_frame_bytes = 0;             // bytes the last frame sent
};

TerminalState terminal_state;
volatile std::sig_atomic_t resize_pending = 0;     // SIGWINCH or a resume: size anew, repaint whole
volatile std::sig_atomic_t break_seen = 0;  // a break signal came, or the terminal went

// ===== Signal handlers (async-signal-safe only) ============================

void GiveTerminalBack() {
  if (terminal_state.fd < 0) return;
  if (!terminal_state.gone) {
    ssize_t ignored = write(terminal_state.fd, kResetBytes, sizeof kResetBytes - 1);
    (void)ignored;
  }
  tcsetattr(terminal_state.fd, TCSANOW, &terminal_state.saved);
}

void OnBreak(int) {
  break_seen = 1;
  RequestBreak();
}

void OnResize(int) { resize_pending = 1; }

void OnCrash(int sig) {
  GiveTerminalBack();
  // SA_RESETHAND made the action the default one; raised again on return.
  raise(sig);
}

void OnStop(int) {
  int saved_errno = errno;
  GiveTerminalBack();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &dfl, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(SIGTSTP);  // stops here until continued
  struct sigaction ours {};
  ours.sa_handler = OnStop;
  sigemptyset(&ours.sa_mask);
  sigaction(SIGTSTP, &ours, nullptr);
  tcsetattr(terminal_state.fd, TCSANOW, &terminal_state.raw);
  resize_pending = 1;  // the screen may show anything now
  errno = saved_errno;
}

void InstallHandlers() {
  for (int i = 0; i < kHandledCount; ++i) {
    int sig = kHandledSignals[i];
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked poll or read returns EINTR
    action.sa_handler = OnBreak;
    if (sig == SIGWINCH) action.sa_handler = OnResize;
    if (sig == SIGTSTP) action.sa_handler = OnStop;
    for (int crash : kCrashSignals)
      if (sig == crash) {
        action.sa_handler = OnCrash;
        action.sa_flags = SA_RESETHAND;
      }
    sigaction(sig, &action, &terminal_state.old_actions[i]);
  }
}

void RestoreHandlers() {
  for (int i = kHandledCount - 1; i >= 0; --i)
    sigaction(kHandledSignals[i], &terminal_state.old_actions[i], nullptr);
}

// ===== Terminal I/O ========================================================

std::int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The terminal is gone: nothing more is written, and the run ends as a
// break does, with nothing on the screen to show for it.
void TerminalGone() {
  terminal_state.gone = true;
  break_seen = 1;
  RequestBreak();
}

void WriteAll(const char* bytes, std::size_t n) {
  while (n > 0 && !terminal_state.gone) {
    ssize_t k = write(terminal_state.fd, bytes, n);
    if (k > 0) {
      bytes += k;
      n -= static_cast<std::size_t>(k);
    } else if (k < 0 && errno == EINTR) {
      continue;
    } else if (k < 0 && errno == EAGAIN) {
      pollfd p{terminal_state.fd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      TerminalGone();
    }
  }
}

void DeliverKeys(const KeyCodes& codes) {
  if (codes.count == 0) return;
  if (!terminal_state.holding_keys) {
    QueueKeyCodes(std::string_view(reinterpret_cast<const char*>(codes.code),
                                   static_cast<std::size_t>(codes.count)));
    return;
  }
  TerminalState& t = terminal_state;
  for (int i = 0; i < codes.count && t.held_count < static_cast<int>(sizeof t.held); ++i)
    t.held[t.held_count++] = codes.code[i];
}

bool IsQuitKey(unsigned char byte) {
  cc_t quit = terminal_state.saved.c_cc[VQUIT];
  return quit != _POSIX_VDISABLE && byte == quit;
}

// Waits up to timeout_ms (-1: no limit) for bytes, and feeds what comes to
// the decoder; a wait that runs out ticks it. A signal cuts the wait short.
void ReadInput(int timeout_ms) {
  pollfd p{terminal_state.fd, POLLIN, 0};
  int r = poll(&p, 1, timeout_ms);
  if (r < 0) {
    if (errno != EINTR) TerminalGone();
    return;
  }
  if (r == 0) {
    KeyCodes codes;
    KeyDecoderTick(terminal_state.decoder, NowMs(), codes);
    DeliverKeys(codes);
    return;
  }
  unsigned char bytes[256];
  ssize_t n = read(terminal_state.fd, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {  // end of file or EIO: the terminal hung up
    TerminalGone();
    return;
  }
  std::int64_t now = NowMs();
  for (ssize_t i = 0; i < n; ++i) {
    // Ctrl-C is a key like any other here, so the terminal's own quit key
    // (Ctrl-\ as a rule) stands in for the PC's Ctrl-Break.
    if (IsQuitKey(bytes[i])) {
      break_seen = 1;
      RequestBreak();
      return;
    }
    KeyCodes codes;
    FeedKeyByte(terminal_state.decoder, bytes[i], now, codes);
    DeliverKeys(codes);
  }
}

// Asks the terminal where its cursor is and waits a bounded time for the
// answer, which the decoder notes. Keys that come first are kept. 0 when no
// answer came (a late one is swallowed by the decoder).
void AskCursorPosition(int& row, int& column) {
  row = 0;
  column = 0;
  terminal_state.decoder.report_row = 0;
  terminal_state.decoder.report_column = 0;
  // Row 1 answers look like a modified F3; this tells the decoder to expect one.
  terminal_state.decoder.report_wanted = true;
  WriteAll("\x1b[6n", 4);
  std::int64_t deadline = NowMs() + kReportWaitMs;
  while (!terminal_state.gone && terminal_state.decoder.report_row == 0 && !break_seen) {
    std::int64_t left = deadline - NowMs();
    if (left <= 0) break;
    int pending = KeyDecoderTimeout(terminal_state.decoder, NowMs());
    int wait = static_cast<int>(left);
    if (pending >= 0 && pending < wait) wait = pending;
    ReadInput(wait);
  }
  row = terminal_state.decoder.report_row;
  column = terminal_state.decoder.report_column;
}

void ReadSize(int& columns, int& rows) {
  winsize ws{};
  columns = 80;
  rows = 24;  // the classic default when the terminal will not say
  if (ioctl(terminal_state.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    columns = ws.ws_col;
    rows = ws.ws_row;
  }
}

bool LocaleIsUtf8() {
  char previous[64] = "C";
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  if (current != nullptr && std::strlen(current) < sizeof previous) std::strcpy(previous, current);
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr &&
           (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  }
  std::setlocale(LC_CTYPE, previous);  // the program itself keeps its own locale
  return utf8;
}

// console_row: where the console's cursor stands, in case the view lost the terminal's.
void HandleResize(int console_row) {
  if (!resize_pending || terminal_state.gone) return;
  resize_pending = 0;
  int columns = 0;
  int rows = 0;
  ReadSize(columns, rows);
  int row = 0;
  int column = 0;
  AskCursorPosition(row, column);
  ResizeView(terminal_state.view, columns, rows, row, console_row);
}

void SendFrame() {
  if (!terminal_state.started || terminal_state.gone) return;
  const ConsoleFrame frame = TakeFrame();
  HandleResize(frame.cursor_row);
  std::size_t n = RenderFrame(terminal_state.view, frame, terminal_state.frame);
  terminal_state.last_frame_bytes = n;
  WriteAll(terminal_state.frame.bytes, n);
}

}  // namespace

// ===== Interface ===========================================================

bool TerminalStart() {
  if (terminal_state.started) return true;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  termios saved{};
  if (!isatty(fd) || tcgetattr(fd, &saved) != 0) {
    close(fd);
    return false;
  }
  terminal_state.fd = fd;
  terminal_state.gone = false;
  terminal_state.saved = saved;
  break_seen = 0;
  resize_pending = 0;
  bool utf8 = LocaleIsUtf8();
  InstallHandlers();
  terminal_state.raw = saved;
  // Every key reaches us as it is: no echo, no line editing, no signals from
  // Ctrl-C or Ctrl-Z, no flow control, CR not made LF; output unprocessed so
  // that a line feed only goes down.
  terminal_state.raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
  terminal_state.raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  terminal_state.raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  terminal_state.raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  terminal_state.raw.c_cflag |= CS8;
  terminal_state.raw.c_cc[VMIN] = 1;
  terminal_state.raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &terminal_state.raw);
  terminal_state.started = true;
  if (!terminal_state.exit_registered) {
    std::atexit(HostGiveBack);
    terminal_state.exit_registered = true;
  }

  ResetKeyDecoder(terminal_state.decoder, utf8);
  terminal_state.holding_keys = true;
  terminal_state.held_count = 0;
  int row = 0;
  int column = 0;
  AskCursorPosition(row, column);
  int columns = 0;
  int rows = 0;
  ReadSize(columns, rows);
  if (row == 0) {
    // No answer: the shell most likely left its cursor at the start of the
    // bottom row, and output placed there cannot run off the screen.
    row = rows;
    column = 1;
  }
  int console_column = 1;
  int console_row = 1;
  StartView(terminal_state.view, columns, rows, column, row, utf8, console_column, console_row);
  ResetConsole(console_column, console_row);
  terminal_state.holding_keys = false;
  QueueKeyCodes(std::string_view(reinterpret_cast<const char*>(terminal_state.held),
                                 static_cast<std::size_t>(terminal_state.held_count)));
  if (break_seen) RequestBreak();  // the reset forgot a break that came while we asked
  return true;
}

bool TerminalAttached() { return terminal_state.started && !terminal_state.gone; }

void TerminalFlush() { SendFrame(); }

// ===== The console's host ==================================================

bool HostWaitForKeys() {
  if (!terminal_state.started || terminal_state.gone) return false;
  for (;;) {
    SendFrame();
    if (break_seen || terminal_state.gone) return true;
    ReadInput(KeyDecoderTimeout(terminal_state.decoder, NowMs()));
    if (break_seen || terminal_state.gone || QueuedKeyCount() > 0) return true;
  }
}

void HostGiveBack() {
  TerminalState& t = terminal_state;
  if (!t.started) return;
  if (!t.gone) {
    const ConsoleFrame frame = TakeFrame();
    HandleResize(frame.cursor_row);
    RenderFrame(t.view, frame, t.frame);
    t.last_frame_bytes = t.frame.length;
    if (kFrameCapacity - t.frame.length >= sizeof kResetBytes - 1) {
      std::memcpy(t.frame.bytes + t.frame.length, kResetBytes, sizeof kResetBytes - 1);
      t.frame.length += sizeof kResetBytes - 1;
    }
    WriteAll(t.frame.bytes, t.frame.length);
  }
  t.started = false;
  tcsetattr(t.fd, t.gone ? TCSANOW : TCSADRAIN, &t.saved);
  RestoreHandlers();
  close(t.fd);
  t.fd = -1;
}

std::size_t TerminalLastFrameBytes() { return terminal_state.last_frame_bytes; }
