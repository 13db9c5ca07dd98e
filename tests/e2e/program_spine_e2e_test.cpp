// vmonedit itself on a terminal: the menu, Q, the missing-file advice, the
// failure line, the signals, no terminal at all, and odd terminal sizes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <regex>

#include "tests/support/e2e.h"
#include "tests/support/monstergen.h"
#include "tests/support/platform.h"
#include "tests/support/vtdriver.h"

namespace {

const std::string kFailureLine = "Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\\.";
const char* const kMenuRows[] = {
    "   A>  List monsters",
    "   B>  Edit a monster of current level",
    "   Q>  Quit",
};

class Spine : public ::testing::Test {
 protected:
  void TearDown() override { VtEnd(s); }

  // Starts the program in a fresh game directory holding `bytes` under
  // `file_name` (no file when file_name is empty).
  void Start(const VtOptions& o, const std::string& file_name = "VENEMY.DAT",
             const std::string& bytes = MakeMonsterFile()) {
    VtEnd(s);
    s = VtSession();
    ASSERT_TRUE(VtMakeScratch(s));
    if (!file_name.empty()) {
      ASSERT_TRUE(VtPutGameFile(s, file_name, bytes));
    }
    ASSERT_TRUE(VtStart(s, o, {VMONEDIT_BINARY}));
  }

  void WaitForMenu() {
    ASSERT_TRUE(VtWaitForText(s, "Command:")) << VtScreenText(s);
    ASSERT_TRUE(VtSettle(s));
    ASSERT_FALSE(s.exited);
  }

  // The shell gets its terminal back as it handed it over: its mode, a
  // visible cursor and default colours for what it writes next.
  void ExpectTerminalHandedBack() {
    ASSERT_TRUE(s.have_end_mode);
    EXPECT_TRUE(s.end_mode.c_lflag & ECHO);
    EXPECT_TRUE(s.end_mode.c_lflag & ICANON);
    EXPECT_EQ(VtModeChanges(s), "");
    EXPECT_TRUE(s.cursor_visible);
    int col = VtCursorColumn(s), row = VtCursorRow(s);
    VtFeed(s, "$");
    VtCell shell = VtCellAt(s, col, row);
    EXPECT_EQ(shell.text, "$");
    EXPECT_EQ(shell.fg, -1);
    EXPECT_EQ(shell.bg, -1);
    EXPECT_FALSE(shell.blink);
    EXPECT_FALSE(shell.bold);
  }

  std::string GamePath(const std::string& name) const { return s.game_dir + "/" + name; }

  VtSession s;
};

// Columns first..last of a row all in foreground fg.
void ExpectForeground(const VtSession& s, int row, int first, int last, int fg) {
  for (int c = first; c <= last; ++c) EXPECT_EQ(VtCellAt(s, c, row).fg, fg) << "column " << c << " row " << row;
}

// ===== The menu =============================================================

TEST_F(Spine, MenuShowsTitleMakersEntriesAndPromptInColour) {
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8 locale" : "C locale");
    VtOptions o;
    o.utf8_locale = utf8;
    // The colours are the data being edited: NO_COLOR leaves them on.
    o.environment = {"NO_COLOR=1"};
    Start(o);
    WaitForMenu();

    // The title, centred in 79 columns: 27 blanks, two blue blanks, the
    // white title, two blue blanks.
    EXPECT_EQ(VtRowTrimmed(s, 1), std::string(29, ' ') + "VARN MONSTER EDITOR");
    for (int c : {28, 29, 49, 50}) EXPECT_EQ(VtCellAt(s, c, 1).bg, 1) << "column " << c;
    for (int c : {1, 27, 51, 80}) EXPECT_EQ(VtCellAt(s, c, 1).bg, 0) << "column " << c;
    for (int c = 30; c <= 48; ++c) {
      EXPECT_EQ(VtCellAt(s, c, 1).fg, 15) << "column " << c;
      EXPECT_EQ(VtCellAt(s, c, 1).bg, 1) << "column " << c;
      EXPECT_FALSE(VtCellAt(s, c, 1).bold) << "column " << c;
    }
    // A cleared screen is black, not the terminal's default background.
    EXPECT_EQ(VtCellAt(s, 80, 25).bg, 0);
    EXPECT_EQ(VtCellAt(s, 1, 6).bg, 0);

    // The maker lines: centred, two in green, then the two addresses in
    // bright green.
    for (int row = 2; row <= 5; ++row) {
      std::string text = VtRowTrimmed(s, row);
      size_t first = text.find_first_not_of(' ');
      ASSERT_NE(first, std::string::npos) << "row " << row;
      int visible = static_cast<int>(text.size() - first);
      EXPECT_EQ(static_cast<int>(first), (79 - visible) / 2) << "row " << row << ": " << text;
      EXPECT_EQ(VtCellAt(s, static_cast<int>(first) + 1, row).fg, row <= 3 ? 2 : 10) << "row " << row;
    }
    EXPECT_NE(VtRowText(s, 4).find(VMONEDIT_HOMEPAGE), std::string::npos) << VtRowText(s, 4);
    EXPECT_NE(VtRowText(s, 5).find(VMONEDIT_CONTACT), std::string::npos) << VtRowText(s, 5);

    EXPECT_EQ(VtRowTrimmed(s, 6), "");
    for (int i = 0; i < 3; ++i) {
      int row = 7 + i;
      EXPECT_EQ(VtRowTrimmed(s, row), kMenuRows[i]);
      EXPECT_EQ(VtCellAt(s, 4, row).fg, 10) << "row " << row;
      ExpectForeground(s, row, 5, static_cast<int>(std::strlen(kMenuRows[i])), 2);
    }
    EXPECT_EQ(VtRowTrimmed(s, 10), "");
    EXPECT_EQ(VtRowText(s, 11).substr(0, 11), "  Command: ");
    ExpectForeground(s, 11, 3, 11, 10);
    EXPECT_EQ(VtCursorColumn(s), 12);
    EXPECT_EQ(VtCursorRow(s), 11);
    for (int row = 12; row <= 25; ++row) EXPECT_EQ(VtRowTrimmed(s, row), "") << "row " << row;

    if (!utf8) {
      // Outside a UTF-8 locale nothing but 7-bit bytes may reach the terminal.
      std::string out = VtProgramOutput(s);
      for (size_t i = 0; i < out.size(); ++i)
        EXPECT_LT(static_cast<unsigned char>(out[i]), 0x80) << "byte " << i;
    }
    VtType(s, "q");
    ASSERT_TRUE(VtWaitExit(s));
  }
}

TEST_F(Spine, QuitLeavesTheMenuOnScreenAndTheShellUsable) {
  struct Case {
    const char* key;
    bool stdout_to_file;
  };
  for (Case c : {Case{"Q", false}, Case{"q", true}}) {
    SCOPED_TRACE(c.key);
    VtOptions o;
    o.stdout_to_file = c.stdout_to_file;
    Start(o);
    WaitForMenu();
    std::string menu = VtScreenText(s);
    VtType(s, c.key);
    ASSERT_TRUE(VtWaitExit(s));
    EXPECT_EQ(s.exit_code, 0);
    EXPECT_EQ(VtScreenText(s), menu);
    EXPECT_EQ(VtCursorColumn(s), 12);
    EXPECT_EQ(VtCursorRow(s), 11);
    ExpectTerminalHandedBack();
    EXPECT_EQ(ReadBytes(GamePath("VENEMY.DAT")), MakeMonsterFile());
    EXPECT_EQ(VtGameDirNames(s), std::vector<std::string>{"VENEMY.DAT"});
    if (c.stdout_to_file) {
      EXPECT_EQ(VtReadFile(s.stdout_path), "");
    }
  }
}

TEST_F(Spine, MenuIgnoresEveryOtherKeyWithoutASound) {
  Start({});
  WaitForMenu();
  std::string menu = VtScreenText(s);
  // Lone Escape, Enter, Backspace, Ctrl-C, Tab, digits, other letters, and
  // keys without a character whose scan codes are no menu letter: Up, Down
  // (application mode), Left, Right, Home, End, Insert, Delete, F1.
  for (const char* key : {"x", "1", "\r", "\x7f", "\x03", "\t", " ", "z", "\x1b", "\x1b[A", "\x1bOB", "\x1b[D",
                          "\x1b[C", "\x1b[H", "\x1b[F", "\x1b[2~", "\x1b[3~", "\x1bOP"}) {
    VtType(s, key);
    ASSERT_TRUE(VtSettle(s));
    ASSERT_FALSE(s.exited) << "ended on key " << testing::PrintToString(std::string(key));
  }
  EXPECT_EQ(VtScreenText(s), menu);
  EXPECT_EQ(VtCursorColumn(s), 12);
  EXPECT_EQ(VtCursorRow(s), 11);
  EXPECT_EQ(s.bells, 0);
  ASSERT_TRUE(QuitsFromTheMenu(s));
}

// ===== The missing monster file =============================================

TEST_F(Spine, MissingFileAdviceStandsBelowWhatTheScreenShowed) {
  // Few shell lines, and so many that the advice scrolls them up.
  for (int shell_lines : {3, 23}) {
    SCOPED_TRACE(shell_lines);
    VtOptions o;
    std::vector<std::string> lines;
    for (int i = 1; i <= shell_lines; ++i) {
      lines.push_back("$ shell line " + std::to_string(i));
      o.prefill += lines.back() + "\n";
    }
    Start(o, "");
    ASSERT_TRUE(VtWaitExit(s));
    EXPECT_EQ(s.exit_code, 0);

    const std::string advice1 = "  VENEMY.DAT not in current directory!";
    const std::string advice2 = "  Try copying VMONEDIT.EXE to a valid VARN directory.";
    lines.insert(lines.end(), {"", advice1, advice2, "", ""});
    int scrolled = std::max(0, static_cast<int>(lines.size()) - 25);
    for (int row = 1; row <= 25 && row + scrolled <= static_cast<int>(lines.size()); ++row)
      EXPECT_EQ(VtRowTrimmed(s, row), lines[row + scrolled - 1]) << "row " << row;
    int advice_row = shell_lines + 2 - scrolled;
    ExpectForeground(s, advice_row, 3, 13, 4);  // "VENEMY.DAT " in red
    ExpectForeground(s, advice_row, 14, static_cast<int>(advice1.size()), 2);
    ExpectForeground(s, advice_row + 1, 3, static_cast<int>(advice2.size()), 2);
    EXPECT_EQ(VtCursorColumn(s), 1);
    EXPECT_EQ(VtCursorRow(s), static_cast<int>(lines.size()) - scrolled);
    ExpectTerminalHandedBack();
    EXPECT_TRUE(VtGameDirNames(s).empty());
  }
}

// A shell cursor on row 1 answers the position request with CSI 1;c R,
// which is also what a modified F3 sends: it must still be read as the answer.
TEST_F(Spine, CursorOnTheFirstRowIsFoundWhereItStands) {
  VtOptions o;
  o.prefill = "$ go";
  Start(o, "");
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.exit_code, 0);
  EXPECT_EQ(VtRowTrimmed(s, 1), "$ go");
  // The first, empty line only ends the shell's line.
  EXPECT_EQ(VtRowTrimmed(s, 2), "  VENEMY.DAT not in current directory!");
  EXPECT_EQ(VtRowTrimmed(s, 3), "  Try copying VMONEDIT.EXE to a valid VARN directory.");
  EXPECT_EQ(VtCursorRow(s), 5);
}

// ===== A failed file operation ==============================================

TEST_F(Spine, ShortFileStopsWithRuntimeError100WhereTheCursorStood) {
  for (bool to_file : {false, true}) {
    SCOPED_TRACE(to_file ? "standard output to a file" : "standard output on the terminal");
    VtOptions o;
    o.prefill = "$ cd game\nprompt> ";
    o.stdout_to_file = to_file;
    const std::string short_file = MakeMonsterFile(131);
    Start(o, "VENEMY.DAT", short_file);
    ASSERT_TRUE(VtWaitExit(s));
    EXPECT_EQ(s.exit_code, 100);
    EXPECT_EQ(VtRowTrimmed(s, 1), "$ cd game");
    if (to_file) {
      std::string line = VtReadFile(s.stdout_path);
      EXPECT_TRUE(std::regex_match(line, std::regex(kFailureLine + "\r\n"))) << testing::PrintToString(line);
      EXPECT_EQ(VtScreenText(s).find("Runtime error"), std::string::npos) << VtScreenText(s);
    } else {
      std::string row = VtRowTrimmed(s, 2);
      EXPECT_TRUE(std::regex_match(row, std::regex("prompt> " + kFailureLine))) << row;
      EXPECT_TRUE(std::regex_search(VtProgramOutput(s), std::regex(kFailureLine + "\r+\n")));
      EXPECT_EQ(VtCursorColumn(s), 1);
      EXPECT_EQ(VtCursorRow(s), 3);
    }
    ExpectTerminalHandedBack();
    EXPECT_EQ(ReadBytes(GamePath("VENEMY.DAT")), short_file);
  }
}

// On the edit screen, A and then Escape saves the table all the same. Under
// a file size limit below one whole file the save fails part way: the old
// file must stay whole, no temporary file may be left, and the program stops
// with its failure line like any other failed write.
TEST_F(Spine, SaveThatFailsPartWayLeavesTheOldFileWhole) {
  if (!kSavesReplaceFiles) GTEST_SKIP() << kRewritesInPlace;
  std::string name;
  for (int k = 1; k <= kSampleRecordCount && name.empty(); ++k)
    if (SampleMonsterAt(k).name.find('`') == std::string::npos) name = SampleMonsterAt(k).name;
  ASSERT_FALSE(name.empty());
  VtOptions o;
  o.stdout_to_file = true;
  o.file_size_limit = 10000;
  Start(o);
  WaitForMenu();
  VtType(s, "B");
  ASSERT_TRUE(VtWaitForText(s, "What monster do you want to edit?"));
  VtType(s, name + "\r");
  ASSERT_TRUE(VtWaitForText(s, "EDITING A MONSTER"));
  ASSERT_TRUE(VtSettle(s));
  VtType(s, "A");
  ASSERT_TRUE(VtSettle(s));
  VtType(s, "\x1b");
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.exit_code, 101);
  std::string line = VtReadFile(s.stdout_path);
  EXPECT_TRUE(std::regex_match(line, std::regex("Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << line;
  EXPECT_EQ(ReadBytes(GamePath("VENEMY.DAT")), MakeMonsterFile());
  EXPECT_EQ(VtGameDirNames(s), std::vector<std::string>{"VENEMY.DAT"});
  ExpectTerminalHandedBack();
}

// ===== Signals and the terminal going away ==================================

TEST_F(Spine, SignalsAndTheQuitKeyEndLikeCtrlBreakWithExitCode255) {
  struct Case {
    const char* what;
    int sig;             // sent to the program, or 0
    const char* key;     // typed instead, when no signal
    bool shows_caret_c;  // after a hang-up the terminal may be gone: no text required
  };
  const Case cases[] = {{"SIGINT", SIGINT, "", true},
                        {"SIGTERM", SIGTERM, "", true},
                        {"SIGHUP", SIGHUP, "", false},
                        // Ctrl-C is only a key (code 3): the terminal's quit key, Ctrl-\, breaks.
                        {"Ctrl-C, then Ctrl-\\", 0, "\x03\x1c", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start({});
    WaitForMenu();
    if (c.sig != 0) {
      VtSignal(s, c.sig);
    } else {
      VtType(s, std::string(c.key, 1));
      ASSERT_TRUE(VtSettle(s));
      EXPECT_FALSE(s.exited) << "Ctrl-C ended the program";
      VtType(s, c.key + 1);
    }
    ASSERT_TRUE(VtWaitExit(s, 5000));
    EXPECT_EQ(s.term_signal, 0);
    EXPECT_EQ(s.exit_code, 255);
    EXPECT_EQ(VtRowTrimmed(s, 1), std::string(29, ' ') + "VARN MONSTER EDITOR");
    if (c.shows_caret_c) {
      EXPECT_EQ(VtRowTrimmed(s, 11), "  Command: ^C");
      EXPECT_EQ(VtCursorColumn(s), 1);
      EXPECT_EQ(VtCursorRow(s), 12);
    }
    ExpectTerminalHandedBack();
    EXPECT_EQ(ReadBytes(GamePath("VENEMY.DAT")), MakeMonsterFile());
  }
}

TEST_F(Spine, ACrashStillHandsTheTerminalBack) {
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS}) {
    SCOPED_TRACE(strsignal(sig));
    Start({});
    WaitForMenu();
    VtSignal(s, sig);
    ASSERT_TRUE(VtWaitExit(s, 5000));
    EXPECT_NE(s.exit_code, 0);
    ExpectTerminalHandedBack();
    EXPECT_EQ(ReadBytes(GamePath("VENEMY.DAT")), MakeMonsterFile());
  }
}

TEST_F(Spine, TerminalGoneEndsWithExitCode255) {
  Start({});
  WaitForMenu();
  VtHangUp(s);
  ASSERT_TRUE(VtWaitExit(s, 5000));
  EXPECT_EQ(s.term_signal, 0);
  EXPECT_EQ(s.exit_code, 255);
  EXPECT_EQ(ReadBytes(GamePath("VENEMY.DAT")), MakeMonsterFile());
}

TEST_F(Spine, WithoutATerminalOneLineOnStandardErrorAndExitCode1) {
  VtOptions o;
  o.no_terminal = true;
  Start(o);
  struct stat before;
  ASSERT_EQ(stat(GamePath("VENEMY.DAT").c_str(), &before), 0);
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.exit_code, 1);
  std::string err = VtReadFile(s.stderr_path);
  EXPECT_GT(err.size(), 1u);
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_EQ(VtReadFile(s.stdout_path), "");
  struct stat after;
  ASSERT_EQ(stat(GamePath("VENEMY.DAT").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(ReadBytes(GamePath("VENEMY.DAT")), MakeMonsterFile());
  EXPECT_EQ(VtGameDirNames(s), std::vector<std::string>{"VENEMY.DAT"});
}

// ===== File name and terminal size ==========================================

TEST_F(Spine, LowerCaseFileNameIsTheMonsterFile) {
  Start({}, "venemy.dat");
  WaitForMenu();
  EXPECT_EQ(VtRowTrimmed(s, 7), kMenuRows[0]);
  ASSERT_TRUE(QuitsFromTheMenu(s));
  EXPECT_EQ(VtGameDirNames(s), std::vector<std::string>{"venemy.dat"});
  EXPECT_EQ(ReadBytes(GamePath("venemy.dat")), MakeMonsterFile());
}

TEST_F(Spine, LargerTerminalKeepsEverythingOutsideTheEightyByTwentyFiveArea) {
  VtOptions o;
  o.columns = 100;
  o.rows = 30;
  o.prefill = std::string(100 * 30, '.') + "\x1b[H";
  Start(o);
  WaitForMenu();
  ASSERT_TRUE(QuitsFromTheMenu(s));
  EXPECT_EQ(VtRowTrimmed(s, 1).substr(0, 48), std::string(29, ' ') + "VARN MONSTER EDITOR");
  EXPECT_EQ(VtRowText(s, 11).substr(0, 11), "  Command: ");
  EXPECT_EQ(VtCursorColumn(s), 12);
  EXPECT_EQ(VtCursorRow(s), 11);
  for (int row = 1; row <= 30; ++row) {
    std::string text = VtRowText(s, row);
    if (row <= 25) {
      EXPECT_EQ(text.substr(80), std::string(20, '.')) << "row " << row;
      if (row >= 12) {
        EXPECT_EQ(text.substr(0, 80), std::string(80, ' ')) << "row " << row;
      }
      EXPECT_EQ(VtCellAt(s, 81, row).bg, -1) << "row " << row;
    } else {
      EXPECT_EQ(text, std::string(100, '.')) << "row " << row;
    }
  }
  ExpectTerminalHandedBack();
}

TEST_F(Spine, TwentyFourRowTerminalStillShowsTheMenuAndPrompt) {
  VtOptions o;
  o.rows = 24;
  Start(o);
  WaitForMenu();
  EXPECT_EQ(VtRowTrimmed(s, 1), std::string(29, ' ') + "VARN MONSTER EDITOR");
  EXPECT_EQ(VtRowTrimmed(s, 9), kMenuRows[2]);
  EXPECT_EQ(VtRowText(s, 11).substr(0, 11), "  Command: ");
  EXPECT_EQ(VtCursorColumn(s), 12);
  EXPECT_EQ(VtCursorRow(s), 11);
  VtType(s, "q");
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.exit_code, 0);
  ExpectTerminalHandedBack();
}

// A terminal of ten rows shows what stands above the cursor, where the
// screens' text is: the menu's entries over its prompt, the edit screen's
// fields over its prompt, and those fields still while one is edited.
TEST_F(Spine, TenRowTerminalShowsWhatStandsAboveTheCursor) {
  VtOptions o;
  o.rows = 10;
  Start(o);
  ASSERT_TRUE(VtWaitForText(s, "Command:"));
  ASSERT_TRUE(VtSettle(s));
  struct Step {
    const char* keys;    // typed first
    const char* prompt;  // the cursor's row begins so
    std::vector<std::string> shown;
  } steps[] = {
      {"", "  Command: ", {"A>  List monsters", "Q>  Quit"}},
      {"B#3\r", "  Command (Q to quit): ", {"A> Name      : Gloom Goblin", "G> Death     : "}},
      {"B", "  B> Weapon    : ", {"A> Name      : Gloom Goblin", "G> Death     : ", "Command (Q to quit)"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.prompt);
    VtType(s, step.keys);
    ASSERT_TRUE(VtSettle(s));
    const std::string screen = VtScreenText(s);
    EXPECT_EQ(VtRowText(s, VtCursorRow(s)).rfind(step.prompt, 0), 0u) << screen;
    for (const std::string& text : step.shown)
      EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  }
  VtType(s, "\x1b");  // the field left; Escape acts alone once nothing follows it
  ASSERT_TRUE(VtWaitForText(s, "Command (Q to quit)"));
  ASSERT_TRUE(VtSettle(s));
  VtType(s, "QQ");
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.exit_code, 0);
  ExpectTerminalHandedBack();
}

// A window made smaller and then larger is repainted in full each time,
// showing the part of the screen that holds the cursor.
TEST_F(Spine, ResizedTerminalIsRepaintedWhole) {
  Start(VtOptions{});
  WaitForMenu();
  struct Size {
    int columns, rows;
  } sizes[] = {{80, 20}, {60, 25}, {100, 30}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    std::size_t before = VtProgramOutput(s).size();
    VtResize(s, size.columns, size.rows);
    ASSERT_TRUE(VtSettle(s, 300));
    // The program asks where the cursor now stands and paints every cell it shows.
    std::string after = VtProgramOutput(s).substr(before);
    EXPECT_NE(after.find("\x1b[6n"), std::string::npos);
    EXPECT_GT(after.size(), 300u);
    // Whatever part is shown, the prompt with the cursor after it is in it.
    EXPECT_EQ(VtRowText(s, VtCursorRow(s)).substr(0, 11), "  Command: ") << VtScreenText(s);
    EXPECT_EQ(VtCursorColumn(s), 12);
    EXPECT_NE(VtScreenText(s).find("Quit"), std::string::npos) << VtScreenText(s);
  }
  // At 100 by 30 the whole menu stands in the top left area again.
  EXPECT_EQ(VtRowTrimmed(s, VtCursorRow(s) - 10), std::string(29, ' ') + "VARN MONSTER EDITOR");
  // Made short again, a page of the list (its prompt on row 22 of 25) shows
  // its lower part, the prompt on the terminal's last row.
  VtResize(s, 80, 20);
  ASSERT_TRUE(VtSettle(s, 300));
  VtType(s, "a");
  ASSERT_TRUE(VtWaitForText(s, "More <y/n>:"));
  ASSERT_TRUE(VtSettle(s));
  EXPECT_EQ(VtCursorRow(s), 20);
  EXPECT_EQ(VtRowTrimmed(s, 20), "More <y/n>:");
  EXPECT_EQ(VtRowTrimmed(s, 19), "");
  EXPECT_EQ(VtRowTrimmed(s, 18), "");
  EXPECT_EQ(VtRowText(s, 16).substr(0, 10), "Strength: ");  // the fifth monster's numbers
  VtType(s, "n");
  ASSERT_TRUE(VtWaitForText(s, "Command:"));
  VtType(s, "q");
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.exit_code, 0);
  ExpectTerminalHandedBack();
}

}  // namespace
