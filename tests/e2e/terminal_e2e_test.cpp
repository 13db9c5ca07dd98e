// The terminal taken and given back, under the terminfo entries of the
// terminals people run it in: the bytes sent at start and end, erasing only
// where the entry has background colour erase, each terminal's own keys,
// every signal that ends the process, output the terminal no longer reads,
// stops and continues, keys during a resize, type-ahead, and TERM settings
// it cannot work with.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "tests/support/e2e.h"
#include "tests/support/monstergen.h"
#include "tests/support/vtdriver.h"

namespace {

using namespace std::chrono_literals;

const std::string kGiveBackHead = "\x1b[0m\x1b[?25h";  // default colours, visible cursor
// The shape given back where the run set one: the one libvterm says it has
// at start, a blinking block.
const std::string kShapeGivenBack = "\x1b[1 q";
// The start's questions, each between a save and a restore of the cursor
// with a position check: the keyboard protocol's flags, the margins mode
// where the entry has margins, the cursor keys' mode, the cursor's
// visibility, the cursor's shape; then keypad transmit, and the position,
// whose answer fences them.
std::string StartQuestions(bool margins, const std::string& keypad_on) {
  auto checked = [](const char* question) {
    return std::string(
               "\x1b"
               "7") +
           question +
           "\x1b[6n\x1b"
           "8";
  };
  return checked("\x1b[?u") + (margins ? checked("\x1b[?69$p") : "") + checked("\x1b[?1$p") +
         checked("\x1b[?25$p") + checked("\x1bP$q q\x1b\\") + keypad_on + "\x1b[6n";
}

// One terminfo entry, with what it says written out here by hand (from
// infocmp), so that the program's reading of it is checked against it.
struct Terminal {
  const char* term;
  const char* keypad_on;   // smkx
  const char* keypad_off;  // rmkx
  bool bce;                // erases take the current background
  // The entry's strings for the keys the edit screen shows the effect of.
  const char* insert;
  const char* del;
  const char* left;
  const char* right;
  const char* home;
  const char* page_down;
  const char* f7;
  const char* source = nullptr;  // terminfo source to compile for the test, when not a system entry
  const char* margins_off = "";  // mgc where the entry has left and right margins
};

// A failure names the entry, not a dump of the record's bytes.
void PrintTo(const Terminal& t, std::ostream* os) { *os << t.term; }

const char kKeysEntry[] =
    "vmonedit-keys|st with key strings the decoder's own table reads otherwise,\n"
    "\tkich1=\\E[4h, kdch1=\\E[P, kf7=\\E[[G, use=st-256color,\n";

const Terminal kTerminals[] = {
    {"xterm-256color", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", true, "\x1b[2~", "\x1b[3~", "\x1bOD", "\x1bOC",
     "\x1bOH", "\x1b[6~", "\x1b[18~", nullptr, "\x1b[?69l"},
    {"screen-256color", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", false, "\x1b[2~", "\x1b[3~", "\x1bOD", "\x1bOC",
     "\x1b[1~", "\x1b[6~", "\x1b[18~"},
    {"tmux-256color", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", false, "\x1b[2~", "\x1b[3~", "\x1bOD", "\x1bOC",
     "\x1b[1~", "\x1b[6~", "\x1b[18~"},
    {"st-256color", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", true, "\x1b[2~", "\x1b[3~", "\x1bOD", "\x1bOC", "\x1b[1~",
     "\x1b[6~", "\x1b[18~"},
    {"rxvt-unicode-256color", "\x1b=", "\x1b>", true, "\x1b[2~", "\x1b[3~", "\x1b[D", "\x1b[C", "\x1b[7~",
     "\x1b[6~", "\x1b[18~"},
    {"linux", "", "", true, "\x1b[2~", "\x1b[3~", "\x1b[D", "\x1b[C", "\x1b[1~", "\x1b[6~", "\x1b[18~"},
    // Insert as ESC [ 4 h (st without keypad transmit), Delete as ESC [ P
    // (F1 to the built-in table), F7 as an unknown Linux-style letter.
    {"vmonedit-keys", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", true, "\x1b[4h", "\x1b[P", "\x1bOD", "\x1bOC",
     "\x1b[1~", "\x1b[6~", "\x1b[[G", kKeysEntry},
};
constexpr int kTerminalCount = sizeof kTerminals / sizeof kTerminals[0];

std::string TestName(const char* text) {
  std::string name;
  for (const char* p = text; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// A monster file whose first monster is called ABCDEF.
std::string Fixture() {
  std::string file = MakeMonsterFile();
  SampleMonster first = SampleMonsterAt(1);
  first.name = "ABCDEF";
  return EncodeMonster(first) + file.substr(kSampleRecordSize);
}

std::string NameInFile(const std::string& file, int slot) {
  std::size_t at = static_cast<std::size_t>(slot - 1) * kSampleRecordSize;
  if (file.size() < at + 61) return "";
  return file.substr(at + 1, static_cast<unsigned char>(file[at]));
}

class TerminalRun : public ::testing::Test {
 protected:
  void TearDown() override { VtEnd(s); }

  void Start(const Terminal& t, VtOptions o = {}, const std::vector<std::string>& argv = {VMONEDIT_BINARY}) {
    VtEnd(s);
    s = VtSession();
    shape_set = false;
    ASSERT_TRUE(VtMakeScratch(s));
    ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", Fixture()));
    o.term = t.term;
    if (t.source != nullptr) {
      std::string dir = s.scratch + "/terminfo";
      ASSERT_TRUE(WriteBytes(s.scratch + "/entry.src", t.source));
      std::string tic = "tic -x -o '" + dir + "' '" + s.scratch + "/entry.src' 2>/dev/null";
      ASSERT_EQ(std::system(tic.c_str()), 0) << tic;
      o.terminfo_dir = dir;
    }
    ASSERT_TRUE(VtStart(s, o, argv));
    ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  }

  bool AtMenu() {
    return VtRowTrimmed(s, 7) == "   A>  List monsters" && VtRowTrimmed(s, 11) == "  Command:" &&
           VtCursorColumn(s) == 12 && VtCursorRow(s) == 11;
  }

  void WaitForMenu() {
    for (int i = 0; i < 300 && !AtMenu(); ++i) VtPump(s, 10);
    ASSERT_TRUE(VtSettle(s));
    ASSERT_TRUE(AtMenu()) << VtScreenText(s);
    ASSERT_FALSE(s.exited);
  }

  void WaitForCursor(int column, int row) {
    for (int i = 0; i < 300 && (VtCursorColumn(s) != column || VtCursorRow(s) != row); ++i) VtPump(s, 10);
    ASSERT_TRUE(VtSettle(s));
    ASSERT_EQ(VtCursorColumn(s), column) << VtScreenText(s);
    ASSERT_EQ(VtCursorRow(s), row) << VtScreenText(s);
  }

  // A key wait that ends in an underline cursor: a name not found, then any key.
  void SetUnderlineCursor() {
    VtType(s, "B");
    ASSERT_TRUE(VtWaitForText(s, "What monster do you want to edit?"));
    VtType(s, "nobody\r");
    ASSERT_TRUE(VtWaitForText(s, "<PRESS ANY KEY>"));
    VtType(s, " ");
    ASSERT_NO_FATAL_FAILURE(WaitForMenu());
    ASSERT_EQ(s.cursor_shape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
    shape_set = true;
  }

  // What every end and stop sends last: colours and cursor, the shape only
  // where the run set one, then the keypad.
  std::string GiveBackBytes(const Terminal& t) const {
    return kGiveBackHead + (shape_set ? kShapeGivenBack : "") + (s.keyboard_protocol ? "\x1b[<u" : "") +
           t.keypad_off;
  }

  // The shell's mode back, a visible default cursor, and the bytes that
  // give colours, cursor shape and keypad back as the program's last.
  void ExpectGivenBack(const Terminal& t) {
    EXPECT_EQ(VtModeChanges(s), "");
    EXPECT_TRUE(s.cursor_visible);
    EXPECT_EQ(s.cursor_shape, VTERM_PROP_CURSORSHAPE_BLOCK);
    std::string tail = GiveBackBytes(t);
    std::string out = VtProgramOutput(s);
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    // Only what the run changed goes back: no shape where none was set, no
    // margins off where they never went on, and they never stay on.
    if (!shape_set) {
      EXPECT_FALSE(std::regex_search(out, std::regex("\x1b\\[[0-9]* q"))) << "a shape where none was set";
    }
    const std::size_t on = out.rfind("\x1b[?69h");
    const std::size_t off = out.rfind("\x1b[?69l");
    if (on == std::string::npos) {
      EXPECT_EQ(off, std::string::npos) << "margins put off without having been on";
    } else {
      EXPECT_TRUE(off != std::string::npos && off > on) << "margins left on";
    }
    // The keyboard protocol's flag is pushed only where the terminal
    // answered its query, and popped again.
    EXPECT_EQ(out.find("\x1b[>1u") != std::string::npos, s.keyboard_protocol);
    EXPECT_TRUE(s.keyboard_stack.empty());
  }

  VtSession s;
  bool shape_set = false;  // the run has set the cursor's shape
};

// ===== Each terminal: bytes and keys =======================================

class EachTerminal : public TerminalRun, public ::testing::WithParamInterface<Terminal> {};

TEST_P(EachTerminal, BytesAtStartAndEndErasesAndItsOwnKeys) {
  const Terminal& t = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(t));
  std::string start = VtProgramOutput(s);
  EXPECT_EQ(start.rfind(StartQuestions(t.margins_off[0] != '\0', t.keypad_on), 0), 0u)
      << testing::PrintToString(start.substr(0, 24));
  // The cleared screen is black either way; only the means differ.
  EXPECT_EQ(VtCellAt(s, 80, 25).bg, 0);
  EXPECT_EQ(VtCellAt(s, 1, 6).bg, 0);
  const std::regex erase("\x1b\\[[0-9]*[JKX]");
  bool erases = std::regex_search(start, erase);
  if (t.bce) {
    EXPECT_NE(start.find("\x1b[K"), std::string::npos) << "no erase where the entry has bce";
  } else {
    EXPECT_FALSE(erases) << "an erase without bce";
  }

  // F7 gives 0 and 65, which the menu takes for A: the list.
  VtType(s, t.f7);
  ASSERT_TRUE(VtWaitForText(s, "More <y/n>:")) << VtScreenText(s);
  VtType(s, "n");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  VtType(s, "B");
  ASSERT_TRUE(VtWaitForText(s, "What monster do you want to edit?"));
  VtType(s, "ABCDEF\r");
  ASSERT_TRUE(VtWaitForText(s, "EDITING A MONSTER"));
  ASSERT_TRUE(VtSettle(s));
  // Home gives 0 and 71, G: the death text's field.
  VtType(s, t.home);
  ASSERT_NO_FATAL_FAILURE(WaitForCursor(18, 9));
  VtType(s, "\x1b");
  ASSERT_TRUE(VtSettle(s, 200));
  // The name: Right keeps it with the cursor after A, Right, Left, Insert,
  // X pushes the rest right, Delete takes the B under the cursor.
  VtType(s, "A");
  ASSERT_NO_FATAL_FAILURE(WaitForCursor(18, 3));
  for (const char* key : {t.right, t.right, t.left, t.insert, "X", t.del, "\r"}) {
    VtType(s, key);
    ASSERT_TRUE(VtSettle(s, 60));
  }
  ASSERT_TRUE(VtWaitForText(s, "AXCDEF")) << VtScreenText(s);
  EXPECT_EQ(NameInFile(ReadBytes(s.game_dir + "/VENEMY.DAT"), 1), "AXCDEF");
  ASSERT_TRUE(VtSettle(s));
  // Page Down gives 0 and 81, Q: back to the menu, and there it quits.
  VtType(s, t.page_down);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  ASSERT_NO_FATAL_FAILURE(SetUnderlineCursor());
  VtType(s, t.page_down);
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.exit_code, 0);
  ExpectGivenBack(t);
  if (!t.bce) {
    EXPECT_FALSE(std::regex_search(VtProgramOutput(s), erase)) << "an erase without bce";
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, EachTerminal, ::testing::ValuesIn(kTerminals),
                         [](const ::testing::TestParamInfo<Terminal>& p) { return TestName(p.param.term); });

// ===== Signals ==============================================================

enum class Outcome {
  kBreak,    // "^C", exit code 255
  kKilled,   // killed by the signal itself, the terminal given back first
  kIgnored,  // nothing happens
};

struct SignalCase {
  const char* name;
  int sig;
  Outcome outcome;
};

// The real-time signals are numbered at run time: offsets from SIGRTMIN.
constexpr int kRealTime = 1000;

const SignalCase kSignals[] = {
    {"INT", SIGINT, Outcome::kBreak},
    {"TERM", SIGTERM, Outcome::kBreak},
    {"HUP", SIGHUP, Outcome::kBreak},
    {"QUIT", SIGQUIT, Outcome::kKilled},
    {"USR1", SIGUSR1, Outcome::kKilled},
    {"USR2", SIGUSR2, Outcome::kKilled},
    {"ALRM", SIGALRM, Outcome::kKilled},
    {"PIPE", SIGPIPE, Outcome::kKilled},
    {"XCPU", SIGXCPU, Outcome::kKilled},
    {"VTALRM", SIGVTALRM, Outcome::kKilled},
    {"PROF", SIGPROF, Outcome::kKilled},
#if HAVE_SIGPWR
    {"PWR", SIGPWR, Outcome::kKilled},
#endif
#if HAVE_SIGSTKFLT
    {"STKFLT", SIGSTKFLT, Outcome::kKilled},
#endif
    {"SYS", SIGSYS, Outcome::kKilled},
    {"TRAP", SIGTRAP, Outcome::kKilled},
#if HAVE_SIGIO
    {"IO", SIGIO, Outcome::kKilled},
#endif
    {"SEGV", SIGSEGV, Outcome::kKilled},
    {"BUS", SIGBUS, Outcome::kKilled},
    {"FPE", SIGFPE, Outcome::kKilled},
    {"ILL", SIGILL, Outcome::kKilled},
    {"ABRT", SIGABRT, Outcome::kKilled},
#if HAVE_SIGRTMIN && HAVE_SIGRTMAX
    {"RTMIN", kRealTime + 0, Outcome::kKilled},
    {"RTMIN_5", kRealTime + 5, Outcome::kKilled},
#endif
    // A file-size limit fails the save's write instead (runtime error 101).
    {"XFSZ", SIGXFSZ, Outcome::kIgnored},
    // These stop or mean nothing by default, and mean nothing here either.
    {"CHLD", SIGCHLD, Outcome::kIgnored},
    {"URG", SIGURG, Outcome::kIgnored},
};

class EverySignal : public TerminalRun, public ::testing::WithParamInterface<int> {};

TEST_P(EverySignal, GivesTheTerminalBackAndEndsAsItShould) {
  const SignalCase& c = kSignals[GetParam()];
  // Each signal under another of the terminals, in turn.
  const Terminal& t = kTerminals[GetParam() % kTerminalCount];
  SCOPED_TRACE(t.term);
  int sig = c.sig;
#if HAVE_SIGRTMIN && HAVE_SIGRTMAX
  if (c.sig >= kRealTime) sig = SIGRTMIN + (c.sig - kRealTime);
#endif
  ASSERT_NO_FATAL_FAILURE(Start(t));
  ASSERT_NO_FATAL_FAILURE(SetUnderlineCursor());
  VtSignal(s, sig);
  if (c.outcome == Outcome::kIgnored) {
    ASSERT_TRUE(VtSettle(s, 200));
    ASSERT_FALSE(s.exited);
    EXPECT_TRUE(AtMenu());
    VtType(s, "Q");
  }
  ASSERT_TRUE(VtWaitExit(s, 5000));
  switch (c.outcome) {
    case Outcome::kBreak:
      EXPECT_EQ(s.term_signal, 0);
      EXPECT_EQ(s.exit_code, 255);
      EXPECT_EQ(VtRowTrimmed(s, 11), "  Command: ^C");
      break;
    case Outcome::kKilled:
      EXPECT_EQ(s.term_signal, sig) << strsignal(s.term_signal);
      break;
    case Outcome::kIgnored:
      EXPECT_EQ(s.term_signal, 0);
      EXPECT_EQ(s.exit_code, 0);
      break;
  }
  ExpectGivenBack(t);
  EXPECT_EQ(ReadBytes(s.game_dir + "/VENEMY.DAT"), Fixture());
}

INSTANTIATE_TEST_SUITE_P(Signals, EverySignal, ::testing::Range(0, static_cast<int>(std::size(kSignals))),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(kSignals[p.param].name);
                         });

// ===== A terminal that stopped reading ======================================

class BlockedOutput : public TerminalRun, public ::testing::WithParamInterface<int> {};

// The terminal reads nothing more while the list pages on; the program's
// writes block. A break or an end signal must still end it within a second,
// the unwritten output dropped and the terminal's mode given back.
TEST_P(BlockedOutput, EndsWithinASecond) {
  const SignalCase& c = kSignals[GetParam()];
  const Terminal& t = kTerminals[0];
  ASSERT_NO_FATAL_FAILURE(Start(t));
  // Frames go out when the program has handled every key it has, so the
  // keys come one by one until it stops reading them: its writes block.
  const std::string cycle = "A" + std::string(28, 'Y');
  int stuck_for = 0;
  for (int i = 0; i < 2000 && stuck_for < 10; ++i) {
    if (VtUnreadInput(s) == 0) {
      VtType(s, std::string(1, cycle[i % cycle.size()]));
      stuck_for = 0;
    } else {
      ++stuck_for;
    }
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_GT(VtUnreadInput(s), 0) << "the program read every key: its output never blocked";
  ASSERT_FALSE(s.exited);
  auto sent = std::chrono::steady_clock::now();
  VtSignal(s, c.sig);
  ASSERT_TRUE(VtWaitExitUnread(s, 1000)) << "still running a second after SIG" << c.name;
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 1000ms);
  ASSERT_TRUE(VtWaitExit(s));
  if (c.outcome == Outcome::kBreak) {
    EXPECT_EQ(s.exit_code, 255);
  } else {
    EXPECT_EQ(s.term_signal, c.sig);
  }
  EXPECT_EQ(VtModeChanges(s), "");
  EXPECT_EQ(VtUnreadInput(s), 0) << "keys left for the shell";
}

INSTANTIATE_TEST_SUITE_P(Signals, BlockedOutput, ::testing::Values(0, 1, 3),  // INT, TERM, QUIT
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(kSignals[p.param].name);
                         });

// ===== Stopped and continued ================================================

class StopAndContinue : public TerminalRun, public ::testing::WithParamInterface<int> {};

// The suspend key typed at the menu, instead of a signal.
constexpr int kSuspendKey = 0;

// Stopped from outside (SIGSTOP), asked to stop (SIGTSTP or the terminal's
// suspend key, Ctrl-Z, which raw mode leaves to the program), then
// continued: raw mode is taken again, whatever the shell set meanwhile, and
// the whole screen is painted anew over what the shell wrote.
TEST_P(StopAndContinue, TakesTheTerminalAgainAndRepaints) {
  int sig = GetParam();
  const Terminal& t = kTerminals[sig == SIGSTOP ? 1 : 3];
  SCOPED_TRACE(t.term);
  VtOptions o;
  o.job_control = true;
  // The suspend key comes as the keyboard protocol reports it, which pops
  // its flag while stopped and pushes it again after; a stop from outside
  // pops nothing, so nothing is pushed twice.
  o.keyboard_protocol = sig != SIGTSTP;
  ASSERT_NO_FATAL_FAILURE(Start(t, o));
  // The menu's underline cursor: given back at the stop, set again after it.
  if (sig == kSuspendKey) {
    ASSERT_NO_FATAL_FAILURE(SetUnderlineCursor());
  }
  std::size_t before = VtProgramOutput(s).size();
  EXPECT_EQ(s.keyboard_stack.size(), o.keyboard_protocol ? 1u : 0u);
  if (sig == kSuspendKey) {
    VtType(s, "\x1b[122;5u");
  } else {
    VtSignal(s, sig);
  }
  for (int i = 0; i < 200 && VtProcessState(s) != 'T'; ++i) VtPump(s, 10);
  ASSERT_EQ(VtProcessState(s), 'T');
  ASSERT_TRUE(VtSettle(s, 50));
  termios mode{};
  ASSERT_EQ(tcgetattr(s.slave, &mode), 0);
  if (sig != SIGSTOP) {
    // Asked to stop, it gave the terminal back first.
    EXPECT_EQ(mode.c_lflag, s.start_mode.c_lflag);
    std::string out = VtProgramOutput(s).substr(before);
    EXPECT_NE(out.find(GiveBackBytes(t)), std::string::npos) << testing::PrintToString(out);
    EXPECT_TRUE(s.keyboard_stack.empty());
  } else {
    EXPECT_EQ(mode.c_lflag & (ECHO | ICANON), 0u);
  }
  // The shell: its own mode and a line of its own on a cleared screen.
  ASSERT_EQ(tcsetattr(s.slave, TCSANOW, &s.start_mode), 0);
  VtFeed(s, "\x1b[0m\x1b[H\x1b[2J[1]+  Stopped  vmonedit\r\n$ fg\r\n");
  before = VtProgramOutput(s).size();
  VtSignal(s, SIGCONT);
  for (int i = 0; i < 100 && !AtMenu(); ++i) VtPump(s, 10);
  ASSERT_TRUE(VtSettle(s));
  EXPECT_TRUE(AtMenu()) << VtScreenText(s);
  EXPECT_EQ(VtRowTrimmed(s, 1), std::string(29, ' ') + "VARN MONSTER EDITOR");
  EXPECT_EQ(VtScreenText(s).find("Stopped"), std::string::npos) << VtScreenText(s);
  EXPECT_EQ(VtProgramOutput(s).substr(before).rfind(t.keypad_on, 0), 0u);
  ASSERT_EQ(tcgetattr(s.slave, &mode), 0);
  EXPECT_EQ(mode.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(s.keyboard_stack.size(), o.keyboard_protocol ? 1u : 0u);
  EXPECT_EQ(s.cursor_shape, shape_set ? VTERM_PROP_CURSORSHAPE_UNDERLINE : VTERM_PROP_CURSORSHAPE_BLOCK);
  // Still working, and ending as always.
  ASSERT_TRUE(QuitsFromTheMenu(s));
  ExpectGivenBack(t);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopAndContinue, ::testing::Values(SIGSTOP, SIGTSTP, kSuspendKey),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(p.param == SIGSTOP   ? "STOP"
                                              : p.param == SIGTSTP ? "TSTP"
                                                                   : "SuspendKey");
                         });

// A signal that ends the run, sent while the program is stopped by its
// suspend key and followed by SIGCONT (as a shell's kill of a stopped job
// sends them), ends it as soon as it goes on: the terminal was given back at
// the stop and may be the shell's by now, so nothing is written to it, not
// even a question whose answer would reach the shell, and its mode is left
// as the stop left it. Continued in the background (bg), where the shell
// took the terminal at the stop, it stops again and writes nothing.
TEST_F(TerminalRun, AnEndThatCameWhileStoppedEndsItWithoutTakingTheTerminalAgain) {
  struct Case {
    const char* name;
    int sig;
    bool background;  // the shell has the terminal: continued, the program stops again
    int exit_code;    // 255 as a break ends it, 128 + the signal as the signal itself does
  } cases[] = {
      {"TERM", SIGTERM, false, 255},
      {"USR1", SIGUSR1, false, 128 + SIGUSR1},
      {"TERMInTheBackground", SIGTERM, true, 255},
      {"USR1InTheBackground", SIGUSR1, true, 128 + SIGUSR1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VtOptions o;
    o.job_control = true;
    o.shell_takes_terminal = c.background;
    ASSERT_NO_FATAL_FAILURE(Start(kTerminals[0], o));
    VtType(s, "\x1a");
    for (int i = 0; i < 200 && VtProcessState(s) != 'T'; ++i) VtPump(s, 10);
    ASSERT_EQ(VtProcessState(s), 'T');
    ASSERT_TRUE(VtSettle(s, 50));
    const std::size_t at_stop = VtProgramOutput(s).size();
    if (c.background) {
      VtSignal(s, SIGCONT);
      for (int i = 0; i < 20 && VtProcessState(s) != 'T'; ++i) VtPump(s, 10);
      ASSERT_TRUE(VtSettle(s, 100));
      EXPECT_EQ(VtProcessState(s), 'T') << "it went on in the background";
    }
    VtSignal(s, c.sig);
    VtSignal(s, SIGCONT);
    ASSERT_TRUE(VtWaitExitUnread(s, 5000)) << "still running after SIG" << c.name << " and SIGCONT";
    ASSERT_TRUE(VtWaitExit(s));
    EXPECT_EQ(s.exit_code, c.exit_code);
    EXPECT_EQ(s.term_signal, c.exit_code == 255 ? 0 : c.sig);
    EXPECT_EQ(VtProgramOutput(s).substr(at_stop), "");
    EXPECT_EQ(VtUnreadInput(s), 0) << "an answer left for the shell";
    EXPECT_EQ(VtModeChanges(s), "");
  }
}

// Signals the program was started with ignored (by nohup, or a shell
// without job control) stay ignored: an ending one does not end it, and the
// suspend key does not stop it where SIGTSTP was ignored.
TEST_F(TerminalRun, SignalsIgnoredAtTheStartStayIgnored) {
  VtOptions o;
  o.job_control = true;
  ASSERT_NO_FATAL_FAILURE(
      Start(kTerminals[0], o, {"/bin/sh", "-c", "trap '' HUP USR1 TSTP; exec \"$0\"", VMONEDIT_BINARY}));
  for (int sig : {SIGHUP, SIGUSR1}) VtSignal(s, sig);
  VtType(s, "\x1a");
  ASSERT_TRUE(VtSettle(s, 200));
  EXPECT_FALSE(s.exited);
  EXPECT_NE(VtProcessState(s), 'T');
  EXPECT_TRUE(AtMenu()) << VtScreenText(s);
  ASSERT_TRUE(QuitsFromTheMenu(s));
  ExpectGivenBack(kTerminals[0]);
}

// Over a slow link the answer to the question a resize asks comes late; the
// quit key, typed before it comes, ends the run, and the end waits for the
// answer and drops it, so that it never reaches the shell, echoed.
TEST_F(TerminalRun, AnAnswerOnItsWayAtTheEndDoesNotReachTheShell) {
  VtOptions o;
  o.answer_delay_ms = 100;
  ASSERT_NO_FATAL_FAILURE(Start(kTerminals[0], o));
  const std::size_t before = VtProgramOutput(s).size();
  VtResize(s, 80, 30);
  for (int i = 0; i < 200 && VtProgramOutput(s).find("\x1b[6n", before) == std::string::npos; ++i) VtPump(s, 5);
  ASSERT_NE(VtProgramOutput(s).find("\x1b[6n", before), std::string::npos)
      << "the resize asks where the cursor is";
  VtType(s, "\x1c");
  ASSERT_TRUE(VtWaitExit(s));
  ASSERT_TRUE(VtSettle(s, 300));  // an answer held back has come by now
  EXPECT_EQ(s.exit_code, 255);
  const std::string out = VtProgramOutput(s);
  const std::string after_end = out.substr(out.rfind(kGiveBackHead));
  EXPECT_EQ(after_end.find('R'), std::string::npos) << testing::PrintToString(after_end);
  EXPECT_EQ(VtUnreadInput(s), 0);
  EXPECT_EQ(VtModeChanges(s), "");
}

// With no job control (a session leader, as under setsid or ssh -t) nothing
// can stop the program: the suspend key and SIGTSTP do nothing, and the
// terminal stays in raw mode, so a Ctrl-C typed next is still a key.
TEST_F(TerminalRun, WithNothingToStopItTheSuspendKeyDoesNothing) {
  for (bool by_key : {true, false}) {
    SCOPED_TRACE(by_key ? "the suspend key" : "SIGTSTP");
    ASSERT_NO_FATAL_FAILURE(Start(kTerminals[3]));
    const std::size_t before = VtProgramOutput(s).size();
    if (by_key) {
      VtType(s, "\x1a");
    } else {
      VtSignal(s, SIGTSTP);
    }
    ASSERT_TRUE(VtSettle(s, 200));
    EXPECT_NE(VtProcessState(s), 'T');
    EXPECT_EQ(VtProgramOutput(s).find(kGiveBackHead, before), std::string::npos);
    termios mode{};
    ASSERT_EQ(tcgetattr(s.slave, &mode), 0);
    EXPECT_EQ(mode.c_lflag & (ECHO | ICANON | ISIG), 0u);
    VtType(s, "\x03");
    ASSERT_TRUE(VtSettle(s, 100));
    EXPECT_FALSE(s.exited);
    ASSERT_TRUE(QuitsFromTheMenu(s));
    ExpectGivenBack(kTerminals[3]);
  }
}

// ===== The locale ===========================================================

// Whether glyphs go out as UTF-8 is read from the locale's name, whether or
// not the locale is installed: a monster named with the PC's é is listed as
// é in a UTF-8 locale, and as its ASCII stand-in in any other. The name is
// LC_ALL's, else LC_CTYPE's, else LANG's, an empty one counting as unset;
// a codeset may stand alone.
TEST(TerminalLocale, TheLocalesNameSaysWhetherGlyphsAreUtf8) {
  struct Case {
    const char* name;
    std::vector<std::string> environment;  // over LANG and LC_ALL set to the case's name
    bool utf8;
  };
  const Case cases[] = {
      {"C.UTF-8", {}, true},
      {"en_US.utf8", {}, true},
      {"xx_YY.UTF-8@euro", {}, true},
      {"C", {}, false},
      {"POSIX", {}, false},
      {"de_DE.ISO-8859-1", {}, false},
      {"UTF-8", {"LC_ALL", "LANG", "LC_CTYPE=UTF-8"}, true},
      {"utf8", {"LC_ALL", "LANG=C", "LC_CTYPE=utf8"}, true},
      {"UTF-16", {"LC_ALL", "LANG", "LC_CTYPE=UTF-16"}, false},
      {"LC_ALL wins", {"LC_ALL=C", "LC_CTYPE=C.UTF-8"}, false},
      {"LC_ALL empty", {"LC_ALL=", "LC_CTYPE=C.UTF-8", "LANG=C"}, true},
      {"LC_CTYPE over LANG", {"LC_ALL", "LC_CTYPE=C", "LANG=C.UTF-8"}, false},
      {"LC_CTYPE empty", {"LC_ALL=", "LC_CTYPE=", "LANG=C.UTF-8"}, true},
      {"all unset", {"LC_ALL", "LANG"}, false},
  };
  SampleMonster first = SampleMonsterAt(1);
  first.name = "Caf\x82";
  const std::string file = EncodeMonster(first) + MakeMonsterFile().substr(kSampleRecordSize);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VtSession s;
    ASSERT_TRUE(VtMakeScratch(s));
    ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", file));
    VtOptions o;
    o.locale = c.name;
    o.environment = c.environment;
    ASSERT_TRUE(VtStart(s, o, {VMONEDIT_BINARY}));
    ASSERT_TRUE(VtWaitForText(s, "Command:"));
    VtType(s, "A");
    ASSERT_TRUE(VtWaitForText(s, "More <y/n>:"));
    const std::string screen = VtScreenText(s);
    EXPECT_EQ(screen.find("Caf\xc3\xa9") != std::string::npos, c.utf8) << screen;
    EXPECT_EQ(VtProgramOutput(s).find("\xc3\xa9") != std::string::npos, c.utf8);
    VtEnd(s);
  }
}

// ===== The keyboard protocol ================================================

// A terminal that answers the protocol's query gets its disambiguate flag
// pushed, and popped at every end: Q, the quit key as the protocol reports
// it, a break signal, a signal that kills, a fault.
TEST_F(TerminalRun, KeyboardProtocolIsPushedWhereAnsweredAndPoppedAtEveryEnd) {
  struct Case {
    const char* what;
    const char* keys;  // typed at the menu, or nullptr
    int sig;           // else sent
    int exit_code;     // or, for a kill, 128 + the signal
  };
  const Case cases[] = {
      {"Q", "Q", 0, 0},
      {"the quit key", "\x1b[92;5u", 0, 255},
      {"SIGTERM", nullptr, SIGTERM, 255},
      {"SIGQUIT", nullptr, SIGQUIT, 128 + SIGQUIT},
      {"SIGSEGV", nullptr, SIGSEGV, 128 + SIGSEGV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VtOptions o;
    o.keyboard_protocol = true;
    ASSERT_NO_FATAL_FAILURE(Start(kTerminals[0], o));
    EXPECT_EQ(s.keyboard_stack, std::vector<int>{1});
    if (c.keys != nullptr) {
      VtType(s, c.keys);
    } else {
      VtSignal(s, c.sig);
    }
    ASSERT_TRUE(VtWaitExit(s));
    EXPECT_EQ(s.exit_code, c.exit_code);
    ExpectGivenBack(kTerminals[0]);
  }
}

// Under the protocol a lone Escape is a sequence of its own: it leaves the
// name prompt at once, and the key typed right after it is a key of its own
// (A, the list), not Alt+A typed into the name. The same bytes as a
// terminal without it sends them, ESC then A, are Alt+A.
TEST_F(TerminalRun, UnderTheKeyboardProtocolEscapeNeedsNoWait) {
  struct Case {
    const char* what;
    bool protocol;
    const char* keys;
    const char* shows;
  };
  const Case cases[] = {
      {"the protocol's Escape", true, "\x1b[27uA", "More <y/n>:"},
      {"ESC and A at once", false,
       "\x1b"
       "A",
       "do you want to edit?:\n  A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VtOptions o;
    o.keyboard_protocol = c.protocol;
    ASSERT_NO_FATAL_FAILURE(Start(kTerminals[0], o));
    VtType(s, "B");
    ASSERT_TRUE(VtWaitForText(s, "What monster do you want to edit?"));
    ASSERT_TRUE(VtSettle(s));
    VtType(s, c.keys);
    EXPECT_TRUE(VtWaitForText(s, c.shows, 2000)) << VtScreenText(s);
  }
}

// ===== Keys during a resize, type-ahead =====================================

// A key typed while the program waits for the cursor report that follows a
// resize is handled then, not held back until the next key.
TEST_F(TerminalRun, KeyTypedWhileAResizeAsksForTheCursorIsHandledAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Start(kTerminals[0]));
  int size = 0;
  for (int delay_ms : {1, 10, 30}) {
    SCOPED_TRACE(delay_ms);
    VtResize(s, 80, ++size % 2 == 1 ? 30 : 25);
    // The key goes in before the terminal (read in VtWaitForText) answers.
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    VtType(s, "A");
    EXPECT_TRUE(VtWaitForText(s, "More <y/n>:", 1000)) << VtScreenText(s);
    ASSERT_TRUE(VtSettle(s));
    VtType(s, "n");
    ASSERT_TRUE(VtWaitForText(s, "Command:"));
    ASSERT_TRUE(VtSettle(s));
  }
  ASSERT_TRUE(QuitsFromTheMenu(s));
}

// xterm's entry has left and right margins, and many terminals take that
// entry without having them. Typing in insert mode in a long field uses them
// only where the terminal said it knows them; the field comes out right
// either way, and the margins go off at the end.
TEST_F(TerminalRun, MarginsOnlyWhereTheTerminalSaysItKnowsThem) {
  const std::string text = "The quick brown fox jumps over the lazy dog twice";
  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the terminal answers the question" : "the terminal does not answer");
    VtOptions o;
    o.answer_mode_queries = answers;
    ASSERT_NO_FATAL_FAILURE(Start(kTerminals[0], o));
    VtType(s, "B");
    ASSERT_TRUE(VtWaitForText(s, "What monster do you want to edit?"));
    ASSERT_TRUE(VtSettle(s));
    const int row = VtCursorRow(s);
    const int first = VtCursorColumn(s);
    VtType(s, text);
    for (int i = 0; i < 40; ++i) VtType(s, kTerminals[0].left);
    VtType(s, kTerminals[0].insert);
    ASSERT_TRUE(VtSettle(s));
    const std::size_t before = VtProgramOutput(s).size();
    for (const char* key : {"X", "Y", "Z"}) {  // a frame each
      VtType(s, key);
      ASSERT_TRUE(VtSettle(s));
    }
    const std::string field = "The quickXYZ brown fox jumps over the lazy dog twice";
    ASSERT_TRUE(VtWaitForText(s, field)) << VtScreenText(s);
    ASSERT_TRUE(VtSettle(s));
    const std::string typed = VtProgramOutput(s).substr(before);
    EXPECT_EQ(typed.find("\x1b[?69h") != std::string::npos, answers) << testing::PrintToString(typed);
    // The field is white on blue to its 60th column, and black after it.
    EXPECT_EQ(VtCellAt(s, first + 59, row).bg, 1);
    EXPECT_EQ(VtCellAt(s, first + 60, row).bg, 0);
    EXPECT_EQ(VtRowTrimmed(s, row).substr(static_cast<std::size_t>(first - 1)), field);
    VtType(s, "\x1b");
    ASSERT_NO_FATAL_FAILURE(WaitForMenu());
    ASSERT_TRUE(QuitsFromTheMenu(s));
    ExpectGivenBack(kTerminals[0]);
  }
}

// A paste that holds Q at the menu: the rest was meant for the editor, and
// must not run as shell commands afterwards. The kernel splits a write to
// the terminal into pieces of 2048 bytes, and on a busy machine the program
// may read Q and end before the last piece arrives: that piece must not
// meet the shell's mode either.
TEST_F(TerminalRun, TypeAheadIsDiscardedAtTheEnd) {
  struct Case {
    const char* what;
    std::string keys;
    int exit_code;
  };
  std::string rest;  // 2.5 KB
  for (int i = 0; i < 150; ++i) rest += "echo INJECTED-42\r";
  std::string long_rest;  // 100 KB
  for (int i = 0; i < 6000; ++i) long_rest += "echo INJECTED-42\r";
  const Case cases[] = {
      {"Q", "Q" + rest, 0},
      {"the quit key", "\x1c" + rest, 255},
      {"Q, 100 KB", "Q" + long_rest, 0},
      {"the quit key, 100 KB", "\x1c" + long_rest, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start(kTerminals[3]));
    EXPECT_TRUE(VtTypeWhileRunning(s, c.keys)) << "the end came before the paste did";
    ASSERT_TRUE(VtWaitExit(s));
    EXPECT_EQ(s.exit_code, c.exit_code);
    EXPECT_EQ(VtUnreadInput(s), 0);
    ExpectGivenBack(kTerminals[3]);
  }
}

// The end waits for type-ahead only where some is on its way: a Q alone
// ends the run at once, and the shell gets what is typed after it; keys
// read behind the Q, or more waiting, start the wait for the rest. Told
// from the system calls, not from the clock: after the read that brought
// the Q, a poll that waits is the wait for type-ahead.
TEST_F(TerminalRun, TheEndWaitsForTypeAheadOnlyWhileSomeIsOnItsWay) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* what;
    std::string keys;
    bool waits;
  };
  const Case cases[] = {
      {"Q alone", "Q", false},
      {"Q and keys behind it", "Qxyz", true},
      {"the quit key alone", "\x1c", false},
      {"the quit key and keys behind it", "\x1cxyz", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VtSession scratch;
    ASSERT_TRUE(VtMakeScratch(scratch));
    const std::string trace = scratch.scratch + "/trace";
    ASSERT_NO_FATAL_FAILURE(
        Start(kTerminals[0], {},
              {"/usr/bin/strace", "-qq", "-o", trace, "-e", "trace=poll,ppoll,read", VMONEDIT_BINARY}));
    VtType(s, c.keys);
    ASSERT_TRUE(VtWaitExit(s));
    const std::string calls = ReadBytes(trace);
    VtEnd(scratch);
    const std::size_t quit = calls.find(std::string("\"") + (c.keys[0] == 'Q' ? "Q" : "\\34"));
    ASSERT_NE(quit, std::string::npos) << calls;
    // A poll with a time limit above 0, in either system call's form.
    const std::regex waiting(
        "poll\\(\\[\\{fd=[0-9]+, events=POLLIN\\}\\], 1, ([1-9]|\\{tv_sec=[1-9]|\\{tv_sec=0, tv_nsec=[1-9])");
    const std::string after = calls.substr(quit);
    EXPECT_EQ(std::regex_search(after, waiting), c.waits) << after;
  }
}

// ===== TERM it cannot work with =============================================

TEST(TerminalType, OneItCannotWorkWithSaysSoAndLeavesTheTerminalAlone) {
  struct Case {
    const char* what;
    std::optional<std::string> term;
    const char* says;         // a part of the one line on standard error
    bool fifo_entry = false;  // the entry, in TERMINFO, is a FIFO that no one writes
  };
  const Case cases[] = {
      {"unset", std::nullopt, "TERM is not set"},
      {"empty", std::string(), "TERM is not set"},
      {"dumb", std::string("dumb"), "TERM=dumb cannot place the cursor"},
      {"unknown", std::string("no-such-terminal"), "TERM=no-such-terminal is not in the terminfo database"},
      {"not ANSI", std::string("vt52"), "TERM=vt52 does not take ANSI sequences"},
      {"a FIFO", std::string("vmonedit-fifo"), "TERM=vmonedit-fifo is not a plain file", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VtSession s;
    ASSERT_TRUE(VtMakeScratch(s));
    ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", Fixture()));
    VtOptions o;
    o.term = c.term;
    o.stderr_to_file = true;
    if (c.fifo_entry) {
      o.terminfo_dir = s.scratch + "/terminfo";
      ASSERT_EQ(mkdir(o.terminfo_dir.c_str(), 0755), 0);
      ASSERT_EQ(mkdir((o.terminfo_dir + "/v").c_str(), 0755), 0);
      ASSERT_EQ(mkfifo((o.terminfo_dir + "/v/vmonedit-fifo").c_str(), 0644), 0);
    }
    ASSERT_TRUE(VtStart(s, o, {VMONEDIT_BINARY}));
    ASSERT_TRUE(VtWaitExit(s));
    EXPECT_EQ(s.exit_code, 1);
    std::string err = VtReadFile(s.stderr_path);
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(VtProgramOutput(s), "");
    EXPECT_EQ(VtModeChanges(s), "");
    EXPECT_EQ(ReadBytes(s.game_dir + "/VENEMY.DAT"), Fixture());
    VtEnd(s);
  }
}

}  // namespace
