// The monster edit screen on a real terminal, checked against the monster
// file byte for byte: one edit from key to disk, finding the monster, the
// roads that must not touch the file, the clamping of numbers, text fields
// cleared, emptied and too long, colour codes, F7 at the key wait, and a
// save that fails part way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "game_session.h"
#include "tests/support/e2e.h"
#include "tests/support/monstergen.h"
#include "tests/support/platform.h"
#include "tests/support/recordlayout.h"
#include "tests/support/vtdriver.h"

namespace {

// ===== Fixtures and the bytes they must become ==============================

constexpr int kRecord = kSampleRecordSize;
constexpr int kFileSize = kSampleRecordCount * kRecord;  // 31,548 bytes

std::vector<SampleMonster> SampleFile() {
  std::vector<SampleMonster> file;
  for (int k = 1; k <= 132; ++k) file.push_back(SampleMonsterAt(k));
  return file;
}

std::string Encode(const std::vector<SampleMonster>& file) {
  std::string bytes;
  for (const SampleMonster& m : file) bytes += EncodeMonster(m);
  return bytes;
}

// A text stored into slot `slot` of a file image: its length byte and its
// characters. The bytes after it keep what stood there, as in the program's
// table.
void PutText(std::string& bytes, int slot, int offset, const std::string& text) {
  size_t at = static_cast<size_t>(slot - 1) * kRecord + offset;
  bytes[at] = static_cast<char>(text.size());
  bytes.replace(at + 1, text.size(), text);
}

void PutNumber(std::string& bytes, int slot, int offset, std::int32_t value) {
  size_t at = static_cast<size_t>(slot - 1) * kRecord + offset;
  std::uint32_t u = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

// The text without its colour codes: what the screen shows of it.
std::string Visible(const std::string& coded) {
  std::string out;
  for (size_t i = 0; i < coded.size(); ++i) {
    if (coded[i] == '`')
      ++i;
    else
      out += coded[i];
  }
  return out;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct FileStamp {
  ino_t inode = 0;
  struct timespec mtime {};
  std::string bytes;
};

FileStamp StampOf(const std::string& path) {
  FileStamp f;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    f.inode = st.st_ino;
    f.mtime = st.st_mtim;
  }
  f.bytes = ReadBytes(path);
  return f;
}

bool SameStamp(const FileStamp& a, const FileStamp& b) {
  return a.inode == b.inode && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec &&
         a.bytes == b.bytes;
}

// ===== The screen ===========================================================

struct FieldLine {
  char key;  // the command letter
  int row;   // where the field's line stands
  const char* label;
  int offset;  // the field in the record
  int width;   // columns of its edit field
};

constexpr FieldLine kName = {'A', 3, "  A> Name      : ", kNameOffset, 60};
constexpr FieldLine kWeapon = {'B', 4, "  B> Weapon    : ", kWeaponOffset, 60};
constexpr FieldLine kStrength = {'C', 5, "  C> Strength  : ", kStrengthOffset, 5};
constexpr FieldLine kGold = {'D', 6, "  D> Gold      : ", kGoldOffset, 5};
constexpr FieldLine kHitPoints = {'E', 7, "  E> Hit Points: ", kHitPointsOffset, 5};
constexpr FieldLine kExperience = {'F', 8, "  F> Experience: ", kExperienceOffset, 5};
constexpr FieldLine kDeath = {'G', 9, "  G> Death     : ", kDeathOffset, 62};

// The foreground of a blank cannot be seen, and the terminal may be sent
// any: only the cells that show a character must have it.
void ExpectColours(const VtSession& s, int row, int first, int last, int fg, int bg) {
  for (int c = first; c <= last; ++c) {
    VtCell cell = VtCellAt(s, c, row);
    if (cell.text != " ") {
      EXPECT_EQ(cell.fg, fg) << "column " << c << " row " << row;
    }
    EXPECT_EQ(cell.bg, bg) << "column " << c << " row " << row;
  }
}

class Edit : public GameSession {
 protected:
  std::string MonsterPath() const { return s.game_dir + "/VENEMY.DAT"; }

  void WaitForCursor(int column, int row) {
    for (int i = 0; i < 500 && !(VtCursorColumn(s) == column && VtCursorRow(s) == row); ++i) VtPump(s, 10);
    ASSERT_TRUE(VtSettle(s));
    ASSERT_EQ(VtCursorColumn(s), column) << VtScreenText(s);
    ASSERT_EQ(VtCursorRow(s), row) << VtScreenText(s);
  }

  // B at the menu, and the question with its empty field under the menu.
  void AskForMonster() {
    VtType(s, "B");
    ASSERT_NO_FATAL_FAILURE(WaitForCursor(3, 13));
    ASSERT_EQ(VtRowTrimmed(s, 12), "  What monster do you want to edit?:");
    ExpectColours(s, 12, 3, 37, 2, 0);
    ExpectColours(s, 13, 3, 62, 15, 1);
    EXPECT_EQ(VtCellAt(s, 63, 13).bg, 0);
  }

  // The edit screen's prompt row: 11, one lower when the death text wraps.
  int PromptRow(const SampleMonster& m) const {
    // A line that fills column 80 wraps at once, as on the PC.
    return 17 + static_cast<int>(Visible(m.death).size()) >= 80 ? 12 : 11;
  }

  // Waits for the edit screen of m, drawn afresh, and checks all of it.
  void ExpectEditScreen(const SampleMonster& m) {
    int prompt = PromptRow(m);
    ASSERT_NO_FATAL_FAILURE(WaitForCursor(24, prompt));
    EXPECT_EQ(VtRowTrimmed(s, 1), std::string(30, ' ') + "EDITING A MONSTER");
    ExpectColours(s, 1, 29, 49, 15, 1);
    EXPECT_EQ(VtCellAt(s, 28, 1).bg, 0);
    EXPECT_EQ(VtCellAt(s, 50, 1).bg, 0);
    EXPECT_EQ(VtRowTrimmed(s, 2), "");
    const std::pair<FieldLine, std::string> lines[] = {
        {kName, m.name},
        {kWeapon, m.weapon},
        {kStrength, std::to_string(m.strength)},
        {kGold, std::to_string(m.gold)},
        {kHitPoints, std::to_string(m.hit_points)},
        {kExperience, std::to_string(m.experience)},
    };
    for (const auto& [f, value] : lines) {
      EXPECT_EQ(VtRowTrimmed(s, f.row), TrimRight(f.label + Visible(value))) << "row " << f.row;
      EXPECT_EQ(VtCellAt(s, 3, f.row).fg, 10) << "row " << f.row;
      ExpectColours(s, f.row, 4, 17, 2, 0);
      if (!value.empty() && value[0] != '`') {
        EXPECT_EQ(VtCellAt(s, 18, f.row).fg, 2) << "row " << f.row;
      }
    }
    std::string shown = VtRowText(s, 9) + (prompt == 12 ? VtRowText(s, 10) : "");
    EXPECT_EQ(TrimRight(shown), TrimRight(kDeath.label + Visible(m.death)));
    EXPECT_EQ(VtRowTrimmed(s, prompt - 1), "");
    EXPECT_EQ(VtRowTrimmed(s, prompt), "  Command (Q to quit):");
    ExpectColours(s, prompt, 3, 23, 10, 0);
    for (int r = prompt + 1; r <= 25; ++r) EXPECT_EQ(VtRowTrimmed(s, r), "") << "row " << r;
  }

  // From the menu to the edit screen of the monster that `typed` names.
  void OpenMonster(const std::string& typed, const SampleMonster& m) {
    ASSERT_NO_FATAL_FAILURE(AskForMonster());
    VtType(s, typed + "\r");
    ASSERT_NO_FATAL_FAILURE(ExpectEditScreen(m));
  }

  // One field command: its key, the field under the cursor, the keys typed
  // into it, and the screen drawn again for m as the file now holds it.
  void EditField(const FieldLine& f, const std::string& keys, const SampleMonster& after) {
    SCOPED_TRACE(std::string("field ") + f.key + " keys " + testing::PrintToString(keys));
    VtType(s, std::string(1, f.key));
    ASSERT_NO_FATAL_FAILURE(WaitForCursor(18, f.row));
    VtType(s, keys);
    ASSERT_NO_FATAL_FAILURE(ExpectEditScreen(after));
  }
};

// ===== One edit from key to disk ============================================

TEST_F(Edit, OneEditChangesOnlyThatFieldOfThatSlotOnDisk) {
  std::vector<SampleMonster> file = SampleFile();
  const std::string original = Encode(file);
  ASSERT_NO_FATAL_FAILURE(Start(original));
  ASSERT_NO_FATAL_FAILURE(OpenMonster("Rust Goblin", file[8]));

  VtType(s, "D");
  ASSERT_NO_FATAL_FAILURE(WaitForCursor(18, 6));
  EXPECT_EQ(VtRowTrimmed(s, 6), "  D> Gold      : 98");
  ExpectColours(s, 6, 18, 22, 15, 1);
  EXPECT_EQ(VtCellAt(s, 23, 6).bg, 0);
  VtType(s, "4321\r");
  file[8].gold = 4321;
  ASSERT_NO_FATAL_FAILURE(ExpectEditScreen(file[8]));

  std::string expected = original;
  PutNumber(expected, 9, kGoldOffset, 4321);
  EXPECT_EQ(Encode(file), expected);
  std::string disk = ReadBytes(MonsterPath());
  ASSERT_EQ(disk.size(), static_cast<size_t>(kFileSize));
  for (size_t i = 0; i < disk.size(); ++i) ASSERT_EQ(disk[i], expected[i]) << "byte " << i;

  // Another program changes the file while the screen shows it. Q goes back
  // to the menu, which reloads the file: the next save keeps that change.
  PutText(expected, 2, kWeaponOffset, "external club");
  ASSERT_TRUE(WriteBytes(MonsterPath(), expected));
  VtType(s, "Q");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  EXPECT_EQ(ReadBytes(MonsterPath()), expected);
  ASSERT_NO_FATAL_FAILURE(OpenMonster("rust goblin", file[8]));
  ASSERT_NO_FATAL_FAILURE(EditField(kHitPoints, "\r", file[8]));
  EXPECT_EQ(ReadBytes(MonsterPath()), expected);
  VtType(s, "q");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  ASSERT_TRUE(QuitsFromTheMenu(s));
  EXPECT_EQ(VtGameDirNames(s), std::vector<std::string>{"VENEMY.DAT"});
}

// ===== Finding the monster ==================================================

TEST_F(Edit, NameIsFoundInAnyLetterCaseAndEnterAloneFindsTheFirstEmptyName) {
  struct Case {
    const char* what;
    std::vector<int> empty_names;  // slots whose name the fixture empties
    const char* typed;
    int slot;  // 0: not found
  };
  const Case cases[] = {
      {"lower case", {}, "bog goblin", 1},
      {"upper case", {}, "HOLLOW GOBLIN", 8},
      {"mixed case; the trailing blank typed is dropped", {}, "mIRE gOBLIN THE uNWASHED ", 7},
      {"colour code typed as stored", {}, "`4gLOOM goblin", 3},
      {"typed as the list shows it, without its colour code", {}, "gloom goblin", 3},
      {"Enter alone, empty names in slots 7 and 9", {7, 9}, "", 7},
      {"Enter alone, no empty name", {}, "", 0},
      {"a name that is not there", {}, "Bog Goblin Elder", 0},
      {"a blank more inside", {}, "Bog  Goblin", 0},
      // #N opens slot N, for the monsters that no name reaches
      {"#N", {}, "#9", 9},
      {"#N at the last slot", {}, "#132", 132},
      {"#N with a leading zero", {}, "#07", 7},
      {"#0", {}, "#0", 0},
      {"#N past the table", {}, "#133", 0},
      {"# alone", {}, "#", 0},
      {"#N and more", {}, "#9x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SampleMonster> file = SampleFile();
    for (int k : c.empty_names) file[k - 1].name = "";
    ASSERT_NO_FATAL_FAILURE(Start(Encode(file)));
    FileStamp before = StampOf(MonsterPath());
    ASSERT_NO_FATAL_FAILURE(AskForMonster());
    VtType(s, std::string(c.typed) + "\r");
    if (c.slot != 0) {
      ASSERT_NO_FATAL_FAILURE(ExpectEditScreen(file[c.slot - 1]));
      VtType(s, "Q");
      ASSERT_NO_FATAL_FAILURE(WaitForMenu());
    } else {
      ASSERT_NO_FATAL_FAILURE(WaitForCursor(16, 17));
      EXPECT_EQ(VtRowTrimmed(s, 14), "");
      EXPECT_EQ(VtRowTrimmed(s, 15), "  Enemy not found!");
      ExpectColours(s, 15, 3, 18, 4, 0);
      EXPECT_EQ(VtRowTrimmed(s, 16), "");
      EXPECT_EQ(VtRowTrimmed(s, 17), "<PRESS ANY KEY>");
      ExpectColours(s, 17, 1, 15, 2, 0);
      EXPECT_FALSE(s.cursor_visible);
      VtType(s, "x");
      ASSERT_NO_FATAL_FAILURE(WaitForMenu());
      EXPECT_TRUE(s.cursor_visible);
    }
    EXPECT_TRUE(SameStamp(StampOf(MonsterPath()), before));
  }
}

// F7 is 0 and then its scan code 65. The key wait takes the 0; the 65 waits
// for the menu's next key read, where it is an A: the list.
TEST_F(Edit, F7AtTheKeyWaitAfterEnemyNotFoundSelectsTheList) {
  std::vector<SampleMonster> file = SampleFile();
  ASSERT_NO_FATAL_FAILURE(Start(Encode(file)));
  ASSERT_NO_FATAL_FAILURE(AskForMonster());
  VtType(s, "Nobody\r");
  ASSERT_NO_FATAL_FAILURE(WaitForCursor(16, 17));
  ASSERT_EQ(VtRowTrimmed(s, 15), "  Enemy not found!");
  VtType(s, "\x1b[18~");
  ASSERT_NO_FATAL_FAILURE(WaitForCursor(13, 22));
  EXPECT_EQ(VtRowTrimmed(s, 1), Visible(file[0].name) + "  " + file[0].weapon);
  EXPECT_EQ(VtRowTrimmed(s, 17), Visible(file[4].name) + "  " + file[4].weapon);
  EXPECT_EQ(VtRowTrimmed(s, 22), "More <y/n>:");
  VtType(s, "n");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
}

// ===== Roads that leave the file alone ======================================

TEST_F(Edit, EscapeAtTheQuestionQOnTheScreenAndAMissingNameTouchNoFile) {
  struct Case {
    const char* what;
    std::vector<std::string> steps;  // typed one after the other, each left to settle
  };
  const Case cases[] = {
      {"Escape as the first key", {"B", "\x1b"}},
      {"Escape after a name typed", {"B", "Rust Gob", "\x1b"}},
      {"Q on the edit screen", {"B", "Rust Goblin\r", "Q"}},
      {"q after a look at the screen", {"B", "bog goblin\r", "q"}},
      {"a name that is not there", {"B", "Nobody\r", " "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start(MakeMonsterFile()));
    FileStamp before = StampOf(MonsterPath());
    for (const std::string& step : c.steps) {
      VtType(s, step);
      VtSettle(s, 150);
    }
    ASSERT_NO_FATAL_FAILURE(WaitForMenu());
    EXPECT_TRUE(SameStamp(StampOf(MonsterPath()), before));
    ASSERT_TRUE(QuitsFromTheMenu(s));
    EXPECT_TRUE(SameStamp(StampOf(MonsterPath()), before));
    EXPECT_EQ(VtGameDirNames(s), std::vector<std::string>{"VENEMY.DAT"});
  }
}

// ===== Number fields ========================================================

TEST_F(Edit, NumberFieldsAreClampedToOneToThirtyTwoThousand) {
  struct Typed {
    const char* keys;
    std::int32_t stored;
  };
  const Typed typed[] = {{"99999\r", 32000}, {"0\r", 1},     {"-5\r", 1},        {"32000\r", 32000},
                         {"1\r", 1},         {"-9999\r", 1}, {"32001\r", 32000}, {" 777\r", 777}};
  std::vector<SampleMonster> file = SampleFile();
  std::string expected = Encode(file);
  ASSERT_NO_FATAL_FAILURE(Start(expected));
  SampleMonster& m = file[8];
  ASSERT_NO_FATAL_FAILURE(OpenMonster("Rust Goblin", m));
  for (const FieldLine* f : {&kStrength, &kGold, &kHitPoints, &kExperience}) {
    std::int32_t* value = f == &kStrength    ? &m.strength
                          : f == &kGold      ? &m.gold
                          : f == &kHitPoints ? &m.hit_points
                                             : &m.experience;
    for (const Typed& t : typed) {
      *value = t.stored;
      ASSERT_NO_FATAL_FAILURE(EditField(*f, t.keys, m));
      PutNumber(expected, 9, f->offset, t.stored);
      ASSERT_EQ(ReadBytes(MonsterPath()), expected) << f->key << " " << testing::PrintToString(t.keys);
    }
  }
}

// Escape gives the field its old value back, clamped all the same, and the
// file is written.
TEST_F(Edit, EscapeInANumberFieldStoresTheOldValueClamped) {
  std::vector<SampleMonster> file = SampleFile();
  SampleMonster& m = file[8];
  m.strength = 0;
  m.gold = 0;
  m.hit_points = -7;
  m.experience = 40000;
  std::string expected = Encode(file);
  ASSERT_NO_FATAL_FAILURE(Start(expected));
  ASSERT_NO_FATAL_FAILURE(OpenMonster("Rust Goblin", m));
  struct Case {
    const FieldLine* field;
    std::int32_t* value;
    const char* keys;
    std::int32_t stored;
  };
  // A lone Escape; and Escape after a text that is no number, which shows 0
  // but gives back the old value.
  const Case cases[] = {{&kStrength, &m.strength, "\x1b", 1},
                        {&kGold, &m.gold, "-\r\x1b", 1},
                        {&kHitPoints, &m.hit_points, "\x1b", 1},
                        {&kExperience, &m.experience, "\x1b", 32000}};
  for (const Case& c : cases) {
    FileStamp before = StampOf(MonsterPath());
    *c.value = c.stored;
    ASSERT_NO_FATAL_FAILURE(EditField(*c.field, c.keys, m));
    PutNumber(expected, 9, c.field->offset, c.stored);
    FileStamp after = StampOf(MonsterPath());
    EXPECT_EQ(after.bytes, expected) << c.field->key;
    EXPECT_FALSE(SameStamp(after, before)) << c.field->key << ": the file was not written";
  }
}

// ===== Text fields ==========================================================

TEST_F(Edit, ClearedTextFieldStaysAndBlanksAloneEmptyIt) {
  std::vector<SampleMonster> file = SampleFile();
  SampleMonster& m = file[8];  // "Rust Goblin", "serrated pitchfork", a death of 47 characters
  ASSERT_EQ(m.name.size(), 11u);
  ASSERT_EQ(m.weapon.size(), 18u);
  ASSERT_EQ(m.death.size(), 47u);
  std::string expected = Encode(file);
  ASSERT_NO_FATAL_FAILURE(Start(expected));
  ASSERT_NO_FATAL_FAILURE(OpenMonster("Rust Goblin", m));
  const std::string del = "\x1b[3~", bs = "\x7f", right = "\x1b[C", insert = "\x1b[2~";
  auto times = [](const std::string& key, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += key;
    return out;
  };
  struct Case {
    const char* what;
    const FieldLine* field;
    std::string* text;
    std::string keys;
    std::string stored;
  };
  const Case cases[] = {
      // Emptied by hand, then Enter: the editor gives back what it was given.
      {"Delete as the first key", &kName, &m.name, del + "\r", "Rust Goblin"},
      {"Backspace as the first key", &kName, &m.name, bs + "\r", "Rust Goblin"},
      {"Insert, then Delete over every character", &kWeapon, &m.weapon, insert + times(del, 18) + "\r",
       "serrated pitchfork"},
      {"Right, Delete to the end, Backspace", &kDeath, &m.death, right + times(del, 46) + bs + "\r", m.death},
      {"Right, Backspace over the rest", &kName, &m.name, right + times(right, 10) + times(bs, 11) + "\r",
       "Rust Goblin"},
      // Blanks alone: the empty text.
      {"three blanks in the name", &kName, &m.name, "   \r", ""},
      {"one blank in the weapon", &kWeapon, &m.weapon, " \r", ""},
      {"blanks after Right in the death text", &kDeath, &m.death, " " + right + right + " \r", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileStamp before = StampOf(MonsterPath());
    *c.text = c.stored;
    ASSERT_NO_FATAL_FAILURE(EditField(*c.field, c.keys, m));
    PutText(expected, 9, c.field->offset, c.stored);
    FileStamp after = StampOf(MonsterPath());
    ASSERT_EQ(after.bytes, expected);
    // In place, a record that came back as it was is not written again.
    if (kSavesReplaceFiles) {
      EXPECT_FALSE(SameStamp(after, before)) << "the file was not written";
    }
  }
  // An empty name is still found, by Enter alone.
  VtType(s, "Q");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  ASSERT_NO_FATAL_FAILURE(AskForMonster());
  VtType(s, "\r");
  ASSERT_NO_FATAL_FAILURE(ExpectEditScreen(m));
}

// A death text of 100 characters in a field of 62 columns: Enter as the
// first key keeps it whole; every key after the first takes one character
// off its end, Enter included.
TEST_F(Edit, DeathTextLongerThanTheFieldLosesOneCharacterPerKey) {
  std::string death;
  for (int i = 0; i < 100; ++i) death += static_cast<char>('a' + i % 26);
  const std::string right = "\x1b[C", left = "\x1b[D";
  struct Case {
    const char* what;
    std::string keys;
    std::string stored;
  };
  const Case cases[] = {
      {"Enter as the first key", "\r", death},
      {"Escape as the first key", "\x1b", death},
      {"Right, Enter", right + "\r", death.substr(0, 99)},
      {"Right, Left, Right, Enter", right + left + right + "\r", death.substr(0, 97)},
      {"Right, two letters, Enter", right + "XY\r", death.substr(0, 1) + "XY" + death.substr(3, 94)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SampleMonster> file = SampleFile();
    SampleMonster& m = file[8];
    m.death = death;
    std::string expected = Encode(file);
    ASSERT_NO_FATAL_FAILURE(Start(expected));
    ASSERT_NO_FATAL_FAILURE(OpenMonster("Rust Goblin", m));
    VtType(s, "G");
    ASSERT_NO_FATAL_FAILURE(WaitForCursor(18, 9));
    // The field shows the first 62 characters; the rest of the text still
    // stands after it, as the screen showed it.
    EXPECT_EQ(VtRowText(s, 9).substr(17, 62), death.substr(0, 62));
    ExpectColours(s, 9, 18, 79, 15, 1);
    EXPECT_EQ(VtCellAt(s, 80, 9).bg, 0);
    VtType(s, c.keys);
    m.death = c.stored;
    ASSERT_NO_FATAL_FAILURE(ExpectEditScreen(m));
    PutText(expected, 9, kDeathOffset, c.stored);
    std::string disk = ReadBytes(MonsterPath());
    ASSERT_EQ(disk.size(), static_cast<size_t>(kFileSize));
    EXPECT_EQ(disk, expected);
    EXPECT_EQ(static_cast<unsigned char>(disk[8 * kRecord + kDeathOffset]), c.stored.size());
  }
}

// ===== Colour codes and the field being edited ==============================

TEST_F(Edit, CodesTakeEffectOnTheScreenAndShowAsTextInTheFieldBeingEdited) {
  std::vector<SampleMonster> file = SampleFile();
  SampleMonster& m = file[8];
  m.name = "`4Red";
  m.weapon = "`%bright `8dim";
  m.death = "`2Green and `$yellow.";
  ASSERT_NO_FATAL_FAILURE(Start(Encode(file)));
  ASSERT_NO_FATAL_FAILURE(OpenMonster("`4RED", m));
  ExpectColours(s, 3, 18, 20, 4, 0);
  ExpectColours(s, 4, 18, 23, 15, 0);
  ExpectColours(s, 4, 25, 27, 8, 0);
  ExpectColours(s, 9, 18, 22, 2, 0);
  ExpectColours(s, 9, 28, 34, 14, 0);

  struct Case {
    const FieldLine* field;
    std::string plain;  // what the field shows while it is edited
  };
  for (const Case& c : {Case{&kName, m.name}, Case{&kWeapon, m.weapon}, Case{&kGold, std::to_string(m.gold)},
                        Case{&kDeath, m.death}}) {
    SCOPED_TRACE(c.field->key);
    VtType(s, std::string(1, c.field->key));
    ASSERT_NO_FATAL_FAILURE(WaitForCursor(18, c.field->row));
    int last = 17 + c.field->width;
    EXPECT_EQ(VtRowText(s, c.field->row).substr(17, c.field->width),
              c.plain + std::string(c.field->width - c.plain.size(), ' '));
    ExpectColours(s, c.field->row, 18, last, 15, 1);
    if (last < 80) {
      EXPECT_EQ(VtCellAt(s, last + 1, c.field->row).bg, 0);
    }
    ExpectColours(s, c.field->row, 4, 17, 2, 0);  // the label keeps its colours
    VtType(s, "\x1b");
    ASSERT_NO_FATAL_FAILURE(ExpectEditScreen(m));
  }
  ExpectColours(s, 3, 18, 20, 4, 0);
}

// ===== A save that fails part way ===========================================

// Under a file size limit below one whole file the write fails; the program
// stops with its failure line where the cursor stood, and the old file stays
// whole, with no temporary file left beside it.
TEST_F(Edit, SaveThatFailsPartWayStopsWith101AndKeepsTheOldFile) {
  if (!kSavesReplaceFiles) GTEST_SKIP() << kRewritesInPlace;
  for (long limit : {20000L, static_cast<long>(kFileSize) - 1}) {
    SCOPED_TRACE(limit);
    std::vector<SampleMonster> file = SampleFile();
    const std::string original = Encode(file);
    VtOptions o;
    o.file_size_limit = limit;
    ASSERT_NO_FATAL_FAILURE(Start(original, o));
    ASSERT_NO_FATAL_FAILURE(OpenMonster("Rust Goblin", file[8]));
    VtType(s, "D");
    ASSERT_NO_FATAL_FAILURE(WaitForCursor(18, 6));
    VtType(s, "4321\r");
    ASSERT_TRUE(VtWaitExit(s));
    EXPECT_EQ(s.exit_code, 101);
    // The field's cursor stood after the 4 digits.
    std::string row = VtRowTrimmed(s, 6);
    const std::string field = "  D> Gold      : 4321";
    EXPECT_TRUE(row.compare(0, field.size(), field) == 0 && VtIsFailureLine(row.substr(field.size()), 101))
        << row;
    EXPECT_EQ(ReadBytes(MonsterPath()), original);
    EXPECT_EQ(VtGameDirNames(s), std::vector<std::string>{"VENEMY.DAT"});
  }
}

}  // namespace
