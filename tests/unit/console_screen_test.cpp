#include <gtest/gtest.h>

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
  for (int i = 0; i < 80; ++i) PutChar('x');
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(ScreenCell(80, 1).ch, 'x');
  EXPECT_EQ(ScreenCell(80, 1).fg, 2);
}

TEST_F(ConsoleScreen, ACharacterAtTheLastCellScrollsWithABlankRowInTheCurrentColour) {
  MoveCursor(1, 2);
  PutChar('T');
  SetBackground(1);
  MoveCursor(80, 25);
  PutChar('Z');
  EXPECT_EQ(ScreenCell(1, 1).ch, 'T');
  EXPECT_EQ(ScreenCell(80, 24).ch, 'Z');
  EXPECT_EQ(ScreenCell(1, 25).ch, ' ');
  EXPECT_EQ(ScreenCell(1, 25).bg, 1);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(TakeScrollCount(), 1);
  EXPECT_EQ(TakeScrollCount(), 0);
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
  EXPECT_EQ(TakeBellCount(), 1);
  EXPECT_EQ(ScreenCell(7, 3).ch, ' ');
  PutChar(27);  // ESC is a glyph like any other
  EXPECT_EQ(ScreenCell(1, 4).ch, 27);
  EXPECT_EQ(CursorColumn(), 2);
}

TEST_F(ConsoleScreen, ColoursFollowTheirNumberRules) {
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

TEST_F(ConsoleScreen, BreakWritesCaretCAndExitsWith255) {
  EXPECT_EXIT(
      {
        QueueKeyCodes("abc");
        RequestBreak();
        PutChar('x');
      },
      ::testing::ExitedWithCode(255), "");
}

}  // namespace
