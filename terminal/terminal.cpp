// The terminal view's I/O: /dev/tty in raw mode, one write per frame, key
// bytes through the decoder, and the signals that end or disturb the run.
// What the run changed is given back in reverse order at every end: the
// normal one, a break, a signal that ends the process, a fault (whose
// handler, in signals.cpp, is handed the same bytes whenever they change).
//
// The signals' notes (signals.h) are acted on here, in the waits.

#include "terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "console/console.h"
#include "console/host.h"
#include "keys/keydecoder.h"
#include "render/view.h"
#include "terminal/signals.h"
#include "terminal/terminfo.h"

namespace {

// ===== Module state ========================================================

constexpr int kReportWaitMs = 200;  // how long the terminal may take to say where its cursor is
constexpr int kLastWriteMs = 500;   // how long the end waits for a terminal that takes no output
// A paste reaches the terminal in pieces (the kernel splits every write to
// it into 2,048 bytes), and the end may come between two of them. Where
// type-ahead is on its way at the end, input is read and dropped until it
// has been quiet this long, so that the rest of a paste that held the quit
// key does not go to the shell...
constexpr int kTypeAheadQuietMs = 50;
constexpr int kTypeAheadLimitMs = 500;     // ...but a stream that never stops is cut off here
constexpr int kReadBytes = 256;            // bytes taken from the terminal in one read
constexpr char kResetBytes[] = "\x1b[0m";  // default colours
// The keyboard protocol's disambiguate flag pushed and popped: with it, a
// lone Escape comes as a sequence of its own.
constexpr char kKeyboardPush[] = "\x1b[>1u";
constexpr char kKeyboardPop[] = "\x1b[<u";

struct TerminalState {
  int fd = -1;                             // /dev/tty, read and written, non-blocking
  bool started = false;                    // taken over and not yet given back
  bool gone = false;                       // the terminal went away: write nothing more
  bool exit_registered = false;            // HostGiveBack is registered with atexit
  bool holding_keys = false;               // start-up: keep decoded keys until the console is reset
  bool output_dropped = false;             // the terminal stopped taking output and some was dropped
  bool ending = false;                     // giving the terminal back for an end signal
  bool keyboard_pushed = false;            // the terminal speaks the keyboard protocol: its flag is ours
  bool keyboard_on_terminal = false;       // and is pushed on the terminal now (no stop of ours popped it)
  bool given_back_margins = false;         // give_back holds the margins' reset
  bool given_back_shape = false;           // give_back holds the cursor shape's reset
  char shape_reset[16] = "";               // DECSCUSR with the shape the terminal said it had at start
  bool hidden_at_start = false;            // the terminal said its cursor was hidden at start
  bool cursor_keys_at_start = false;       // it said its cursor keys sent their application forms (DECCKM)
  bool read_filled = false;                // the last read filled its buffer: more may be on its way
  bool read_past_quit = false;             // bytes came after the quit key in the read that held it
  bool given_back_by_stop = false;         // our stop gave the terminal back, and it is not taken again yet
  std::int64_t answer_due_ms = 0;          // an unanswered question's answer may come until then (NowMs)
  termios saved{};                         // the terminal's own mode, given back at the end
  termios raw{};                           // our mode, taken again after a stop
  TerminalEntry entry;                     // the terminfo entry: caps, keypad and shape strings, keys
  char give_back[kCrashGiveBackCapacity];  // the bytes every end sends: what the run changed, undone
  int give_back_length = 0;                // bytes in give_back
  ViewState view;                          // what the terminal shows, and where the area lies
  FrameBuffer frame;                       // the frame being sent
  KeyDecoder decoder;                      // key bytes to PC codes
  unsigned char held[256];                 // keys decoded at start-up, before the reset
  int held_count = 0;                      // codes in held
};

TerminalState terminal;

// ===== System calls ========================================================

// A system call made again while a signal cuts it short (-1 with EINTR):
// each call here did nothing when it failed so, and a signal is acted on
// from its note, not from the failure.
template <typename Call>
auto Retried(Call call) {
  decltype(call()) r;
  do {
    r = call();
  } while (r < 0 && errno == EINTR);
  return r;
}

// The terminal's mode set, retried when a signal cuts it short. The call
// succeeds when any part of the change was made, so the mode is read back:
// true only when the flags are the ones asked for.
bool SetMode(int fd, int when, const termios& mode) {
  const int r = Retried([&] { return tcsetattr(fd, when, &mode); });
  termios now{};
  if (r != 0 || tcgetattr(fd, &now) != 0) return false;
  return now.c_iflag == mode.c_iflag && now.c_oflag == mode.c_oflag && now.c_lflag == mode.c_lflag;
}

// Our own open of /dev/tty made non-blocking; the shell's descriptors keep their own.
bool SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return (flags & O_NONBLOCK) != 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// ===== Giving back =========================================================

// The terminal's own mode back, with what was typed ahead and not read
// thrown away: it was meant for this program, not for the shell. TCSAFLUSH
// alone drops only what the line discipline holds; bytes still on their way
// into it would reach the shell, echoed, so the queue is flushed whole
// first. Output the terminal would not take is dropped too, so that nothing
// waits for it. False when the mode could not be given back.
bool RestoreMode() {
  tcflush(terminal.fd, terminal.output_dropped ? TCIOFLUSH : TCIFLUSH);
  return SetMode(terminal.fd, TCSAFLUSH, terminal.saved);
}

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
  int result = WaitWakingOnSignals(terminal.fd, events, timeout_ms, key_wait);
  int error = errno;
  if (EndSignalNoted() != 0 && !terminal.ending) EndBySignal(EndSignalNoted());
  errno = error;
  return result;
}

// ===== Terminal I/O ========================================================

// The terminal is gone: nothing more is written, and the run ends as a
// break does, with nothing on the screen to show for it.
void TerminalGone() {
  terminal.gone = true;
  NoteBreak();
}

// Writes bytes, waiting while the terminal takes no more. What it has not
// taken when the run is ending, or by deadline_ms (-1: no limit), is dropped,
// so that a terminal that stopped reading cannot hold the end up.
void WriteAll(const char* bytes, std::size_t n, std::int64_t deadline_ms) {
  while (n > 0 && !terminal.gone) {
    const ssize_t k = Retried([&] { return write(terminal.fd, bytes, n); });
    if (k > 0) {
      bytes += k;
      n -= static_cast<std::size_t>(k);
      continue;
    }
    if (k < 0 && errno != EAGAIN) {
      TerminalGone();
      return;
    }
    std::int64_t left = deadline_ms < 0 ? -1 : deadline_ms - NowMs();
    if (EndNoted() || terminal.output_dropped || (deadline_ms >= 0 && left <= 0)) {
      terminal.output_dropped = true;
      return;
    }
    WaitFor(POLLOUT, static_cast<int>(left), false);
  }
}

void Write(const char* bytes, std::size_t n) { WriteAll(bytes, n, -1); }

void DeliverKeys(const KeyCodes& codes) {
  if (codes.count == 0) return;
  if (!terminal.holding_keys) {
    QueueKeyCodes(
        std::string_view(reinterpret_cast<const char*>(codes.code), static_cast<std::size_t>(codes.count)));
    return;
  }
  for (int i = 0; i < codes.count && terminal.held_count < static_cast<int>(sizeof terminal.held); ++i)
    terminal.held[terminal.held_count++] = codes.code[i];
}

bool IsQuitKey(unsigned char byte) {
  cc_t quit = terminal.saved.c_cc[VQUIT];
  return quit != _POSIX_VDISABLE && byte == quit;
}

bool IsSuspendKey(unsigned char byte) {
  cc_t suspend = terminal.saved.c_cc[VSUSP];
  return suspend != _POSIX_VDISABLE && byte == suspend;
}

// Takes the terminal's own quit and suspend keys out of decoded codes,
// whether they came as a byte or as a keyboard protocol report. True when
// the quit key came: the run ends, and what came after it counts for nothing.
bool TakeControlKeys(KeyCodes& codes) {
  int kept = 0;
  for (int i = 0; i < codes.count; ++i) {
    const unsigned char c = codes.code[i];
    if (c == 0 && i + 1 < codes.count) {  // a scan code follows: a key of its own
      codes.code[kept++] = c;
      codes.code[kept++] = codes.code[++i];
      continue;
    }
    // Ctrl-C is a key like any other here, so the terminal's own quit key
    // (Ctrl-\ as a rule) stands in for the PC's Ctrl-Break.
    if (IsQuitKey(c)) {
      NoteBreak();
      return true;
    }
    // Raw mode turns the terminal's own job control off; the suspend key
    // gets it back, so Ctrl-Z and fg work as with any program.
    if (IsSuspendKey(c)) {
      NoteStopKey();
      continue;
    }
    codes.code[kept++] = c;
  }
  codes.count = kept;
  return false;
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
    KeyDecoderTick(terminal.decoder, NowMs(), codes);
    DeliverKeys(codes);
    return;
  }
  unsigned char bytes[kReadBytes];
  ssize_t n = read(terminal.fd, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {  // end of file or EIO: the terminal hung up
    TerminalGone();
    return;
  }
  std::int64_t now = NowMs();
  terminal.read_filled = n == static_cast<ssize_t>(sizeof bytes);
  for (ssize_t i = 0; i < n; ++i) {
    KeyCodes codes;
    FeedKeyByte(terminal.decoder, bytes[i], now, codes);
    if (TakeControlKeys(codes)) {
      terminal.read_past_quit = i + 1 < n;
      return;
    }
    DeliverKeys(codes);
  }
}

// The questions the start may ask. Terminals answer in turn, and every one
// answers the cursor position's, so its answer fences the others: one that
// has not come by then never will. A terminal may also take a question for
// something else (st takes the keyboard protocol's for "restore the
// cursor"; some print the final "p" of the margins question), so each is
// asked between a save and a restore of the cursor, with a position check
// before the restore that tells what it printed.
struct StartQuestions {
  bool margins = false;   // whether the terminal knows the left and right margins mode (DECRQM 69)
  bool keyboard = false;  // whether it speaks the keyboard protocol (its flags, CSI ? u)
  bool modes = false;     // the cursor keys' mode and the cursor's visibility (DECRQM 1 and 25)
  bool shape = false;     // the cursor's shape (DECRQSS SP q), to give it back as it was
  // Sent after the questions, in the same write, before the fence: the
  // cursor keys' mode it sets has been asked first. Keys that come before it
  // takes hold are read in either form.
  const char* keypad_on = "";
};

// The terminal's answer about a DEC private mode: 1 set, 2 reset, 3 and 4
// for good; -1 when it did not answer, 0 when it does not know the mode.
int ModeReported(const KeyDecoder& d, int mode) {
  for (int i = 0; i < d.mode_report_count && i < kModeReportsKept; ++i)
    if (d.mode_reports[i].mode == mode) return d.mode_reports[i].value;
  return -1;
}

// The decimal digits of n (0 or more) at p; returns the end. By hand, as the
// start's first snprintf costs the C library's set-up of its formatting.
char* PutNumber(char* p, int n) {
  char digits[12];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && k < static_cast<int>(sizeof digits));
  while (k > 0) *p++ = digits[--k];
  return p;
}

// CUP to (row, column) at p; returns the end.
char* PutCursorMove(char* p, int row, int column) {
  *p++ = '\x1b';
  *p++ = '[';
  p = PutNumber(p, row);
  *p++ = ';';
  p = PutNumber(p, column);
  *p++ = 'H';
  return p;
}

// What the questions printed where the cursor stood (row, column) is
// blanked, and the cursor put back: the widest of the checks on that row
// tells how much.
void BlankWhatQuestionsPrinted(int row, int column, const KeyDecoder& d, int checks) {
  int printed = 0;
  for (int i = 0; i < checks && i < kReportsKept; ++i)
    if (d.reports[i].row == row && d.reports[i].column > column)
      printed = std::max(printed, d.reports[i].column - column);
  if (printed == 0) return;
  printed = std::min(printed, 32);
  char blank[96];
  char* end = PutCursorMove(blank, row, column);
  std::memset(end, ' ', static_cast<std::size_t>(printed));
  end = PutCursorMove(end + printed, row, column);
  Write(blank, static_cast<std::size_t>(end - blank));
}

// Asks the terminal where its cursor is and waits a bounded time for the
// answer, which the decoder notes, with the answers to the questions asked
// first. Keys that come first are kept. 0 when no answer came (a late one
// is swallowed by the decoder).
void AskCursorPosition(int& row, int& column, StartQuestions questions = {}) {
  row = 0;
  column = 0;
  KeyDecoder& d = terminal.decoder;
  d.report_row = 0;
  d.report_column = 0;
  d.report_count = 0;
  d.mode_report_count = 0;
  d.keyboard_flags_report = -1;
  d.cursor_shape_report = -1;
  // All the questions in one write, each saved, checked and restored, the
  // fence last.
  char ask[128] = "";
  int checks = 0;
  auto add = [&](bool asked, const char* question) {
    if (!asked) return;
    std::strcat(ask,
                "\x1b"
                "7");
    std::strcat(ask, question);
    std::strcat(ask,
                "\x1b[6n\x1b"
                "8");
    ++checks;
  };
  add(questions.keyboard, "\x1b[?u");
  add(questions.margins, "\x1b[?69$p");
  add(questions.modes, "\x1b[?1$p");
  add(questions.modes, "\x1b[?25$p");
  add(questions.shape, "\x1bP$q q\x1b\\");
  if (std::strlen(ask) + std::strlen(questions.keypad_on) + 4 < sizeof ask)
    std::strcat(ask, questions.keypad_on);
  std::strcat(ask, "\x1b[6n");
  // Row 1 answers look like a modified F3; this tells the decoder to expect them.
  d.reports_wanted = checks + 1;
  Write(ask, std::strlen(ask));
  std::int64_t deadline = NowMs() + kReportWaitMs;
  while (!terminal.gone && d.reports_wanted > 0 && !EndNoted()) {
    std::int64_t left = deadline - NowMs();
    if (left <= 0) break;
    int pending = KeyDecoderTimeout(d, NowMs());
    int wait = static_cast<int>(left);
    if (pending >= 0 && pending < wait) wait = pending;
    ReadInput(wait, false);
  }
  // An end cut the wait short: the answer may still be on its way, and the
  // end waits for it, so that it does not reach the shell.
  terminal.answer_due_ms = d.reports_wanted > 0 ? deadline : 0;
  if (d.reports_wanted > 0) return;  // no fence came
  row = d.report_row;
  column = d.report_column;
  BlankWhatQuestionsPrinted(row, column, d, checks);
}

void ReadSize(int& columns, int& rows) {
  winsize ws{};
  columns = 80;
  rows = 24;  // the classic default when the terminal will not say
  if (ioctl(terminal.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    columns = ws.ws_col;
    rows = ws.ws_row;
  }
}

// Whether the locale the environment names has the UTF-8 codeset, read as
// POSIX reads it: LC_ALL, else LC_CTYPE, else LANG, an empty value counting
// as unset. The codeset is the name's part after the dot, up to a modifier;
// a name without a dot may be a codeset alone ("UTF-8", as macOS sets
// LC_CTYPE). Read from the name, not by loading the locale: that cost the
// start a fifth of its time, and the terminal takes UTF-8 whether or not
// the locale is installed.
bool LocaleIsUtf8() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    if (name != nullptr && name[0] != '\0') break;
  }
  if (name == nullptr || name[0] == '\0') return false;
  const char* dot = std::strchr(name, '.');
  const std::string_view rest(dot != nullptr ? dot + 1 : name);
  const std::string_view codeset = rest.substr(0, rest.find('@'));
  return (codeset.size() == 5 && strncasecmp(codeset.data(), "UTF-8", 5) == 0) ||
         (codeset.size() == 4 && strncasecmp(codeset.data(), "UTF8", 4) == 0);
}

// console_row: where the console's cursor stands, in case the view lost the terminal's.
void HandleResize(int console_row) {
  if (terminal.gone || !TakeResizeNote()) return;
  int columns = 0;
  int rows = 0;
  ReadSize(columns, rows);
  int row = 0;
  int column = 0;
  AskCursorPosition(row, column);
  ResizeView(terminal.view, columns, rows, row, console_row);
}

// ===== What every end gives back ===========================================

void AddGiveBack(const char* bytes) {
  std::size_t n = std::strlen(bytes);
  if (terminal.give_back_length + n > sizeof terminal.give_back) return;
  std::memcpy(terminal.give_back + terminal.give_back_length, bytes, n);
  terminal.give_back_length += static_cast<int>(n);
}

// Only what the run changed goes back, the last taken first: the margins
// and the cursor shape once the view has set them (the shape as the
// terminal said it was at start), colours and the cursor's visibility
// always (hidden only where the terminal said it was), the keyboard
// protocol's flag, the keypad (with the cursor keys' application mode set
// again where the terminal said it was set). A fault's handler gets the
// same bytes.
void BuildGiveBack() {
  const ViewState& v = terminal.view;
  terminal.given_back_margins = v.margin_right != 0;
  terminal.given_back_shape = v.shape_sent;
  terminal.give_back_length = 0;
  if (terminal.given_back_margins) AddGiveBack(kMarginsOffBytes);
  AddGiveBack(kResetBytes);
  AddGiveBack(terminal.hidden_at_start ? "\x1b[?25l" : "\x1b[?25h");
  if (terminal.given_back_shape) AddGiveBack(terminal.shape_reset);
  if (terminal.keyboard_pushed) AddGiveBack(kKeyboardPop);
  AddGiveBack(terminal.entry.keypad_off);
  if (terminal.cursor_keys_at_start) AddGiveBack("\x1b[?1h");
  SetCrashGiveBack(terminal.fd, terminal.saved, terminal.give_back, terminal.give_back_length);
}

// After each frame: the give-back follows what the view has changed.
void FollowView() {
  const ViewState& v = terminal.view;
  if ((v.margin_right != 0) != terminal.given_back_margins || v.shape_sent != terminal.given_back_shape)
    BuildGiveBack();
}

void SendFrame() {
  if (!terminal.started || terminal.gone) return;
  const ConsoleFrame frame = TakeFrame();
  HandleResize(frame.cursor_row);
  Write(terminal.frame.bytes, RenderFrame(terminal.view, frame, terminal.frame));
  FollowView();
}

// ===== Taking and giving back ==============================================

// Our mode, the keypad's own strings (keypad: at the start they go with the
// questions instead) and the keyboard protocol's flag, at start and after
// every stop. False when the terminal would not take raw mode.
bool TakeTerminal(bool keypad) {
  if (!SetMode(terminal.fd, TCSANOW, terminal.raw)) return false;
  if (keypad) Write(terminal.entry.keypad_on, std::strlen(terminal.entry.keypad_on));
  // Only once: a stop from outside (SIGSTOP) popped nothing.
  if (terminal.keyboard_pushed && !terminal.keyboard_on_terminal) {
    Write(kKeyboardPush, sizeof kKeyboardPush - 1);
    terminal.keyboard_on_terminal = true;
  }
  return true;
}

// What every end and stop sends: what the run changed, undone. Output the
// terminal will not take is dropped after a short wait.
void SendGiveBack() {
  WriteAll(terminal.give_back, static_cast<std::size_t>(terminal.give_back_length), NowMs() + kLastWriteMs);
}

// Whether type-ahead is on its way at the end: bytes came after the quit
// key in its read, or the last read filled its buffer, or keys read are
// left unused, or input waits to be read. Else the tail of nothing is
// waited for, and the end costs no time.
bool TypeAheadInFlight() {
  if (terminal.read_past_quit || terminal.read_filled || QueuedKeyCount() > 0) return true;
  if (terminal.decoder.reports_wanted > 0 && NowMs() < terminal.answer_due_ms) return true;
  pollfd p = {terminal.fd, POLLIN, 0};
  return Retried([&] { return poll(&p, 1, 0); }) > 0;
}

// Where type-ahead is on its way, reads and drops input until none has come
// for kTypeAheadQuietMs, or kTypeAheadLimitMs have passed: the tail of a
// paste still to come. A signal does not cut this short.
void DropTypeAhead() {
  if (!TypeAheadInFlight()) return;
  const std::int64_t limit = NowMs() + kTypeAheadLimitMs;
  // An answer still awaited is waited for until the time its question allowed.
  const std::int64_t answer_due = terminal.decoder.reports_wanted > 0 ? terminal.answer_due_ms : 0;
  std::int64_t quiet_until = std::max(NowMs() + kTypeAheadQuietMs, answer_due);
  for (;;) {
    const std::int64_t now = NowMs();
    const std::int64_t until = quiet_until < limit ? quiet_until : limit;
    if (now >= until) return;
    pollfd p = {terminal.fd, POLLIN, 0};
    if (Retried([&] { return poll(&p, 1, static_cast<int>(until - now)); }) <= 0) return;
    unsigned char bytes[kReadBytes];
    const ssize_t n = Retried([&] { return read(terminal.fd, bytes, sizeof bytes); });
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) return;  // hung up
    quiet_until = std::max(NowMs() + kTypeAheadQuietMs, answer_due);
  }
}

// On standard error, with the one call a late end may make.
void Say(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

// The terminal's own mode and the signals' handlers back, the terminal let go.
void Release() {
  terminal.started = false;
  if (!terminal.gone) DropTypeAhead();
  // After a stop's give-back the mode is the shell's: not ours to set, and
  // from the background setting it would stop the process.
  const bool restored = terminal.given_back_by_stop || RestoreMode();
  SetCrashGiveBack(-1, terminal.saved, nullptr, 0);
  GiveSignalsBack();
  close(terminal.fd);
  terminal.fd = -1;
  if (!restored && !terminal.gone)
    Say("vmonedit: the terminal's settings could not be given back; 'stty sane' sets them again\n");
}

// SIGTSTP: the terminal goes back as at the end, the process stops as the
// signal would have stopped it, and takes the terminal again when continued.
// Where nothing would stop it (no job control: an orphaned process group)
// nothing is given back either, so no key meets the terminal's own mode.
void Suspend() {
  if (!StopWouldStop()) return;
  SendGiveBack();
  // What the give-back set, the view must not think it still has: the
  // cursor's shape goes out again after the stop, and its visibility.
  terminal.keyboard_on_terminal = false;
  terminal.view.shape_sent = false;
  terminal.view.cursor_visible = !terminal.hidden_at_start;
  if (SetMode(terminal.fd, TCSADRAIN, terminal.saved)) {
    terminal.given_back_by_stop = true;
    StopAsSignalled();
  }
  NoteResume();
}

// Whether the terminal's foreground is this process's group: in the
// background, taking the terminal would stop the process (SIGTTOU).
bool InForeground() { return tcgetpgrp(terminal.fd) == getpgrp(); }

// Whether a stop for taking the terminal in the background would stop: not
// where SIGTTOU is ignored or blocked (the terminal is then taken all the
// same), nor where nothing can stop the process.
bool BackgroundStopWouldStop() {
  struct sigaction action {};
  sigset_t blocked;
  if (sigaction(SIGTTOU, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) return false;
  if (sigprocmask(SIG_BLOCK, nullptr, &blocked) != 0 || sigismember(&blocked, SIGTTOU) == 1) return false;
  return StopWouldStop();
}

// After any stop, ours or another's (SIGSTOP): the terminal may have been
// given another mode and may show anything. After ours, the terminal is
// the shell's until this process is in its foreground again: continued in
// the background (bg, or a shell's kill, which sends SIGCONT after the
// signal), it stops again as taking the terminal would have stopped it, and
// an end that came meanwhile ends the run without a byte to the terminal,
// whose mode the stop already gave back.
void Resume() {
  while (terminal.given_back_by_stop) {
    if (EndNoted()) {
      terminal.gone = true;
      return;
    }
    if (InForeground() || !BackgroundStopWouldStop()) break;
    (void)raise(SIGTTOU);  // stops here until continued
  }
  terminal.given_back_by_stop = false;
  if (!TakeTerminal(true)) {
    TerminalGone();  // keys would echo and wait for Enter: better ended
    return;
  }
  NoteResize();  // size anew and repaint the whole screen
}

void ActOnStops() {
  if (TakeStopNote()) Suspend();
  if (TakeResumeNote()) Resume();
}

[[noreturn]] void EndBySignal(int sig) {
  terminal.ending = true;
  if (!terminal.gone) SendGiveBack();
  Release();
  EndAsSignalled(sig);
}

constexpr TerminalStartResult kStarted = {true, true, EntryStatus::kUsable};
constexpr TerminalStartResult kNoTerminal = {false, false, EntryStatus::kUsable};

void MakeRawMode(const termios& saved) {
  terminal.raw = saved;
  // Every key reaches us as it is: no echo, no line editing, no signals from
  // Ctrl-C or Ctrl-Z, no flow control, CR not made LF; output unprocessed so
  // that a line feed only goes down.
  terminal.raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  terminal.raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  terminal.raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  terminal.raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  terminal.raw.c_cflag |= CS8;
  terminal.raw.c_cc[VMIN] = 1;
  terminal.raw.c_cc[VTIME] = 0;
}

}  // namespace

// ===== Interface ===========================================================

TerminalStartResult TerminalStart() {
  if (terminal.started) return kStarted;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return kNoTerminal;
  termios saved{};
  if (!isatty(fd) || tcgetattr(fd, &saved) != 0 || !SetNonBlocking(fd)) {
    close(fd);
    return kNoTerminal;
  }
  const EntryStatus entry = ReadTerminalEntry(nullptr, terminal.entry);
  if (entry != EntryStatus::kUsable) {
    close(fd);
    return TerminalStartResult{false, true, entry};
  }
  terminal.fd = fd;
  terminal.gone = false;
  terminal.ending = false;
  terminal.output_dropped = false;
  terminal.keyboard_pushed = false;
  terminal.hidden_at_start = false;
  terminal.cursor_keys_at_start = false;
  terminal.keyboard_on_terminal = false;
  terminal.read_filled = false;
  terminal.read_past_quit = false;
  terminal.answer_due_ms = 0;
  terminal.given_back_by_stop = false;
  terminal.saved = saved;
  bool utf8 = LocaleIsUtf8();
  TakeOverSignals();
  BuildGiveBack();
  MakeRawMode(saved);
  terminal.started = true;
  if (!terminal.exit_registered) {
    (void)std::atexit(HostGiveBack);
    terminal.exit_registered = true;
  }

  ResetKeyDecoder(terminal.decoder, utf8);
  for (int i = 0; i < terminal.entry.key_count; ++i) {
    const KeyString& k = terminal.entry.keys[i];
    AddKeyString(terminal.decoder,
                 std::string_view(reinterpret_cast<const char*>(k.bytes), static_cast<std::size_t>(k.length)),
                 k.scan);
  }
  if (!TakeTerminal(false)) {
    Release();
    return kNoTerminal;
  }
  terminal.holding_keys = true;
  terminal.held_count = 0;
  int row = 0;
  int column = 0;
  StartQuestions questions;
  questions.margins = terminal.entry.caps.margins;
  questions.keyboard = true;
  questions.modes = true;
  questions.shape = true;
  questions.keypad_on = terminal.entry.keypad_on;
  AskCursorPosition(row, column, questions);
  const KeyDecoder& d = terminal.decoder;
  if (d.keyboard_flags_report >= 0 && !terminal.gone) {
    Write(kKeyboardPush, sizeof kKeyboardPush - 1);
    terminal.keyboard_pushed = true;
    terminal.keyboard_on_terminal = true;
    BuildGiveBack();
  }
  // Many terminals take xterm's entry without its margins: only one that
  // says it knows them, and has them off as the end leaves them, gets them.
  const bool margins_known = ModeReported(d, 69) == 2;
  // The cursor's visibility and the cursor keys' mode go back as they were
  // where the terminal said; elsewhere as the terminal starts them.
  const int visibility = ModeReported(d, 25);
  const int cursor_keys = ModeReported(d, 1);
  terminal.hidden_at_start = visibility == 2 || visibility == 4;
  terminal.cursor_keys_at_start = cursor_keys == 1 || cursor_keys == 3;
  BuildGiveBack();
  // The cursor's shape is changed only where it can be given back as it was.
  const bool shape_known = d.cursor_shape_report >= 0;
  if (shape_known) {
    char* end = terminal.shape_reset;
    *end++ = '\x1b';
    *end++ = '[';
    end = PutNumber(end, d.cursor_shape_report);
    std::memcpy(end, " q", 3);
  }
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
  terminal.view.caps = terminal.entry.caps;
  terminal.view.caps.margins = terminal.entry.caps.margins && margins_known;
  terminal.view.caps.cursor_shape = shape_known;
  StartView(terminal.view, columns, rows, column, row, utf8, console_column, console_row);
  // Where the terminal did not say, the first frame shows the cursor anyway.
  terminal.view.cursor_visible = visibility == 1 || visibility == 3;
  ResetConsole(console_column, console_row);
  terminal.holding_keys = false;
  QueueKeyCodes(std::string_view(reinterpret_cast<const char*>(terminal.held),
                                 static_cast<std::size_t>(terminal.held_count)));
  if (BreakNoted()) RequestBreak();  // the reset forgot a break that came while we asked
  return kStarted;
}

// ===== The console's host ==================================================

// Sends the frame, then waits until at least one key code is queued; false
// when there is no terminal to read from.
bool HostWaitForKeys() {
  if (!terminal.started || terminal.gone) return false;
  for (;;) {
    ActOnStops();
    SendFrame();
    // A signal that ends the process, noted outside a wait (while stopped,
    // or busy), ends it here: the console waits for keys or a break alone.
    if (EndSignalNoted() != 0 && !terminal.ending) EndBySignal(EndSignalNoted());
    // Keys read while the terminal was asked where its cursor is count now.
    if (EndNoted() || terminal.gone || QueuedKeyCount() > 0) return true;
    ReadInput(KeyDecoderTimeout(terminal.decoder, NowMs()), true);
    if (EndNoted() || terminal.gone || QueuedKeyCount() > 0) return true;
  }
}

// Sends the last frame and gives back what the run changed; what the screen
// shows stays. Output the terminal will not take is dropped after a short wait.
void HostGiveBack() {
  if (!terminal.started) return;
  if (!terminal.gone) {
    const ConsoleFrame frame = TakeFrame();
    if (!EndNoted()) HandleResize(frame.cursor_row);
    RenderFrame(terminal.view, frame, terminal.frame);
    BuildGiveBack();
    std::size_t room = kFrameCapacity - terminal.frame.length;
    if (room >= static_cast<std::size_t>(terminal.give_back_length)) {
      std::memcpy(terminal.frame.bytes + terminal.frame.length, terminal.give_back,
                  static_cast<std::size_t>(terminal.give_back_length));
      terminal.frame.length += static_cast<std::size_t>(terminal.give_back_length);
    }
    terminal.ending = true;  // an end signal now only cuts this last write short
    WriteAll(terminal.frame.bytes, terminal.frame.length, NowMs() + kLastWriteMs);
  }
  Release();
  // An end signal that came during the last write still ends the process as it would.
  if (EndSignalNoted() != 0) EndAsSignalled(EndSignalNoted());
}
