// The start's questions to the terminal, against stand-ins for terminals
// that take one for something else or cannot answer it, and what the run
// changes given back as the user had it: the screen and the shell's cursor
// come out as on a terminal that answers everything, a shape that the
// terminal does not tell is never changed, and the cursor's visibility and
// the cursor keys' mode go back as they were.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/monstergen.h"
#include "tests/support/vtdriver.h"

namespace {

// What the terminal shows at the menu and after the end, and where the
// shell's cursor stands then.
struct Seen {
  std::string menu;
  int menu_column = 0;
  int menu_row = 0;
  std::string after;
  int after_column = 0;
  int after_row = 0;
  std::string output;
};

// A shell that has printed 35 lines in a 100 by 40 window, and then text
// that ends where the program starts: at the start of the next line, or
// past the area's 80 columns.
std::string ShellLines(const std::string& last) {
  std::string text;
  for (int i = 1; i <= 35; ++i) text += std::to_string(i) + "\n";
  return text + last;
}

void RunToMenuAndQuit(VtOptions o, Seen& seen) {
  VtSession s;
  o.columns = 100;
  o.rows = 40;
  ASSERT_TRUE(StartsAtTheMenu(s, o));
  ASSERT_TRUE(VtSettle(s));
  seen.menu = VtScreenText(s);
  seen.menu_column = VtCursorColumn(s);
  seen.menu_row = VtCursorRow(s);
  ASSERT_TRUE(QuitsFromTheMenu(s));
  seen.after = VtScreenText(s);
  seen.after_column = VtCursorColumn(s);
  seen.after_row = VtCursorRow(s);
  seen.output = VtProgramOutput(s);
  VtEnd(s);
}

// st takes the keyboard protocol's query for "restore the cursor"; some
// terminals print the final "p" of the mode questions, and some print the
// shape question's "$q q". Either way the area goes where the shell's
// cursor was, nothing stray stays on the screen, and the shell's cursor
// comes back where it would have.
TEST(TerminalQuestions, NoQuestionMovesTheCursorOrLeavesAMark) {
  struct StandIn {
    const char* name;
    bool csi_u_restores_cursor;
    bool prints_mode_query;
    bool prints_status_strings;  // and so ignores the mode questions, as PuTTY and Eterm do
  };
  const StandIn stand_ins[] = {
      {"CSI u restores the cursor, as st", true, false, false},
      {"the mode query's p printed", false, true, false},
      {"the status string printed, as PuTTY and Eterm", false, false, true},
      {"both printed, as QTerminal and cool-retro-term", false, true, true},
      {"all three", true, true, true},
  };
  for (const std::string& last : {std::string(), std::string(85, 'x')}) {
    SCOPED_TRACE(last.empty() ? "at the start of a line" : "past column 80");
    VtOptions plain;
    plain.prefill = ShellLines(last);
    Seen expected;
    ASSERT_NO_FATAL_FAILURE(RunToMenuAndQuit(plain, expected));
    // The area's last row is the shell's cursor row, and the lines above it stay.
    EXPECT_EQ(expected.menu_row, 36 - 25 + 11) << expected.menu;
    EXPECT_NE(expected.menu.find("\n11\n"), std::string::npos) << expected.menu;
    for (const StandIn& c : stand_ins) {
      SCOPED_TRACE(c.name);
      VtOptions o = plain;
      o.csi_u_restores_cursor = c.csi_u_restores_cursor;
      o.prints_mode_query = c.prints_mode_query;
      o.prints_status_strings = c.prints_status_strings;
      o.answer_mode_queries = !c.prints_status_strings;
      Seen seen;
      ASSERT_NO_FATAL_FAILURE(RunToMenuAndQuit(o, seen));
      EXPECT_EQ(seen.menu, expected.menu);
      EXPECT_EQ(seen.menu_column, expected.menu_column);
      EXPECT_EQ(seen.menu_row, expected.menu_row);
      EXPECT_EQ(seen.after, expected.after);
      EXPECT_EQ(seen.after_column, expected.after_column);
      EXPECT_EQ(seen.after_row, expected.after_row);
    }
  }
}

// The shape as the shell set it: given back at every end where the
// terminal said what it was, and never changed where the terminal would not
// say. The key wait's underline still shows where the shape can go back.
TEST(TerminalQuestions, TheCursorShapeIsGivenBackAsTheUserHadIt) {
  struct Case {
    const char* name;
    const char* shell;  // the shape the shell set, as DECSCUSR
    bool answers;       // the terminal answers DECRQSS
    int end_signal;     // 0: Q at the menu
    int shape;          // what the terminal shows after the end
    bool blink;
  };
  const Case cases[] = {
      {"blinking bar", "\x1b[5 q", true, 0, VTERM_PROP_CURSORSHAPE_BAR_LEFT, true},
      {"steady underline", "\x1b[4 q", true, 0, VTERM_PROP_CURSORSHAPE_UNDERLINE, false},
      {"blinking bar, a break", "\x1b[5 q", true, SIGTERM, VTERM_PROP_CURSORSHAPE_BAR_LEFT, true},
      {"blinking bar, a fault", "\x1b[5 q", true, SIGSEGV, VTERM_PROP_CURSORSHAPE_BAR_LEFT, true},
      {"no answer", "\x1b[5 q", false, 0, VTERM_PROP_CURSORSHAPE_BAR_LEFT, true},
      {"no answer, a break", "\x1b[6 q", false, SIGTERM, VTERM_PROP_CURSORSHAPE_BAR_LEFT, false},
  };
  const std::regex any_shape("\x1b\\[[0-9]* q");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VtSession s;
    VtOptions o;
    o.prefill = c.shell;
    o.answers_status_strings = c.answers;
    ASSERT_TRUE(StartsAtTheMenu(s, o));
    // A key wait that ends in the underline: a name not found, then any key.
    VtType(s, "B");
    ASSERT_TRUE(VtWaitForText(s, "What monster do you want to edit?"));
    VtType(s, "nobody\r");
    ASSERT_TRUE(VtWaitForText(s, "<PRESS ANY KEY>"));
    VtType(s, " ");
    ASSERT_TRUE(VtWaitForText(s, "Command:"));
    ASSERT_TRUE(VtSettle(s));
    EXPECT_EQ(s.cursor_shape, c.answers ? VTERM_PROP_CURSORSHAPE_UNDERLINE : c.shape);
    if (c.end_signal != 0)
      VtSignal(s, c.end_signal);
    else
      VtType(s, "Q");
    ASSERT_TRUE(VtWaitExit(s));
    EXPECT_EQ(s.cursor_shape, c.shape);
    EXPECT_EQ(s.cursor_blink, c.blink);
    const std::string out = VtProgramOutput(s);
    if (c.answers) {
      EXPECT_NE(out.rfind(std::string(c.shell)), std::string::npos) << testing::PrintToString(out);
    } else {
      EXPECT_FALSE(std::regex_search(out, any_shape)) << testing::PrintToString(out);
    }
    VtEnd(s);
  }
}

// The cursor's visibility and the cursor keys' mode as the shell left them,
// where the terminal says how they stood; where it will not say, a visible
// cursor and the keypad's reset, as the terminal starts.
TEST(TerminalQuestions, TheCursorsVisibilityAndCursorKeysGoBackAsTheyWere) {
  struct Case {
    const char* name;
    const char* shell;
    bool answers;       // the terminal answers DECRQM
    bool hidden_after;  // the cursor is hidden after the end
    const char* tail;   // the program's last bytes
  };
  const Case cases[] = {
      {"as a terminal starts", "", true, false, "\x1b[?25h\x1b[?1l\x1b>"},
      {"cursor hidden", "\x1b[?25l", true, true, "\x1b[?25l\x1b[?1l\x1b>"},
      {"cursor keys in application mode", "\x1b[?1h", true, false, "\x1b[?25h\x1b[?1l\x1b>\x1b[?1h"},
      {"cursor hidden, no answer", "\x1b[?25l", false, false, "\x1b[?25h\x1b[?1l\x1b>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VtSession s;
    VtOptions o;
    o.prefill = c.shell;
    o.answer_mode_queries = c.answers;
    ASSERT_TRUE(StartsAtTheMenu(s, o));
    ASSERT_TRUE(VtSettle(s));
    EXPECT_TRUE(s.cursor_visible) << "the menu's cursor shows";
    VtType(s, "Q");
    ASSERT_TRUE(VtWaitExit(s));
    EXPECT_EQ(s.cursor_visible, !c.hidden_after);
    const std::string out = VtProgramOutput(s);
    const std::string tail = c.tail;
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << testing::PrintToString(out);
    VtEnd(s);
  }
}

}  // namespace
