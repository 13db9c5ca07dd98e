// The harness itself, on small shell scripts instead of the editor: if these
// fail, the editor's end-to-end results mean nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "tests/support/vtdriver.h"

namespace {

// Runs short shell scripts under the driver and compares what it reports with results known
// beforehand. Each test passes a script to VtStart, waits for VtWaitExit, and reads the screen,
// exit status, output files or terminal modes from the fixture's one VtSession. Where a test must
// act on a running script, it first waits for text the script prints when ready. A test that
// starts several programs calls VtEnd, assigns a new VtSession and makes a new scratch directory
// between them.
std::vector<std::string> Sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

class VtDriver : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, but TearDown still runs, so VtEnd also gets a
  // session whose scratch directory failed.
  void SetUp() override { ASSERT_TRUE(VtMakeScratch(s)); }
  void TearDown() override { VtEnd(s); }
  VtSession s;
};

TEST_F(VtDriver, ReadsTextColoursBlinkCursorAndExitCode) {
  // The cursor is sent to row 3, column 5; x and y fill columns 5 and 6, which leaves it at column
  // 7.
  ASSERT_TRUE(VtStart(s, {},
                      Sh("printf '\\033[34mA\\033[94;41mB\\033[5mC\\033[0mD\\033[31;47mR\\r\\n';"
                         "printf '\\033[3;5Hxy\\033[?25l'; exit 7")));
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.exit_code, 7);
  EXPECT_EQ(s.term_signal, 0);
  EXPECT_EQ(VtRowTrimmed(s, 1), "ABCDR");
  EXPECT_EQ(VtRowTrimmed(s, 3), "    xy");
  VtCell a = VtCellAt(s, 1, 1), b = VtCellAt(s, 2, 1), c = VtCellAt(s, 3, 1), d = VtCellAt(s, 4, 1),
         r = VtCellAt(s, 5, 1);
  EXPECT_EQ(a.fg, 1);  // SGR 34 is PC blue
  // -1 means the default colour: SGR 34 set only the foreground.
  EXPECT_EQ(a.bg, -1);
  EXPECT_FALSE(a.blink);
  EXPECT_EQ(b.fg, 9);  // SGR 94: bright blue, not bold
  EXPECT_FALSE(b.bold);
  EXPECT_EQ(b.bg, 4);  // SGR 41 is PC red
  EXPECT_TRUE(c.blink);
  EXPECT_EQ(d.fg, -1);
  EXPECT_EQ(d.bg, -1);
  EXPECT_FALSE(d.blink);
  EXPECT_EQ(r.fg, 4);
  EXPECT_EQ(r.bg, 7);
  EXPECT_EQ(VtCursorColumn(s), 7);
  EXPECT_EQ(VtCursorRow(s), 3);
  EXPECT_FALSE(s.cursor_visible);
}

TEST_F(VtDriver, MapsEveryPaletteColourBothAsIndexAndAsRgb) {
  // Foreground n of SGR 30..37 / 90..97 in terminal order, as PC colours.
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  std::string script = "printf '";
  // Codes 30 to 37 come from 30 + i and 90 to 97 from 82 + i, so i = 8 gives 90.
  for (int i = 0; i < 16; ++i) script += "\\033[" + std::to_string(i < 8 ? 30 + i : 82 + i) + "mX";
  script += "'";
  ASSERT_TRUE(VtStart(s, {}, Sh(script)));
  ASSERT_TRUE(VtWaitExit(s));
  for (int i = 0; i < 16; ++i) {
    VTermScreenCell cell;
    ASSERT_TRUE(vterm_screen_get_cell(s.screen, VTermPos{0, i}, &cell));
    // Terminal and PC order swap the red and blue bits: index 3 (yellow, binary 011) becomes 6
    // (110).
    EXPECT_EQ(VtPcColour(s, cell.fg, false), expected[i]) << "column " << i + 1;
    // This overwrites the cell's colour with RGB, so the index check has to come first.
    vterm_screen_convert_color_to_rgb(s.screen, &cell.fg);
    EXPECT_EQ(VtPcColour(s, cell.fg, false), expected[i]) << "column " << i + 1 << " as RGB";
  }
}

TEST_F(VtDriver, AnswersTheCursorPositionQuery) {
  // The reply has no newline, so line mode would keep it from head, and echo would show it a
  // second time. It is six bytes, ESC [ 5 ; 9 R, and tr makes the ESC visible. Printing starts at
  // column 9, after eight blanks.
  ASSERT_TRUE(
      VtStart(s, {}, Sh("stty raw -echo; printf '\\033[5;9H\\033[6n'; head -c 6 | tr '\\033' E; stty sane")));
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.exit_code, 0);
  EXPECT_EQ(VtRowTrimmed(s, 5), "        E[5;9R");
}

// Each stand-in shows a question as the terminals it stands for were seen
// to under Xvfb: PuTTY and Eterm print a status string's body, QTerminal a
// mode query's "p", and st restores the cursor at CSI ? u. The status
// string's ESC comes at the end of one write, the rest in the next.
TEST_F(VtDriver, StandsInForTerminalsAsTheyShowQuestions) {
  struct Case {
    const char* name;
    bool prints_status_strings;
    bool prints_mode_query;
    bool csi_u_restores_cursor;
    const char* rows[3];
  };
  // In the last case the cursor was saved before A, so the restore makes B overwrite it: "kbd:B".
  const Case cases[] = {
      {"libvterm itself", false, false, false, {"status:AB", "mode:AB", "kbd:AB"}},
      {"a status string printed", true, false, false, {"status:A$q qB", "mode:AB", "kbd:AB"}},
      {"a mode query's p printed", false, true, false, {"status:AB", "mode:ApB", "kbd:AB"}},
      {"CSI u restores the cursor", false, false, true, {"status:AB", "mode:AB", "kbd:B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VtEnd(s);
    s = VtSession();
    ASSERT_TRUE(VtMakeScratch(s));
    VtOptions o;
    o.prints_status_strings = c.prints_status_strings;
    o.prints_mode_query = c.prints_mode_query;
    o.csi_u_restores_cursor = c.csi_u_restores_cursor;
    // An octal escape in printf takes at most three digits, so \0337 is ESC followed by 7, the
    // cursor save.
    ASSERT_TRUE(VtStart(s, o,
                        Sh("stty raw -echo; printf 'status:A\\033'; sleep 0.2; printf 'P$q q\\033\\\\B\\r\\n';"
                           "printf 'mode:A\\033[?69$pB\\r\\nkbd:\\0337A\\033[?uB\\r\\n'")));
    ASSERT_TRUE(VtWaitExit(s));
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(VtRowTrimmed(s, row), c.rows[row - 1]) << "row " << row;
  }
}

TEST_F(VtDriver, TypesKeysAndReadsTheModeLeftBehind) {
  struct Case {
    const char* restore;  // what the script runs after reading
    bool echo_after;      // ECHO and ICANON back on afterwards
  };
  for (Case c : {Case{"stty echo icanon", true}, Case{"true", false}}) {
    SCOPED_TRACE(c.restore);
    VtEnd(s);
    s = VtSession();
    ASSERT_TRUE(VtMakeScratch(s));
    ASSERT_TRUE(VtStart(
        s, {}, Sh(std::string("stty -echo -icanon min 1; printf go; head -c 4 | od -An -tx1; ") + c.restore)));
    // The script prints "go" only after stty, so the keys cannot arrive while echo and line mode
    // are still on.
    ASSERT_TRUE(VtWaitForText(s, "go"));
    VtType(s, "a\033[A");
    ASSERT_TRUE(VtWaitExit(s));
    EXPECT_NE(VtScreenText(s).find("61 1b 5b 41"), std::string::npos) << VtScreenText(s);
    ASSERT_TRUE(s.have_start_mode);
    ASSERT_TRUE(s.have_end_mode);
    EXPECT_TRUE(s.start_mode.c_lflag & ECHO);
    EXPECT_TRUE(s.start_mode.c_lflag & ICANON);
    EXPECT_EQ((s.end_mode.c_lflag & ECHO) != 0, c.echo_after);
    EXPECT_EQ((s.end_mode.c_lflag & ICANON) != 0, c.echo_after);
  }
}

TEST_F(VtDriver, PrefillStandsBeforeTheProgramAndItsCursorIsKept) {
  VtOptions o;
  // No newline follows the prompt, so the program's X must land right behind it on row 3.
  o.prefill = "line one\nline two\n$ ";
  ASSERT_TRUE(VtStart(s, o, Sh("printf X")));
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(VtRowTrimmed(s, 1), "line one");
  EXPECT_EQ(VtRowTrimmed(s, 2), "line two");
  EXPECT_EQ(VtRowTrimmed(s, 3), "$ X");
  EXPECT_EQ(VtProgramOutput(s), "X");
}

TEST_F(VtDriver, FeedsShellTextAfterTheEnd) {
  ASSERT_TRUE(VtStart(s, {}, Sh("printf '\\033[32mG'")));
  ASSERT_TRUE(VtWaitExit(s));
  VtFeed(s, "$");
  EXPECT_EQ(VtCellAt(s, 2, 1).text, "$");
  EXPECT_EQ(VtCellAt(s, 2, 1).fg, 2);  // the colour was left set: the check can see it
}

TEST_F(VtDriver, ReportsSignalsAndHangUp) {
  // With exec, sleep takes over the shell's process, so the signal ends the very process the
  // driver waits for.
  ASSERT_TRUE(VtStart(s, {}, Sh("printf ready; exec sleep 30")));
  ASSERT_TRUE(VtWaitForText(s, "ready"));
  VtSignal(s, SIGTERM);
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.term_signal, SIGTERM);
  EXPECT_EQ(s.exit_code, 128 + SIGTERM);

  VtEnd(s);
  s = VtSession();
  ASSERT_TRUE(VtMakeScratch(s));
  // A shell runs a trap only once its foreground command ends, so the sleeps are short. Code 42
  // shows that the trap ran, since death by the signal would give 128 + SIGHUP.
  ASSERT_TRUE(VtStart(s, {}, Sh("trap 'exit 42' HUP; printf ready; while :; do sleep 0.05; done")));
  ASSERT_TRUE(VtWaitForText(s, "ready"));
  VtHangUp(s);
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.exit_code, 42);
}

TEST_F(VtDriver, RedirectsStandardOutputAndRunsWithoutAnyTerminal) {
  VtOptions o;
  o.stdout_to_file = true;
  ASSERT_TRUE(VtStart(s, o, Sh("echo to-stdout; echo to-tty >/dev/tty")));
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(VtReadFile(s.stdout_path), "to-stdout\n");
  EXPECT_EQ(VtScreenText(s).find("to-stdout"), std::string::npos);
  EXPECT_EQ(VtRowTrimmed(s, 1), "to-tty");

  VtEnd(s);
  s = VtSession();
  ASSERT_TRUE(VtMakeScratch(s));
  VtOptions none;
  none.no_terminal = true;
  // The subshell contains the failed open, because a redirection error on exec may end the shell
  // itself.
  ASSERT_TRUE(VtStart(s, none,
                      Sh("echo out; test -t 0 || echo stdin-not-tty >&2; "
                         "(exec 3</dev/tty) 2>/dev/null || echo no-dev-tty >&2; exit 3")));
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.exit_code, 3);
  EXPECT_EQ(VtReadFile(s.stdout_path), "out\n");
  EXPECT_EQ(VtReadFile(s.stderr_path), "stdin-not-tty\nno-dev-tty\n");
}

TEST_F(VtDriver, LimitsTheChildsFileSize) {
  VtOptions o;
  o.file_size_limit = 1000;
  // The ignored signal stays ignored in head, whose write then fails with an error at the limit
  // instead of killing it, leaving the first 1000 bytes.
  ASSERT_TRUE(VtStart(s, o, Sh("trap '' XFSZ; head -c 5000 /dev/zero > big; echo rc=$?")));
  ASSERT_TRUE(VtWaitExit(s));
  struct stat st;
  ASSERT_EQ(stat((s.game_dir + "/big").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1000);
  EXPECT_EQ(VtRowTrimmed(s, 1).find("rc=0"), std::string::npos) << VtRowTrimmed(s, 1);
  EXPECT_EQ(VtGameDirNames(s), std::vector<std::string>{"big"});
}

TEST_F(VtDriver, ChoosesTheLocaleAndTerminalType) {
  for (bool utf8 : {true, false}) {
    VtEnd(s);
    s = VtSession();
    ASSERT_TRUE(VtMakeScratch(s));
    VtOptions o;
    o.utf8_locale = utf8;
    o.columns = 100;
    o.rows = 30;
    // stty size prints rows before columns, hence "30 100".
    ASSERT_TRUE(VtStart(s, o, Sh("printf '%s %s %s ' \"$TERM\" \"$LC_ALL\" \"$LANG\"; stty size")));
    ASSERT_TRUE(VtWaitExit(s));
    EXPECT_EQ(VtRowTrimmed(s, 1), utf8 ? "xterm-256color C.UTF-8 C.UTF-8 30 100" : "xterm-256color C C 30 100");
  }
}

}  // namespace
