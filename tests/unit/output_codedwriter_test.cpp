/*
 * Checks text that carries backtick colour codes: writing it to the console, stripping, centring
 * and padding it. The writer tests share one global console, so each starts from a reset, sends
 * text through WriteCoded, WriteCodedLine or ClearScreen, and then reads back cells, colour and
 * cursor. The StripCodes, CenterCoded and PadWithBlanks tests need no console and compare text
 * alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "output/codedwriter.h"
#include "tests/support/screentext.h"

namespace {

ShortString S(const std::string& text) { return Str(text); }

class CodedWriter : public ::testing::Test {
 protected:
  // gtest runs this once per test, not once per table row, so the loops below call ResetConsole
  // themselves; otherwise colours and cursor would carry over between rows.
  void SetUp() override { ResetConsole(); }
};

// ===== Colour codes ========================================================

TEST_F(CodedWriter, ColourCodesSetTheColourAndShowNothing) {
  // fg, blink and bg are the colour in force after the whole text. In the digits row that is
  // foreground 9, although the a was written under 1, and its two visible letters leave the cursor
  // in column 3.
  struct Case {
    const char* what;
    std::string text;
    int fg;
    bool blink;
    int bg;
    std::string shown;  // what lands on row 1 from column 1
  } cases[] = {
      {"digits", "`1a`9b", 9, false, 3, "ab"},
      {"@ is 12", "`@x", 12, false, 3, "x"},
      {"0 is 10", "`0", 10, false, 3, ""},
      {"! is 11", "`!", 11, false, 3, ""},
      {"# is 13", "`#", 13, false, 3, ""},
      {"$ is 14", "`$", 14, false, 3, ""},
      {"% is 15", "`%", 15, false, 3, ""},
      {"b blinks red", "`b", 4, true, 3, ""},
      {"a later code ends the blink", "`b`2", 2, false, 3, ""},
      {"capital B is no code", "a`Bz", 7, false, 3, "az"},
      {"capital R is no code", "a`R1z", 7, false, 3, "a1z"},
      {"unknown code", "`xy", 7, false, 3, "y"},
      {"background digit", "`r1", 7, false, 1, ""},
      {"background 0", "`r0", 7, false, 0, ""},
      {"background 8 is black", "`r8", 7, false, 0, ""},
      {"background 9 changes nothing, takes three", "`r9x", 7, false, 3, "x"},
      {"background letter changes nothing", "`rqx", 7, false, 3, "x"},
      {"foreground leaves background", "`r5`4", 4, false, 5, ""},
      {"backtick is the code of a backtick", "``x", 7, false, 3, "x"},
      {"form feed as a code character", "a`\fb", 7, false, 3, "ab"},
      {"tab as a code character", "a`\tb", 7, false, 3, "ab"},
      {"ESC as a code character starts no sequence", "`\x1b[2J", 7, false, 3, "[2J"},
      {"trailing backtick", "ab`", 7, false, 3, "ab"},
      {"trailing background code", "ab`r", 7, false, 3, "ab"},
      {"empty text", "", 7, false, 3, ""},
  };
  for (const Case& c : cases) {
    ResetConsole();
    // Known colours go in first, so a row that still expects 7 or 3 shows that its text left that
    // part alone.
    SetForeground(7);
    SetBackground(3);
    WriteCoded(S(c.text));
    EXPECT_EQ(CurrentColour().fg, c.fg) << c.what;
    EXPECT_EQ(CurrentColour().blink, c.blink) << c.what;
    EXPECT_EQ(CurrentColour().bg, c.bg) << c.what;
    // One column past the shown text is read too, so a stray extra character fails the row.
    EXPECT_EQ(RowText(1, 1, static_cast<int>(c.shown.size()) + 1), c.shown + " ") << c.what;
    EXPECT_EQ(CursorColumn(), 1 + static_cast<int>(c.shown.size())) << c.what;
    EXPECT_EQ(CursorRow(), 1) << c.what;
  }
}

TEST_F(CodedWriter, CharactersTakeTheColourInForceWhereTheyStand) {
  WriteCoded(S("a`4b`r2c"));
  WriteCoded(S("d"));  // colours carry over to the next call
  EXPECT_EQ(ScreenCell(1, 1).fg, kTerminalDefault);
  EXPECT_EQ(ScreenCell(2, 1).fg, 4);
  EXPECT_EQ(ScreenCell(2, 1).bg, kTerminalDefault);
  EXPECT_EQ(ScreenCell(3, 1).bg, 2);
  EXPECT_EQ(ScreenCell(4, 1).fg, 4);
  EXPECT_EQ(ScreenCell(4, 1).bg, 2);
}

TEST_F(CodedWriter, ClearCodeAndFormFeedEraseInTheCurrentColour) {
  struct Case {
    std::string text;
    int column, row;  // where "xy" lands
  } cases[] = {{"ab`cxy", 1, 3}, {"ab`Cxy", 1, 3}, {"ab\fxy", 1, 1}};
  for (const Case& c : cases) {
    ResetConsole();
    // Row 5 lies outside everything the case writes, so only an erase can blank it. Cell (80, 25)
    // likewise gets background 2 only from the erase.
    MoveCursor(1, 5);
    WriteCoded(S("old text"));
    SetBackground(2);
    MoveCursor(1, 1);
    WriteCoded(S(c.text));
    EXPECT_EQ(RowText(c.row, c.column, c.column + 2), "xy ") << c.text;
    EXPECT_EQ(RowText(5, 1, 8), "        ") << c.text;
    EXPECT_EQ(ScreenCell(80, 25).bg, 2) << c.text;
    EXPECT_EQ(CursorColumn(), c.column + 2) << c.text;
    EXPECT_EQ(CursorRow(), c.row) << c.text;
  }
}

// ===== Tabs ================================================================

TEST_F(CodedWriter, TabGoesToTheNextMultipleOfEightWritingAtLeastOneBlank) {
  // Columns count from 1, and the tab fills up to the column before its target: from 1, seven
  // blanks reach column 8; from 8, already a multiple, eight reach 16. From 80 one blank ends the
  // row and seven more fill columns 1 to 7 of row 2.
  struct Case {
    int from_column, from_row, to_column, to_row;
  } cases[] = {{1, 1, 8, 1},   {7, 1, 8, 1},   {8, 1, 16, 1}, {16, 1, 24, 1},
               {72, 1, 80, 1}, {79, 1, 80, 1}, {80, 1, 8, 2}};  // the blank in column 80 wraps first
  for (const Case& c : cases) {
    ResetConsole();
    // Two full rows of x tell written blanks from untouched cells, also on the row a wrap reaches.
    for (int i = 0; i < 2 * kScreenColumns; ++i) PutChar('x');
    SetBackground(4);
    MoveCursor(c.from_column, c.from_row);
    WriteCoded(S("\t"));
    EXPECT_EQ(CursorColumn(), c.to_column) << c.from_column;
    EXPECT_EQ(CursorRow(), c.to_row) << c.from_column;
    // Every cell the tab passed is a blank in the current colour.
    EXPECT_EQ(ScreenCell(c.from_column, c.from_row).ch, ' ') << c.from_column;
    EXPECT_EQ(ScreenCell(c.from_column, c.from_row).bg, 4) << c.from_column;
    if (c.to_row == c.from_row) {
      EXPECT_EQ(RowText(c.from_row, c.from_column, c.to_column - 1),
                std::string(c.to_column - c.from_column, ' '))
          << c.from_column;
      EXPECT_EQ(ScreenCell(c.to_column, c.to_row).ch, 'x') << c.from_column;
    } else {
      EXPECT_EQ(RowText(c.to_row, 1, c.to_column - 1), std::string(c.to_column - 1, ' '));
    }
  }
}

// The blank in cell (80, 25) scrolls the screen by one row; seven more fill columns 1 to 7 of the
// new last row, so z lands in column 8 and the cursor in 9.
TEST_F(CodedWriter, TabAtTheLastCellScrollsAndGoesOnInTheNewRow) {
  MoveCursor(80, 25);
  WriteCoded(S("\tz"));
  EXPECT_EQ(TakeFrame().scrolls, 1);
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 9);
  EXPECT_EQ(ScreenCell(8, 25).ch, 'z');
}

// ===== Lines and the screen clear ===========================================

TEST_F(CodedWriter, EmptyTextWritesNothingAndItsLineOnlyALineEnd) {
  MoveCursor(5, 3);
  // An unchanged version shows that nothing was written; comparing cells could not, since a
  // written blank looks like an untouched one.
  const std::uint64_t before = ScreenVersion();
  WriteCoded(S(""));
  EXPECT_EQ(ScreenVersion(), before);
  WriteCodedLine(S(""));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 4);
  EXPECT_EQ(RowText(3) + RowText(4), std::string(2 * kScreenColumns, ' '));
}

TEST_F(CodedWriter, WriteCodedLineEndsTheLineAfterTheText) {
  MoveCursor(3, 2);
  WriteCodedLine(S("`2ab"));
  WriteCoded(S("c"));
  EXPECT_EQ(RowText(2, 3, 5), "ab ");
  EXPECT_EQ(ScreenCell(1, 3).ch, 'c');
  EXPECT_EQ(ScreenCell(1, 3).fg, 2);
}

// The background goes from 3 to 0 here, while the c code and the form feed erase in the current
// one.
TEST_F(CodedWriter, ClearScreenBlanksOnBlackKeepingTheForeground) {
  WriteCoded(S("`b`r3hello"));
  ClearScreen();
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CurrentColour().fg, 4);
  EXPECT_TRUE(CurrentColour().blink);
  EXPECT_EQ(CurrentColour().bg, 0);
  EXPECT_EQ(ScreenCell(1, 1).ch, ' ');
  EXPECT_EQ(ScreenCell(1, 1).bg, 0);
  EXPECT_EQ(ScreenCell(80, 25).bg, 0);
}

// ===== Measuring and padding ===============================================

const char kTitle[] = "`r1  `%VARN MONSTER EDITOR  `r0";

// Two characters go per code, so the digit after a background code stays and is counted: the title
// gives 1 + 2 + 19 + 2 + 1 = 25.
TEST(StripCodes, DropsEachBacktickWithTheCharacterAfterIt) {
  struct Case {
    std::string text, stripped;
  } cases[] = {
      {kTitle, "1  VARN MONSTER EDITOR  0"},    {"a`", "a"},        {"``x", "x"}, {"`", ""}, {"", ""},
      {"a\x1b[1m\t\f\r\n", "a\x1b[1m\t\f\r\n"}, {"`r9x`@y", "9xy"},
  };
  for (const Case& c : cases) {
    const ShortString once = StripCodes(S(c.text));
    EXPECT_EQ(ToStd(once), c.stripped) << c.text;
    EXPECT_EQ(ToStd(StripCodes(once)), c.stripped) << c.text;
  }
  EXPECT_EQ(StripCodes(S(kTitle)).length, 25);
}

// Each margin is (width - stripped length) / 2, rounded toward zero and never below 0, while the
// codes stay in the result. The title gives (79 - 25) / 2 = 27; ab in 7 gives 2, so 6 columns in
// all.
TEST(CenterCoded, PutsTheSameMarginOnBothSides) {
  const std::string long_text(200, 'w');
  struct Case {
    std::string text;
    int width;
    int margin;
  } cases[] = {
      {kTitle, 79, 27},
      {"abc", 79, 38},
      {"", 79, 39},
      {"ab", 7, 2},                   // odd difference: one column short
      {std::string(78, 'v'), 79, 0},  // width - 1
      {std::string(79, 'v'), 79, 0},  // width
      {std::string(80, 'v'), 79, 0},  // -1 / 2 is 0, not -1
      {long_text, 79, 0},
      {"abc", 0, 0},
      {"abc", -20, 0},
      {"`1`2`3abc", 9, 3},  // codes do not count
  };
  for (const Case& c : cases) {
    std::string want(c.margin, ' ');
    want += c.text;
    want.append(c.margin, ' ');
    EXPECT_EQ(ToStd(CenterCoded(S(c.text), c.width)), want) << c.text << " in " << c.width;
  }
}

TEST(CenterCoded, CutsTheResultAt255Characters) {
  std::string codes;
  for (int i = 0; i < 100; ++i) codes += "`1";  // 200 characters, none visible
  // 39 + 200 + 39 makes 278, so the cut leaves the left margin, all the codes and 16 of the
  // right-hand blanks.
  const ShortString result = CenterCoded(S(codes), 79);
  EXPECT_EQ(result.length, 255);
  EXPECT_EQ(ToStd(result), (std::string(39, ' ') + codes + std::string(39, ' ')).substr(0, 255));
}

TEST(PadWithBlanks, AppendsBlanksUpToTheCount) {
  struct Case {
    std::string text;
    // The length to reach, not the number of blanks to add: ab to 5 gains three. A count at or
    // below the present length changes nothing.
    int count;
    std::string result;
  } cases[] = {
      {"ab", 5, "ab   "},
      {"", 3, "   "},
      {"abcdef", 3, "abcdef"},
      {"ab", 2, "ab"},
      {"ab", 0, "ab"},
      {"ab", -5, "ab"},
      {"ab", 255, "ab" + std::string(253, ' ')},
      {"ab", 100000, "ab" + std::string(253, ' ')},  // more than a text holds: stops full
  };
  for (const Case& c : cases) {
    ShortString text = S(c.text);
    PadWithBlanks(text, c.count);
    EXPECT_EQ(ToStd(text), c.result) << c.text << " to " << c.count;
  }
}

}  // namespace
