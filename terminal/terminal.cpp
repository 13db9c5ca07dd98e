// The terminal view's I/O: /dev/tty in raw mode, one write per frame, key
// bytes through the decoder, and the signals that end or disturb the run.
// Everything taken at start is given back in reverse order at every end: the
// normal one, a break, a signal that ends the process, a crash.
//
// The signals' notes (signals.h) are acted on here, in the waits.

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
#include "terminal/signals.h"
#include "terminal/terminfo.h"
#include "terminal/view.h"

namespace {

// ===== Module state ========================================================

constexpr int kReportWaitMs = 200;  // how long the terminal may take to say where its cursor is
constexpr int kLastWriteMs = 500;   // how long the end waits for a terminal that takes no output
constexpr char kResetBytes[] = "\x1b[0m\x1b[?25h";  // default colours and a visible cursor

struct TerminalState {
  int fd = -1;                               // /dev/tty, read and written, non-blocking
  bool started = false;                      // taken over and not yet given back
  bool gone = false;                         // the terminal went away: write nothing more
  bool exit_registered = false;              // HostGiveBack is registered with atexit
  bool holding_keys = false;                 // start-up: keep decoded keys until the console is reset
  bool output_dropped = false;               // the terminal stopped taking output and some was dropped
  bool ending = false;                       // giving the terminal back for an end signal
  termios saved{};                           // the terminal's own mode, given back at the end
  termios raw{};                             // our mode, taken again after a stop
  TerminalEntry entry;                       // the terminfo entry: caps, keypad and shape strings, keys
  char give_back[4 * kEntryStringCapacity];  // the bytes every end sends: colours, cursor, shape, keypad
  int give_back_length = 0;                  // bytes in give_back
  ViewState view;                            // what the terminal shows, and where the area lies
  FrameBuffer frame;                         // the frame being sent
  KeyDecoder decoder;                        // key bytes to PC codes
  unsigned char held[256];                   // keys decoded at start-up, before the reset
  int held_count = 0;                        // codes in held
};

TerminalState terminal_state;

// ===== Giving back (async-signal-safe only) ================================

// The terminal's own mode back, with what was typed ahead and not read
// thrown away: it was meant for this program, not for the shell. TCSAFLUSH
// alone drops only what the line discipline holds; bytes still on their way
// into it would reach the shell, echoed, so the queue is flushed whole
// first. Output the terminal would not take is dropped too, so that nothing
// waits for it.
void RestoreMode() {
  tcflush(terminal_state.fd, terminal_state.output_dropped ? TCIOFLUSH : TCIFLUSH);
  tcsetattr(terminal_state.fd, TCSAFLUSH, &terminal_state.saved);
}

}  // namespace

// What every end sends and does, in calls a signal handler may make: the
// bytes that give back colours, cursor, shape and keypad, if the terminal
// takes them now, then the terminal's own mode.
void GiveTerminalBackNow() {
  if (terminal_state.fd < 0) return;
  if (!terminal_state.gone) {
    ssize_t ignored = write(terminal_state.fd, terminal_state.give_back,
                            static_cast<std::size_t>(terminal_state.give_back_length));
    (void)ignored;
  }
  RestoreMode();
}

namespace {

// ===== Waiting =============================================================

std::int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

[[noreturn]] void EndBySignal(int sig);

// Waits up to timeout_ms (-1: no limit) for the terminal to be ready for
// events. A noted signal during the wait, or just before it, cuts it short; a note
// already there (any note, or only an ending one, as key_wait says) returns
// at once. 1 ready, 0 time ran out, -1 a signal came or the wait failed
// (errno). An end signal ends the process from here.
int WaitFor(short events, int timeout_ms, bool key_wait) {
  int result = WaitWakingOnSignals(terminal_state.fd, events, timeout_ms, key_wait);
  int error = errno;
  if (EndSignalNoted() != 0 && !terminal_state.ending) EndBySignal(EndSignalNoted());
  errno = error;
  return result;
}

// ===== Terminal I/O ========================================================

// The terminal is gone: nothing more is written, and the run ends as a
// break does, with nothing on the screen to show for it.
void TerminalGone() {
  terminal_state.gone = true;
  NoteBreak();
}

// Writes bytes, waiting while the terminal takes no more. What it has not
// taken when the run is ending, or by deadline_ms (-1: no limit), is dropped,
// so that a terminal that stopped reading cannot hold the end up.
void WriteAll(const char* bytes, std::size_t n, std::int64_t deadline_ms) {
  while (n > 0 && !terminal_state.gone) {
    ssize_t k = write(terminal_state.fd, bytes, n);
    if (k > 0) {
      bytes += k;
      n -= static_cast<std::size_t>(k);
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && errno != EAGAIN) {
      TerminalGone();
      return;
    }
    std::int64_t left = deadline_ms < 0 ? -1 : deadline_ms - NowMs();
    if (EndNoted() || terminal_state.output_dropped || (deadline_ms >= 0 && left <= 0)) {
      terminal_state.output_dropped = true;
      return;
    }
    WaitFor(POLLOUT, static_cast<int>(left), false);
  }
}

void Write(const char* bytes, std::size_t n) { WriteAll(bytes, n, -1); }

void DeliverKeys(const KeyCodes& codes) {
  if (codes.count == 0) return;
  if (!terminal_state.holding_keys) {
    QueueKeyCodes(
        std::string_view(reinterpret_cast<const char*>(codes.code), static_cast<std::size_t>(codes.count)));
    return;
  }
  for (int i = 0; i < codes.count && terminal_state.held_count < static_cast<int>(sizeof terminal_state.held);
       ++i)
    terminal_state.held[terminal_state.held_count++] = codes.code[i];
}

bool IsQuitKey(unsigned char byte) {
  cc_t quit = terminal_state.saved.c_cc[VQUIT];
  return quit != _POSIX_VDISABLE && byte == quit;
}

bool IsSuspendKey(unsigned char byte) {
  cc_t suspend = terminal_state.saved.c_cc[VSUSP];
  return suspend != _POSIX_VDISABLE && byte == suspend;
}

// Waits up to timeout_ms (-1: no limit) for bytes, and feeds what comes to
// the decoder; a wait that runs out ticks it. A signal cuts the wait short.
void ReadInput(int timeout_ms, bool key_wait) {
  int r = WaitFor(POLLIN, timeout_ms, key_wait);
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
      NoteBreak();
      return;
    }
    // Raw mode turns the terminal's own job control off; the suspend key
    // gets it back, so Ctrl-Z and fg work as with any program.
    if (IsSuspendKey(bytes[i])) {
      NoteStopKey();
      continue;
    }
    KeyCodes codes;
    FeedKeyByte(terminal_state.decoder, bytes[i], now, codes);
    DeliverKeys(codes);
  }
}

// Asks the terminal where its cursor is and waits a bounded time for the
// answer, which the decoder notes. Keys that come first are kept. 0 when no
// answer came (a late one is swallowed by the decoder).
// With ask_margins, the terminal is first asked whether it knows the left and
// right margins mode: terminals answer in turn, so the answer, if any, comes
// before the position's.
void AskCursorPosition(int& row, int& column, bool ask_margins = false) {
  row = 0;
  column = 0;
  terminal_state.decoder.report_row = 0;
  terminal_state.decoder.report_column = 0;
  terminal_state.decoder.mode_report_mode = 0;
  terminal_state.decoder.mode_report_value = -1;
  // Row 1 answers look like a modified F3; this tells the decoder to expect one.
  terminal_state.decoder.report_wanted = true;
  // Both questions in one write: the margins mode's (DECRQM), then the position's.
  static const char kQuestions[] = "\x1b[?69$p\x1b[6n";
  const char* ask = ask_margins ? kQuestions : kQuestions + (sizeof "\x1b[?69$p" - 1);
  Write(ask, std::strlen(ask));
  std::int64_t deadline = NowMs() + kReportWaitMs;
  while (!terminal_state.gone && terminal_state.decoder.report_row == 0 && !EndNoted()) {
    std::int64_t left = deadline - NowMs();
    if (left <= 0) break;
    int pending = KeyDecoderTimeout(terminal_state.decoder, NowMs());
    int wait = static_cast<int>(left);
    if (pending >= 0 && pending < wait) wait = pending;
    ReadInput(wait, false);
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
    utf8 = codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  }
  (void)std::setlocale(LC_CTYPE, previous);  // the program itself keeps its own locale
  return utf8;
}

// console_row: where the console's cursor stands, in case the view lost the terminal's.
void HandleResize(int console_row) {
  if (terminal_state.gone || !TakeResizeNote()) return;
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
  Write(terminal_state.frame.bytes, RenderFrame(terminal_state.view, frame, terminal_state.frame));
}

// ===== Taking and giving back ==============================================

void AddGiveBack(const char* bytes) {
  std::size_t n = std::strlen(bytes);
  if (terminal_state.give_back_length + n > sizeof terminal_state.give_back) return;
  std::memcpy(terminal_state.give_back + terminal_state.give_back_length, bytes, n);
  terminal_state.give_back_length += static_cast<int>(n);
}

// Our mode and the keypad's own strings, at start and after every stop.
void TakeTerminal() {
  tcsetattr(terminal_state.fd, TCSANOW, &terminal_state.raw);
  Write(terminal_state.entry.keypad_on, std::strlen(terminal_state.entry.keypad_on));
}

// What every end and stop sends: colours, cursor, its shape and the keypad
// given back. Output the terminal will not take is dropped after a short wait.
void SendGiveBack() {
  WriteAll(terminal_state.give_back, static_cast<std::size_t>(terminal_state.give_back_length),
           NowMs() + kLastWriteMs);
}

// The terminal's own mode and the signals' handlers back, the terminal let go.
void Release() {
  terminal_state.started = false;
  RestoreMode();
  GiveSignalsBack();
  close(terminal_state.fd);
  terminal_state.fd = -1;
}

// SIGTSTP: the terminal goes back as at the end, the process stops as the
// signal would have stopped it, and takes the terminal again when continued.
void Suspend() {
  SendGiveBack();
  tcsetattr(terminal_state.fd, TCSADRAIN, &terminal_state.saved);
  StopAsSignalled();
  NoteResume();
}

// After any stop, ours or another's (SIGSTOP): the terminal may have been
// given another mode and may show anything.
void Resume() {
  TakeTerminal();
  NoteResize();  // size anew and repaint the whole screen
}

void ActOnStops() {
  if (TakeStopNote()) Suspend();
  if (TakeResumeNote()) Resume();
}

[[noreturn]] void EndBySignal(int sig) {
  terminal_state.ending = true;
  if (!terminal_state.gone) SendGiveBack();
  Release();
  EndAsSignalled(sig);
}

TerminalStartResult ReadEntry(int fd) {
  switch (ReadTerminalEntry(nullptr, fd, terminal_state.entry)) {
    case EntryStatus::kUsable:
      return TerminalStartResult::kStarted;
    case EntryStatus::kTermUnset:
      return TerminalStartResult::kTermUnset;
    case EntryStatus::kUnknown:
      return TerminalStartResult::kTermUnknown;
    case EntryStatus::kCannotAddress:
      return TerminalStartResult::kTermCannotAddress;
  }
  return TerminalStartResult::kTermUnknown;
}

}  // namespace

// ===== Interface ===========================================================

TerminalStartResult TerminalStart() {
  if (terminal_state.started) return TerminalStartResult::kStarted;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return TerminalStartResult::kNoTerminal;
  termios saved{};
  if (!isatty(fd) || tcgetattr(fd, &saved) != 0) {
    close(fd);
    return TerminalStartResult::kNoTerminal;
  }
  TerminalStartResult entry = ReadEntry(fd);
  if (entry != TerminalStartResult::kStarted) {
    close(fd);
    return entry;
  }
  // Our own open of /dev/tty: non-blocking here leaves the shell's alone.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  terminal_state.fd = fd;
  terminal_state.gone = false;
  terminal_state.ending = false;
  terminal_state.output_dropped = false;
  terminal_state.saved = saved;
  terminal_state.give_back_length = 0;
  if (terminal_state.entry.caps.margins) AddGiveBack(kMarginsOffBytes);  // the last taken goes back first
  AddGiveBack(kResetBytes);
  AddGiveBack(terminal_state.entry.shape_reset);
  AddGiveBack(terminal_state.entry.keypad_off);
  bool utf8 = LocaleIsUtf8();
  TakeOverSignals();
  terminal_state.raw = saved;
  // Every key reaches us as it is: no echo, no line editing, no signals from
  // Ctrl-C or Ctrl-Z, no flow control, CR not made LF; output unprocessed so
  // that a line feed only goes down.
  terminal_state.raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  terminal_state.raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  terminal_state.raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  terminal_state.raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  terminal_state.raw.c_cflag |= CS8;
  terminal_state.raw.c_cc[VMIN] = 1;
  terminal_state.raw.c_cc[VTIME] = 0;
  terminal_state.started = true;
  if (!terminal_state.exit_registered) {
    (void)std::atexit(HostGiveBack);
    terminal_state.exit_registered = true;
  }

  ResetKeyDecoder(terminal_state.decoder, utf8);
  for (int i = 0; i < terminal_state.entry.key_count; ++i) {
    const KeyString& k = terminal_state.entry.keys[i];
    AddKeyString(terminal_state.decoder,
                 std::string_view(reinterpret_cast<const char*>(k.bytes), static_cast<std::size_t>(k.length)),
                 k.scan);
  }
  TakeTerminal();  // the keypad's strings first, so that every key after it sends them
  terminal_state.holding_keys = true;
  terminal_state.held_count = 0;
  int row = 0;
  int column = 0;
  AskCursorPosition(row, column, terminal_state.entry.caps.margins);
  // Many terminals take xterm's entry without its margins: only one that
  // says it knows them, and can switch them, gets them.
  const KeyDecoder& d = terminal_state.decoder;
  const bool margins_known = d.mode_report_mode == 69 && (d.mode_report_value == 1 || d.mode_report_value == 2);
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
  terminal_state.view.caps = terminal_state.entry.caps;
  terminal_state.view.caps.margins = terminal_state.entry.caps.margins && margins_known;
  StartView(terminal_state.view, columns, rows, column, row, utf8, console_column, console_row);
  ResetConsole(console_column, console_row);
  terminal_state.holding_keys = false;
  QueueKeyCodes(std::string_view(reinterpret_cast<const char*>(terminal_state.held),
                                 static_cast<std::size_t>(terminal_state.held_count)));
  if (BreakNoted()) RequestBreak();  // the reset forgot a break that came while we asked
  return TerminalStartResult::kStarted;
}

// ===== The console's host ==================================================

bool HostWaitForKeys() {
  if (!terminal_state.started || terminal_state.gone) return false;
  for (;;) {
    ActOnStops();
    SendFrame();
    // Keys read while the terminal was asked where its cursor is count now.
    if (EndNoted() || terminal_state.gone || QueuedKeyCount() > 0) return true;
    ReadInput(KeyDecoderTimeout(terminal_state.decoder, NowMs()), true);
    if (EndNoted() || terminal_state.gone || QueuedKeyCount() > 0) return true;
  }
}

void HostGiveBack() {
  if (!terminal_state.started) return;
  if (!terminal_state.gone) {
    const ConsoleFrame frame = TakeFrame();
    if (!EndNoted()) HandleResize(frame.cursor_row);
    RenderFrame(terminal_state.view, frame, terminal_state.frame);
    std::size_t room = kFrameCapacity - terminal_state.frame.length;
    if (room >= static_cast<std::size_t>(terminal_state.give_back_length)) {
      std::memcpy(terminal_state.frame.bytes + terminal_state.frame.length, terminal_state.give_back,
                  static_cast<std::size_t>(terminal_state.give_back_length));
      terminal_state.frame.length += static_cast<std::size_t>(terminal_state.give_back_length);
    }
    terminal_state.ending = true;  // an end signal now only cuts this last write short
    WriteAll(terminal_state.frame.bytes, terminal_state.frame.length, NowMs() + kLastWriteMs);
  }
  Release();
  // An end signal that came during the last write still ends the process as it would.
  if (EndSignalNoted() != 0) EndAsSignalled(EndSignalNoted());
}
