// The menu, a page of the list and the edit screen, drawn on the in-memory
// console from a fixture file, with the keys queued beforehand.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "editor/mainprogram.h"
#include "editor/monsteredit.h"
#include "editor/monsterlist.h"
#include "monsters/monsterfile.h"
#include "tests/support/monstergen.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/screentext.h"

namespace {

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Foreground of the first cell of `text` in `row`, or -1 when it is not there.
int ColourOf(int row, const std::string& text) {
  std::string line = RowText(row);
  std::size_t at = line.find(text);
  return at == std::string::npos ? -1 : ScreenCell(static_cast<int>(at) + 1, row).fg;
}

class Screens : public ScratchDirTest {
 protected:
  void WriteFile(const std::string& bytes) { ASSERT_TRUE(WriteBytes("VENEMY.DAT", bytes)); }
};

TEST_F(Screens, MenuHasItsRowsColoursAndPrompt) {
  ShowMainMenu();
  // The title: 27 blanks on black, then 23 columns on blue.
  EXPECT_EQ(RowText(1, 28, 50), "  VARN MONSTER EDITOR  ");
  EXPECT_EQ(ScreenCell(27, 1).bg, 0);
  EXPECT_EQ(ScreenCell(28, 1).bg, 1);
  EXPECT_EQ(ScreenCell(50, 1).bg, 1);
  EXPECT_EQ(ScreenCell(51, 1).bg, 0);
  EXPECT_EQ(ScreenCell(30, 1).fg, 15);
  for (int row = 2; row <= 5; ++row) {
    std::string line = Trimmed(RowText(row));
    ASSERT_FALSE(line.empty()) << row;
    // Centred in 79 columns: the margins differ by at most one column.
    std::size_t left = line.find_first_not_of(' ');
    std::size_t right = 79 - line.size();
    EXPECT_LE(left > right ? left - right : right - left, 1u) << line;
  }
  EXPECT_EQ(ColourOf(2, "A"), 2);
  EXPECT_EQ(ColourOf(4, VMONEDIT_HOMEPAGE), 10);
  EXPECT_EQ(ColourOf(5, VMONEDIT_CONTACT), 10);
  EXPECT_EQ(Trimmed(RowText(6)), "");
  EXPECT_EQ(Trimmed(RowText(7)), "   A>  List monsters");
  EXPECT_EQ(Trimmed(RowText(8)), "   B>  Edit a monster of current level");
  EXPECT_EQ(Trimmed(RowText(9)), "   Q>  Quit");
  EXPECT_EQ(ScreenCell(4, 7).fg, 10);
  EXPECT_EQ(ScreenCell(5, 7).fg, 2);
  EXPECT_EQ(Trimmed(RowText(11)), "  Command:");
  EXPECT_EQ(ScreenCell(3, 11).fg, 10);
  EXPECT_EQ(CursorColumn(), 12);
  EXPECT_EQ(CursorRow(), 11);
}

SampleMonster Plain(const char* name) {
  SampleMonster m = SampleMonsterAt(1);
  m.name = name;
  m.weapon = "rusty ladle";
  m.death = "It falls.";
  m.strength = 12;
  m.hit_points = 30;
  m.gold = 5;
  m.experience = 7;
  return m;
}

// A short file ends inside the first page, so the list returns with the
// page still on screen: the layout can be read after it.
TEST_F(Screens, ListPageLayoutAndColours) {
  SampleMonster second = Plain("`4Red Toad");
  second.experience = -2147483647 - 1;
  second.strength = -5;
  WriteFile(EncodeMonster(Plain("Bog Goblin")) + EncodeMonster(second));
  QueueKeyCodes("z");  // any key at the end message
  ListMonsters();
  EXPECT_EQ(Trimmed(RowText(1)), "Bog Goblin  rusty ladle");
  EXPECT_EQ(ScreenCell(1, 1).fg, 10);
  EXPECT_EQ(ScreenCell(13, 1).fg, 15);
  EXPECT_EQ(Trimmed(RowText(2)), "Strength: 12  HP: 30  Gold: 5  Exp:7");
  EXPECT_EQ(ScreenCell(1, 2).fg, 6);
  EXPECT_EQ(Trimmed(RowText(3)), "It falls.");
  EXPECT_EQ(ScreenCell(1, 3).fg, 14);
  EXPECT_EQ(Trimmed(RowText(4)), "");
  // A colour code in a name takes effect in the list.
  EXPECT_EQ(Trimmed(RowText(5)), "Red Toad  rusty ladle");
  EXPECT_EQ(ScreenCell(1, 5).fg, 4);
  EXPECT_EQ(Trimmed(RowText(6)), "Strength: -5  HP: 30  Gold: 5  Exp:-2147483648");
  EXPECT_EQ(Trimmed(RowText(9)), "");
  EXPECT_EQ(Trimmed(RowText(10)), "END OF MONSTER FILE");
  EXPECT_EQ(ScreenCell(1, 10).fg, 15);
  // The key wait's prompt is erased, the cursor back where it began.
  EXPECT_EQ(Trimmed(RowText(12)), "");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 12);
  EXPECT_EQ(CurrentColour().fg, 2);
  EXPECT_EQ(QueuedKeyCount(), 0);
}

TEST_F(Screens, NumberToTextCoversTheWholeRange) {
  struct Case {
    std::int32_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {7, "7"},
               {-1, "-1"},
               {32000, "32000"},
               {2147483647, "2147483647"},
               {-2147483647 - 1, "-2147483648"}};
  for (const Case& c : cases) EXPECT_EQ(ToStd(NumberToText(c.value)), c.text);
}

// The edit screen stays on screen after Q, so it can be read afterwards.
TEST_F(Screens, EditScreenShowsTheSevenFields) {
  std::string file = MakeMonsterFile(132);
  SampleMonster m = Plain("Ash Hound");
  m.death = "`4Gone";
  file.replace(2 * kSampleRecordSize, kSampleRecordSize, EncodeMonster(m));
  WriteFile(file);
  LoadMonsters();
  QueueKeyCodes("ash hound\rq");
  EditMonster();
  EXPECT_EQ(RowText(1, 29, 49), "  EDITING A MONSTER  ");
  EXPECT_EQ(ScreenCell(29, 1).bg, 1);
  const char* rows[] = {"  A> Name      : Ash Hound", "  B> Weapon    : rusty ladle", "  C> Strength  : 12",
                        "  D> Gold      : 5",         "  E> Hit Points: 30",          "  F> Experience: 7",
                        "  G> Death     : Gone"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Trimmed(RowText(3 + i)), rows[i]);
  EXPECT_EQ(ScreenCell(3, 3).fg, 10);
  EXPECT_EQ(ScreenCell(4, 3).fg, 2);
  EXPECT_EQ(ScreenCell(18, 3).fg, 2);
  EXPECT_EQ(ScreenCell(18, 9).fg, 4);  // the death text's own colour code
  EXPECT_EQ(Trimmed(RowText(11)), "  Command (Q to quit):");
  EXPECT_EQ(CursorColumn(), 24);
  EXPECT_EQ(CursorRow(), 11);
  // Q wrote nothing: the file is as it was.
  EXPECT_EQ(ReadBytes("VENEMY.DAT"), file);
}

TEST_F(Screens, EditedGoldIsClampedSavedAndShown) {
  std::string file = MakeMonsterFile(132);
  WriteFile(file);
  LoadMonsters();
  std::string name = SampleMonsterAt(4).name;
  // D, then 99999 typed over the old value, Enter, then Q.
  QueueKeyCodes(name + "\rD99999\rQ");
  EditMonster();
  std::string after = ReadBytes("VENEMY.DAT");
  ASSERT_EQ(after.size(), 31548u);
  SampleMonster want = SampleMonsterAt(4);
  want.gold = 32000;
  std::string expected = file;
  expected.replace(3 * kSampleRecordSize, kSampleRecordSize, EncodeMonster(want));
  EXPECT_EQ(after, expected);
  EXPECT_EQ(Trimmed(RowText(6)), "  D> Gold      : 32000");
}

TEST_F(Screens, UnknownNameShowsTheMessageAndWaits) {
  WriteFile(MakeMonsterFile(132));
  LoadMonsters();
  ShowMainMenu();
  QueueKeyCodes("Nobody Here\r ");
  EditMonster();
  EXPECT_EQ(Trimmed(RowText(13)), "  Nobody Here");
  EXPECT_EQ(Trimmed(RowText(15)), "  Enemy not found!");
  EXPECT_EQ(ScreenCell(3, 15).fg, 4);
  EXPECT_EQ(QueuedKeyCount(), 0);
}

// #N opens slot N when no monster has that name: the second of two names
// is reached so, and a monster named "#3" is still found by its name.
TEST_F(Screens, HashAndASlotNumberOpensTheSlotWhenNoNameMatches) {
  std::string file = MakeMonsterFile(132);
  SampleMonster twin = SampleMonsterAt(5);
  twin.name = SampleMonsterAt(2).name;
  SampleMonster named = SampleMonsterAt(10);
  named.name = "#3";
  file.replace(4 * kSampleRecordSize, kSampleRecordSize, EncodeMonster(twin));
  file.replace(9 * kSampleRecordSize, kSampleRecordSize, EncodeMonster(named));
  WriteFile(file);
  ASSERT_NE(SampleMonsterAt(5).strength, SampleMonsterAt(2).strength) << "the twins must be told apart";
  ASSERT_NE(SampleMonsterAt(10).gold, SampleMonsterAt(3).gold);
  const struct {
    const char* typed;
    SampleMonster shown;
  } cases[] = {{"#5", twin}, {"#3", named}, {"#2", SampleMonsterAt(2)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ClearMonsterTable();
    LoadMonsters();
    QueueKeyCodes(std::string(c.typed) + "\rQ");
    EditMonster();
    EXPECT_EQ(Trimmed(RowText(5)), "  C> Strength  : " + std::to_string(c.shown.strength));
    EXPECT_EQ(Trimmed(RowText(6)), "  D> Gold      : " + std::to_string(c.shown.gold));
    EXPECT_EQ(QueuedKeyCount(), 0);
  }
  EXPECT_EQ(ReadBytes("VENEMY.DAT"), file);
}

}  // namespace
