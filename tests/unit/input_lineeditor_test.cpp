/*
 * Runs the one-line text editor against the in-memory console: a test queues key codes, calls the
 * editor, then reads back its result, the cursor and the cells. The editor is given no position,
 * so the fixture first puts the cursor where the field is to begin. Highlighting, capitals and the
 * set of typeable characters are global settings, which the fixture puts back around each test
 * that edits. Tables of key scripts cover the first key, later editing and the length limits.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "input/lineeditor.h"
#include "tests/support/keyscript.h"

namespace {

constexpr int kColumn = 10;  // the field's first column
constexpr int kRow = 5;

// Keys without a character: 0, then the scan code.
const std::string kLeft("\0K", 2);
// The length 2 has to be given: built from the bare literal, the string would end at the leading 0
// and be empty.
const std::string kRight("\0M", 2);
const std::string kInsert("\0R", 2);
const std::string kDelete("\0S", 2);
const std::string kHome("\0G", 2);
const std::string kEnd("\0O", 2);
const std::string kUp("\0H", 2);
const std::string kDown("\0P", 2);

std::string Repeat(const std::string& keys, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += keys;
  return s;
}

// Reads the cells, not the returned text, so the field's padding counts: "Jo" in 8 columns comes
// back with six blanks.
std::string FieldText(int width) {
  std::string s;
  for (int c = kColumn; c < kColumn + width; ++c) s += static_cast<char>(ScreenCell(c, kRow).ch);
  return s;
}

class LineEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsole(kColumn, kRow);
    EditHighlight = true;
    EditUpcase = false;
    AllowedChars = DefaultAllowedChars;
  }
  // The settings are globals, so a value changed by one test would otherwise still be in force for
  // tests without this fixture.
  void TearDown() override {
    EditHighlight = true;
    EditUpcase = false;
    AllowedChars = DefaultAllowedChars;
  }
  // Queues the whole script before the call, since EditLine takes its keys from that queue. The
  // check is an EXPECT because gtest's ASSERT macros can't be used in a function that returns a
  // value.
  std::string Edit(const std::string& initial, int width, const std::string& keys, bool& escaped) {
    QueueKeyCodes(keys);
    std::string got = ToStd(EditLine(Str(initial), width, escaped));
    EXPECT_EQ(QueuedKeyCount(), 0) << "every key of the script is read";
    return got;
  }
};

// ===== Key scripts =========================================================

using Script = KeyScript<std::string>;

class EditLineScript : public LineEditorTest, public ::testing::WithParamInterface<Script> {};

TEST_P(EditLineScript, GivesResultCursorAndField) {
  const Script& s = GetParam();
  // Starts as the opposite of the expected flag, so a call that never sets it fails the comparison
  // below.
  bool escaped = !s.escaped;
  EXPECT_EQ(Edit(s.initial, s.width, s.keys, escaped), s.result);
  EXPECT_EQ(escaped, s.escaped);
  EXPECT_EQ(CursorColumn(), s.cursor);
  EXPECT_EQ(CursorRow(), kRow);
  EXPECT_EQ(FieldText(s.width), s.field);
  for (int c = kColumn; c < kColumn + s.width; ++c) {
    const Cell& cell = ScreenCell(c, kRow);
    EXPECT_EQ(cell.fg, 15) << "column " << c;
    EXPECT_EQ(cell.bg, 1) << "column " << c;
    EXPECT_FALSE(cell.blink);
  }
  EXPECT_EQ(ScreenCell(kColumn + s.width, kRow), Cell{}) << "nothing beyond the field";
  EXPECT_EQ(ScreenCell(kColumn - 1, kRow), Cell{}) << "nothing before the field";
  // The field's background ends with the call: its cells keep background 1, but text written
  // afterwards gets 15 on 0.
  EXPECT_EQ(CurrentColour().fg, 15);
  EXPECT_EQ(CurrentColour().bg, 0);
  EXPECT_TRUE(AllowedChars == DefaultAllowedChars);
}

const std::string k255(255, 'a');

// Each row holds a name, the initial text, the width and the keys, then the expected result,
// escape flag, cursor column and field. The first key decides what becomes of the initial text. In
// "EscapeLater" Right keeps it and moves the cursor from 10 to 11, X and Y overwrite "el" and end
// at 13; Escape then returns "Hello" while the screen still shows "HXYlo".
INSTANTIATE_TEST_SUITE_P(
    FirstKey, EditLineScript,
    ::testing::Values(
        // Enter first: the text exactly as given, nothing redrawn.
        Script{"EnterKeepsTrailingBlanks", "Hello  ", 8, "\r", "Hello  ", false, 10, "Hello   "},
        Script{"EnterKeepsOverlongText", "Hello world", 5, "\r", "Hello world", false, 10, "Hello"},
        Script{"Escape", "Hello", 8, "\x1b", "Hello", true, 10, "Hello   "},
        Script{"PrintableReplaces", "Hello", 8, "Jo\r", "Jo", false, 12, "Jo      "},
        Script{"BlankReplaces", "Hello", 8, " x\r", " x", false, 12, " x      "},
        Script{"BackspaceClears", "Hello", 8, "\b\r", "Hello", false, 10, "        "},
        Script{"TabClears", "Hello", 8, "\tX\r", "X", false, 11, "X       "},
        Script{"TildeClears", "Hello", 8, "~x\r", "x", false, 11, "x       "},
        Script{"LeftClears", "Hello", 8, kLeft + "\r", "Hello", false, 10, "        "},
        Script{"HomeClears", "Hello", 8, kHome + "Ab\r", "Ab", false, 12, "Ab      "},
        Script{"EndClears", "Hello", 8, kEnd + "\r", "Hello", false, 10, "        "},
        Script{"DeleteClears", "Hello", 8, kDelete + "\r", "Hello", false, 10, "        "},
        // Right: the text kept, the cursor after its first character.
        Script{"RightKeeps", "Hello", 8, kRight + "\r", "Hello", false, 11, "Hello   "},
        Script{"RightThenOverwrite", "Hello", 8, kRight + "a\r", "Hallo", false, 12, "Hallo   "},
        Script{"RightTrims", "Hi  ", 8, kRight + "\r", "Hi", false, 11, "Hi      "},
        // Insert: the text kept, the cursor on its first character, insert mode.
        Script{"InsertKeeps", "Hello", 8, kInsert + "Ab\r", "AbHello", false, 12, "AbHello "},
        Script{"EscapeLater", "Hello", 8, kRight + "XY\x1b", "Hello", true, 13, "HXYlo   "}),
    [](const auto& info) { return std::string(info.param.name); });

// A text emptied by deleting differs from one of blanks only: after deleting everything, Enter
// gives the initial "ab" back, but three typed blanks are trimmed to an empty result. In
// "RightPastEnd" four Rights take the cursor through 11, 12, 13 and 14; the fifth does nothing, as
// 10 + 5 - 1 = 14 is the last column.
INSTANTIATE_TEST_SUITE_P(
    Editing, EditLineScript,
    ::testing::Values(
        // In the last column overwrite replaces the last character each time.
        Script{"FullFieldOverwrite", "abcde", 5, Repeat(kRight, 4) + "XYZ\r", "abcdZ", false, 14, "abcdZ"},
        // Insert in a full field pushes the last character out.
        Script{"FullFieldInsert", "abcde", 5, kInsert + kRight + "XY\r", "aXYbc", false, 13, "aXYbc"},
        Script{"InsertToggledBack", "abc", 8, kInsert + kInsert + "X\r", "Xbc", false, 11, "Xbc     "},
        // Past the end Right adds blanks up to the last column; Enter trims them.
        Script{"RightPastEnd", "ab", 5, Repeat(kRight, 5) + "\r", "ab", false, 14, "ab   "},
        Script{"RightPastEndThenType", "ab", 5, Repeat(kRight, 3) + "c\r", "ab c", false, 14, "ab c "},
        Script{"OtherKeysIgnored", "abc", 8, kRight + kHome + kEnd + kUp + kDown + "X\r", "aXc", false, 12,
               "aXc     "},
        Script{"LeftStopsAtStart", "abc", 8, kInsert + kLeft + "X\r", "Xabc", false, 11, "Xabc    "},
        // Backspace and Delete at both ends.
        Script{"BackspaceAtStart", "abc", 8, kInsert + "\b\r", "abc", false, 10, "abc     "},
        Script{"BackspaceAtEnd", "abc", 8, Repeat(kRight, 3) + "\b\r", "ab", false, 12, "ab      "},
        Script{"DeleteAtStart", "abc", 8, kInsert + kDelete + "\r", "bc", false, 10, "bc      "},
        Script{"DeleteAtEnd", "abc", 8, Repeat(kRight, 3) + kDelete + "\r", "abc", false, 13, "abc     "},
        Script{"BackspaceAllGivesInitial", "ab", 8, Repeat(kRight, 2) + "\b\b\r", "ab", false, 10, "        "},
        Script{"DeleteAllGivesInitial", "ab", 8, kInsert + kDelete + kDelete + kDelete + "\r", "ab", false, 10,
               "        "},
        Script{"BlanksOnlyGiveEmpty", "Name", 8, "   \r", "", false, 13, "        "},
        // A backtick is a plain character here, not a colour code.
        Script{"BacktickPlain", "a`1", 8, Repeat(kRight, 3) + "`\r", "a`1`", false, 14, "a`1`    "},
        Script{"TildeAndHighCodesRefused", "ab", 8, kRight + "~\x7f\x80\xff" + "c\r", "ac", false, 12,
               "ac      "}),
    [](const auto& info) { return std::string(info.param.name); });

// With an empty text, Right still moves the cursor to 11, so it stays one column ahead of the
// text. Typing "abc" then ends at 14 instead of 13. In "BeyondEndBackspaceMovesBack" the cursor is
// at 13 after "ab"; the first Backspace only steps back to 12, the second deletes the b and ends
// at 11.
INSTANTIATE_TEST_SUITE_P(
    Limits, EditLineScript,
    ::testing::Values(
        // Right on an empty text puts the cursor one place beyond its end.
        Script{"BeyondEndTyping", "", 8, kRight + "abc\r", "abc", false, 14, "abc     "},
        Script{"BeyondEndDeleteNothing", "", 8, kRight + "ab" + kDelete + "\r", "ab", false, 13, "ab      "},
        Script{"BeyondEndBackspaceMovesBack", "", 8, kRight + "ab\b\b\r", "a", false, 11, "a       "},
        Script{"BeyondEndRightToLastColumn", "", 4, kRight + "a" + Repeat(kRight, 3) + "\r", "a", false, 13,
               "a   "},
        Script{"BeyondEndBackspaceOnEmpty", "", 8, kRight + "\b\r", "", false, 11, "        "},
        // An over-long text loses one character per key until it fits.
        Script{"OverlongRightEnter", "abcdefgh", 5, kRight + "\r", "abcdefg", false, 11, "abcde"},
        Script{"OverlongTrimsAfterCut", "abc   xy", 5, kRight + kLeft + "\r", "abc", false, 10, "abc  "},
        Script{"OverlongStopsAtWidth", "abcdefgh", 5, kRight + Repeat(kLeft, 4) + "\r", "abcde", false, 10,
               "abcde"},
        // In a one-column field the first key leaves the cursor past the field;
        // the next key brings it back onto the field's one column.
        Script{"WidthOneField", "", 1, "abc\r", "c", false, 10, "c"},
        // A full 255-character text: the character pushed to place 256 is lost.
        Script{"FullCapacityInsert", k255, 60, kInsert + "X\r", "X" + std::string(252, 'a'), false, 11,
               "X" + std::string(59, 'a')}),
    [](const auto& info) { return std::string(info.param.name); });

// ===== Settings ============================================================

TEST_F(LineEditorTest, NarrowedSetIsBackAtDefaultAfterEveryReturn) {
  // Escape and Enter, each as the first key and after a typed digit.
  const char* scripts[] = {"\x1b", "\r", "1\r", "1\x1b"};
  for (const char* keys : scripts) {
    // Narrowed again in every round, because the previous call has put the default back.
    AllowedChars = CharRange('0', '9');
    bool escaped = false;
    Edit("12", 8, keys, escaped);
    EXPECT_TRUE(AllowedChars == DefaultAllowedChars) << "after " << keys;
  }
}

TEST_F(LineEditorTest, NarrowedSetLimitsTypingAndRight) {
  AllowedChars = CharRange('0', '9');
  bool escaped = true;
  // Without the blank in the set a later Right does not move at all (the
  // first-key Right still keeps the text); letters are refused.
  EXPECT_EQ(Edit("12", 8, Repeat(kRight, 3) + "a5\r", escaped), "15");
  EXPECT_FALSE(escaped);
  // The first Right goes to 11, the next two stay there, the a is refused, and 5 overwrites the 2
  // and ends at 12.
  EXPECT_EQ(CursorColumn(), 12);
}

TEST_F(LineEditorTest, DefaultSetIsThirtyTwoToOneTwentyFive) {
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(InSet(DefaultAllowedChars, static_cast<unsigned char>(c)), c >= 32 && c <= 125) << c;
}

TEST_F(LineEditorTest, UpcaseTurnsTypedLettersToCapitals) {
  EditUpcase = true;
  bool escaped = true;
  // After A and B the cursor is at column 12; Left puts it on the B, which the typed c replaces as
  // C.
  EXPECT_EQ(Edit("", 8, "ab" + kLeft + "c\r", escaped), "AC");
}

TEST_F(LineEditorTest, WithoutHighlightTheColoursInForceStay) {
  EditHighlight = false;
  SetForeground(3);
  SetBackground(4);
  bool escaped = true;
  EXPECT_EQ(Edit("ab", 4, kRight + "x\r", escaped), "ax");
  for (int c = kColumn; c < kColumn + 4; ++c) {
    EXPECT_EQ(ScreenCell(c, kRow).fg, 3);
    EXPECT_EQ(ScreenCell(c, kRow).bg, 4);
  }
  EXPECT_EQ(CurrentColour().fg, 3);
  EXPECT_EQ(CurrentColour().bg, 4);
}

// ===== Helpers =============================================================

TEST(FitToWidth, FillsOrCuts) {
  EXPECT_EQ(ToStd(FitToWidth(Str("ab"), 4)), "ab  ");
  EXPECT_EQ(ToStd(FitToWidth(Str("abcdef"), 4)), "abcd");
  EXPECT_EQ(ToStd(FitToWidth(Str(""), 0)), "");
  // One character and 254 blanks: the filling must reach the full 255.
  EXPECT_EQ(FitToWidth(Str("x"), 255).length, 255);
}

TEST(TrimTrailingBlanks, DropsOnlyTrailingBlanks) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {{"ab  ", "ab"}, {"  ab", "  ab"}, {"   ", ""}, {"", ""}, {"a b\t", "a b\t"}};
  for (const auto& c : cases) {
    ShortString s = Str(c.in);
    // Works in place, hence the local copy. In "a b\t" the tab comes last and is no blank, so
    // nothing is dropped.
    TrimTrailingBlanks(s);
    EXPECT_EQ(ToStd(s), c.want) << '"' << c.in << '"';
  }
}

}  // namespace
