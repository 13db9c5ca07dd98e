/*
 * Runs the key wait on the in-memory console with its keys queued beforehand, then reads back the
 * cells, the colours in force and the cursor. The fixture fills the row first, so an erased cell
 * can be told from one never written. A last test covers hiding and showing the cursor without a
 * key.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "input/keychoice.h"
#include "input/keywait.h"

namespace {

constexpr int kRow = 7;

class PressAnyKeyTest : public ::testing::Test {
 protected:
  // A row already written to past the prompt's length, in other colours.
  void SetUp() override {
    ResetConsole(1, kRow);
    SetForeground(7);
    SetBackground(4);
    PutText(Str("XXXXXXXXXXXXXXXXXX"));  // 18 characters
    // Back to column 1, so that the prompt is written over the X's.
    MoveCursor(1, kRow);
  }
};

TEST_F(PressAnyKeyTest, ErasesThePromptAndLeavesGreenAndAnUnderline) {
  QueueKeyCodes("q");
  PressAnyKey();
  EXPECT_EQ(QueuedKeyCount(), 0);
  for (int c = 1; c <= 15; ++c) {
    const Cell& cell = ScreenCell(c, kRow);
    EXPECT_EQ(cell.ch, ' ') << "column " << c;
    EXPECT_EQ(cell.fg, 2) << "column " << c;
    EXPECT_EQ(cell.bg, 4) << "column " << c;
  }
  // The X's past column 15 must survive: blanking the whole row would fail here.
  for (int c = 16; c <= 18; ++c) EXPECT_EQ(ScreenCell(c, kRow).ch, 'X') << "column " << c;
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), kRow);
  EXPECT_EQ(CurrentColour().fg, 2);
  EXPECT_EQ(CurrentColour().bg, 4);
  EXPECT_TRUE(CursorShapeSet());
  EXPECT_FALSE(CursorHidden());
  EXPECT_TRUE(CursorUnderline());
}

TEST_F(PressAnyKeyTest, KeyWithoutCharacterLeavesItsScanCodeWaiting) {
  // F7 (0, 65), then the menu's choice: the waiting 65 counts as A at once.
  QueueKeyCodes(std::string("\0A", 2));
  PressAnyKey();
  ASSERT_EQ(QueuedKeyCount(), 1);
  EXPECT_EQ(ChooseKey(Str("ABQ")), 'A');
  EXPECT_EQ(QueuedKeyCount(), 0);
}

TEST(TextCursor, HideThenShowAsUnderline) {
  ResetConsole();
  HideTextCursor();
  EXPECT_TRUE(CursorHidden());
  ShowTextCursor();
  EXPECT_FALSE(CursorHidden());
  EXPECT_TRUE(CursorUnderline());
}

}  // namespace
