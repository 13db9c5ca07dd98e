/*
 * Drives the console's in-memory screen through its public calls and checks the cells, cursor,
 * colours and frames that result. The console is state shared by the whole process, so the fixture
 * resets it before each test. Positions passed to calls count from 1, while a frame's cells and
 * the bits of its row mask count from 0. Taking a frame also clears its scroll count and changed
 * rows, so the number and order of TakeFrame calls matter. Tests that end the process run in a
 * child.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "console/console.h"

namespace {

class ConsoleScreen : public ::testing::Test {
 protected:
  void SetUp() override { ResetConsole(); }
};

TEST_F(ConsoleScreen, MoveCursorIgnoresPositionsOffTheScreen) {
  MoveCursor(10, 5);
  MoveCursor(0, 5);
  MoveCursor(81, 5);
  MoveCursor(5, 26);
  MoveCursor(5, 0);
  EXPECT_EQ(CursorColumn(), 10);
  EXPECT_EQ(CursorRow(), 5);
  MoveCursor(80, 25);
  EXPECT_EQ(CursorColumn(), 80);
  EXPECT_EQ(CursorRow(), 25);
}

TEST_F(ConsoleScreen, EightyCharactersWrapToTheNextRow) {
  SetForeground(2);
  // The 80th character itself moves the cursor on; the wrap is not held back until an 81st, as
  // many terminals do.
  for (int i = 0; i < 80; ++i) PutChar('x');
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(ScreenCell(80, 1).ch, 'x');
  EXPECT_EQ(ScreenCell(80, 1).fg, 2);
}

TEST_F(ConsoleScreen, ACharacterAtTheLastCellScrollsWithABlankRowInTheCurrentColour) {
  MoveCursor(1, 2);
  PutChar('T');
  // Set before the scroll because the row that comes in at the bottom takes the colour current at
  // that moment.
  SetBackground(1);
  MoveCursor(80, 25);
  PutChar('Z');
  EXPECT_EQ(ScreenCell(1, 1).ch, 'T');
  EXPECT_EQ(ScreenCell(80, 24).ch, 'Z');
  EXPECT_EQ(ScreenCell(1, 25).ch, ' ');
  EXPECT_EQ(ScreenCell(1, 25).bg, 1);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(TakeFrame().scrolls, 1);
  EXPECT_EQ(TakeFrame().scrolls, 0);
}

TEST_F(ConsoleScreen, ControlCodesMoveTheCursorAndShowNothing) {
  MoveCursor(5, 3);
  PutChar(8);
  EXPECT_EQ(CursorColumn(), 4);
  MoveCursor(1, 3);
  PutChar(8);
  EXPECT_EQ(CursorColumn(), 1);
  MoveCursor(7, 3);
  PutChar(10);
  EXPECT_EQ(CursorColumn(), 7);
  EXPECT_EQ(CursorRow(), 4);
  PutChar(13);
  EXPECT_EQ(CursorColumn(), 1);
  PutChar(7);
  EXPECT_EQ(TakeFrame().bells, 1);
  EXPECT_EQ(ScreenCell(7, 3).ch, ' ');
  PutChar(27);  // ESC is a glyph like any other
  EXPECT_EQ(ScreenCell(1, 4).ch, 27);
  EXPECT_EQ(CursorColumn(), 2);
}

TEST_F(ConsoleScreen, ColoursFollowTheirNumberRules) {
  // The colour is the foreground's low four bits and the background's low three: 20 is 16 + 4 and
  // gives 4, 9 gives 1. Blink comes on for 20 and also for 142, which has the 128 bit but not the
  // 16 bit.
  struct Case {
    int fg_arg, bg_arg, fg, bg;
    bool blink;
  } cases[] = {{2, 0, 2, 0, false}, {20, 8, 4, 0, true}, {128 + 14, 9, 14, 1, true}, {15, 7, 15, 7, false}};
  for (const Case& c : cases) {
    SetForeground(static_cast<std::uint8_t>(c.fg_arg));
    SetBackground(static_cast<std::uint8_t>(c.bg_arg));
    EXPECT_EQ(CurrentColour().fg, c.fg) << c.fg_arg;
    EXPECT_EQ(CurrentColour().bg, c.bg) << c.bg_arg;
    EXPECT_EQ(CurrentColour().blink, c.blink) << c.fg_arg;
  }
}

TEST_F(ConsoleScreen, ErasingUsesTheCurrentColour) {
  EXPECT_EQ(ScreenCell(3, 3).bg, kTerminalDefault);
  SetForeground(7);
  SetBackground(4);
  MoveCursor(78, 2);
  EraseToLineEnd();
  EXPECT_EQ(ScreenCell(77, 2).bg, kTerminalDefault);
  EXPECT_EQ(ScreenCell(78, 2).bg, 4);
  EXPECT_EQ(ScreenCell(80, 2).bg, 4);
  EXPECT_EQ(CursorColumn(), 78);
  EraseScreen();
  EXPECT_EQ(ScreenCell(1, 25).bg, 4);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
}

TEST_F(ConsoleScreen, AKeyWithoutACharacterGivesZeroThenItsScanCode) {
  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  // 'Q' is 81, the scan code expected second.
  QueueKeyCodes(std::string_view("\0Q", 2));
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(GetKey(), 81);
}

TEST_F(ConsoleScreen, CursorShapeComesFromTheBiosCall) {
  BiosCall(0x10, Registers{0x0100, 0, 0x2000, 0});
  EXPECT_TRUE(CursorHidden());
  BiosCall(0x10, Registers{0x0100, 0, 0x0E0F, 0});
  EXPECT_FALSE(CursorHidden());
  EXPECT_TRUE(CursorUnderline());
  Registers r = BiosCall(0x10, Registers{0x1200, 0x0010, 0, 0});
  EXPECT_EQ(r.bx, 0x0010);  // no EGA services to report
}

// A frame's changed rows: every row whose cells differ from the frame
// before, once that one's rows are moved up by the frame's scrolls, and no
// other. Each case starts from a taken frame of rows 1 to 3 and 25 written.
TEST_F(ConsoleScreen, AFrameNamesExactlyTheRowsThatChanged) {
  struct Case {
    const char* what;
    void (*change)();
    // Bit row - 1 stands for a row: RowMask{3} << 4 is rows 5 and 6, where the wrap leaves 'a' and
    // 'b'.
    RowMask rows;
  } cases[] = {
      {"cursor moves and colours",
       [] {
         MoveCursor(9, 9);
         SetForeground(4);
         SetBackground(2);
       },
       0},
      {"the same text again",
       [] {
         MoveCursor(1, 2);
         PutText(Str("row 2"));
       },
       0},
      {"one character",
       [] {
         MoveCursor(3, 2);
         PutChar('W');
       },
       RowMask{1} << 1},
      {"a colour change alone",
       [] {
         // The cell already holds 'r', so its colour alone makes the row count as changed.
         MoveCursor(1, 3);
         SetForeground(5);
         PutChar('r');
       },
       RowMask{1} << 2},
      {"a bell and controls",
       [] {
         MoveCursor(5, 5);
         PutText(Str("\a\b\r\n"));
       },
       0},
      {"erasing blanks",
       [] {
         MoveCursor(1, 10);
         EraseToLineEnd();
       },
       0},
      {"erasing text",
       [] {
         MoveCursor(4, 1);
         EraseToLineEnd();
       },
       RowMask{1}},
      {"a wrap onto the next row",
       [] {
         MoveCursor(80, 5);
         PutText(Str("ab"));
       },
       RowMask{3} << 4},
      {"a scroll moves the notes up",
       [] {
         // After the scroll, row 1 holds the old row 2 untouched and is not named. Row 2 holds the
         // edited row 3, row 24 the old row 25 with its 'z', and row 25 is the new one, named
         // although blank.
         MoveCursor(1, 3);
         PutChar('R');
         MoveCursor(80, 25);
         PutChar('z');
       },
       (RowMask{1} << 1) | (RowMask{1} << 23) | (RowMask{1} << 24)},
      {"erasing the screen", [] { EraseScreen(); }, RowMask{0x7} | (RowMask{1} << 24)},
  };
  for (const Case& c : cases) {
    ResetConsole();
    EXPECT_EQ(TakeFrame().changed_rows, kAllRows) << "a reset counts every row";
    for (int row : {1, 2, 3, 25}) {
      MoveCursor(1, row);
      PutText(Str("row " + std::to_string(row)));
    }
    // Discards the changes made by the setup, so the next frame reports just those of the case.
    TakeFrame();
    c.change();
    EXPECT_EQ(TakeFrame().changed_rows, c.rows) << c.what;
    EXPECT_EQ(TakeFrame().changed_rows, 0u) << c.what;
  }
}

TEST_F(ConsoleScreen, AFrameHoldsTheScreenCursorAndShape) {
  MoveCursor(7, 4);
  SetForeground(3);
  PutChar('q');
  BiosCall(0x10, Registers{0x0100, 0, 0x2000, 0});
  const ConsoleFrame f = TakeFrame();
  EXPECT_EQ(f.cells[3][6].ch, 'q');
  EXPECT_EQ(f.cells[3][6].fg, 3);
  EXPECT_EQ(f.cursor_column, 8);
  EXPECT_EQ(f.cursor_row, 4);
  EXPECT_EQ(f.colour.fg, 3);
  EXPECT_TRUE(f.cursor_hidden);
  EXPECT_TRUE(f.cursor_shape_set);
  // Taking a frame does not itself move the version; the character printed next does.
  EXPECT_EQ(TakeFrame().version, f.version);
  PutChar('r');
  EXPECT_NE(TakeFrame().version, f.version);
}

// With the memory host no key can come but those queued: running out ends
// the run as a break does, with the reason on standard error.
TEST_F(ConsoleScreen, AGetKeyWithNoKeyToComeEndsWith255) {
  // The exit codes tell the failures apart: 3 when the queued key does not come back, 4 when the
  // second GetKey returns instead of ending the process.
  EXPECT_EXIT(
      {
        QueueKeyCodes("a");
        if (GetKey() != 'a') std::_Exit(3);
        GetKey();
        std::_Exit(4);
      },
      ::testing::ExitedWithCode(255), "no key to read");
}

TEST_F(ConsoleScreen, BreakWritesCaretCAndExitsWith255) {
  // The queued keys must not put off the break: the process has to end with 255 although nothing
  // reads them, and a body that ran to its end would fail the check.
  EXPECT_EXIT(
      {
        QueueKeyCodes("abc");
        RequestBreak();
        PutChar('x');
      },
      ::testing::ExitedWithCode(255), "");
}

}  // namespace
