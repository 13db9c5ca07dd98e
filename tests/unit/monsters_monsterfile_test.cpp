// The monster record's layout, the load and save of the table, the search
// by name, the file test and the record-by-record reader, against sample
// files in a fresh directory per case.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <set>
#include <string>

#if __has_include(<sys/resource.h>)
#include <sys/resource.h>  // a file-size limit, where the system has them
#endif
#include <sys/stat.h>
#include <unistd.h>

#include "monsters/monsterfile.h"
#include "tests/support/monstergen.h"
#include "tests/support/platform.h"
#include "tests/support/recordlayout.h"
#include "tests/support/scratch_dir.h"

namespace {

// The length is passed because a record holds zero bytes, at which a plain C string would end.
// Slots count from 1.
std::string SlotBytes(int k) {
  return std::string(reinterpret_cast<const char*>(MonsterSlot(k).bytes), kMonsterRecordSize);
}

// Gives each test an empty directory of its own and a cleared table. The table is shared by the
// whole process, so without the clearing a test would see the names and text tails of the one
// before.
class MonsterFileTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    // The base class goes first, so the directory is in place before the test's own set-up.
    ScratchDirTest::SetUp();
    ClearMonsterTable();
  }
};
using MonsterFileDeathTest = MonsterFileTest;

// ===== The record ==========================================================

TEST(MonsterRecord, FieldTableHoldsTheGamesLayout) {
  // The game fixes where each field lies. Written out here, once, against
  // the table that the editor, the generator and the other tests all read.
  struct {
    MonsterField field;
    int offset;
    // A text takes its length byte and its capacity, 1 + 60 = 61 or 1 + 100 = 101; a number takes
    // 4 bytes.
    int size;
  } const layout[] = {
      {MonsterField::kName, 0, 61},     {MonsterField::kStrength, 61, 4},    {MonsterField::kGold, 65, 4},
      {MonsterField::kWeapon, 69, 61},  {MonsterField::kExperience, 130, 4}, {MonsterField::kHitPoints, 134, 4},
      {MonsterField::kDeath, 138, 101},
  };
  // The fields lie end to end, so each offset is the sum of the sizes before it: 61 + 4 + 4 = 69
  // for the weapon.
  for (const auto& f : layout) {
    SCOPED_TRACE(FieldInfo(f.field).column);
    EXPECT_EQ(FieldInfo(f.field).offset, f.offset);
    EXPECT_EQ(FieldSize(FieldInfo(f.field)), f.size);
  }
  // The last field ends the record, 138 + 101 = 239, with no padding after it.
  EXPECT_EQ(kMonsterRecordSize, 239);
}

TEST(MonsterRecord, SettersGiveTheFileLayoutByteForByte) {
  // The generator encodes on its own, from the same field table.
  for (int k : {1, 20, 64, 100, 132}) {
    SampleMonster s = SampleMonsterAt(k);
    // Starts from zeros, because the setters write just the text itself and the comparison below
    // takes in the bytes after it.
    MonsterRecord r{};
    SetRecordText(r, MonsterField::kName, Str(s.name));
    SetRecordNumber(r, MonsterField::kStrength, s.strength);
    SetRecordNumber(r, MonsterField::kGold, s.gold);
    SetRecordText(r, MonsterField::kWeapon, Str(s.weapon));
    SetRecordNumber(r, MonsterField::kExperience, s.experience);
    SetRecordNumber(r, MonsterField::kHitPoints, s.hit_points);
    SetRecordText(r, MonsterField::kDeath, Str(s.death));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.bytes), sizeof r.bytes), EncodeMonster(s)) << k;
  }
}

// Compares raw bytes first, so that a setter and a getter with the same wrong byte order can't
// agree with each other unnoticed. -2 is FE FF FF FF, lowest byte first, and 0x01020304 is 04 03
// 02 01.
TEST(MonsterRecord, NumbersAreLittleEndianTwosComplement) {
  MonsterRecord r{};
  SetRecordNumber(r, MonsterField::kHitPoints, -2);
  SetRecordNumber(r, MonsterField::kGold, 0x01020304);
  EXPECT_EQ(std::memcmp(r.bytes + kHitPointsOffset, "\xFE\xFF\xFF\xFF", 4), 0);
  EXPECT_EQ(std::memcmp(r.bytes + kGoldOffset, "\x04\x03\x02\x01", 4), 0);
  EXPECT_EQ(RecordHitPoints(r), -2);
  EXPECT_EQ(RecordGold(r), 0x01020304);
}

TEST(MonsterRecord, TextsAreCutToCapacityAndLeaveTheOldTail) {
  MonsterRecord r{};
  // 120 characters go into a field for 100: the length byte becomes 100, not 120, and the last
  // character lies at offset 100 of the field.
  SetRecordText(r, MonsterField::kDeath, Str(std::string(120, 'd')));
  EXPECT_EQ(r.bytes[kDeathOffset], 100);
  EXPECT_EQ(RecordDeath(r).length, 100);
  EXPECT_EQ(r.bytes[kDeathOffset + 101 - 1], 'd');
  // Writes the length 2 and two characters, so the byte at offset 3 still belongs to the long
  // text.
  SetRecordText(r, MonsterField::kDeath, Str("ok"));
  EXPECT_EQ(ToStd(RecordDeath(r)), "ok");
  EXPECT_EQ(r.bytes[kDeathOffset + 3], 'd') << "bytes after the new text stay";
}

// The other tests lean on these properties: different names show up a record in the wrong slot,
// and texts of full length reach the last byte of a field.
TEST(SampleMonsters, AreVariedAndFitTheirFields) {
  std::set<std::string> names;
  bool full_name = false, full_weapon = false, full_death = false, coloured = false;
  for (int k = 1; k <= kMonsterSlots; ++k) {
    SampleMonster m = SampleMonsterAt(k);
    names.insert(m.name);
    for (const std::string* t : {&m.name, &m.weapon, &m.death}) {
      EXPECT_EQ(t->find('\x1B'), std::string::npos) << k;
      // The flags gather over all the slots; it is enough that one sample has a colour code or
      // fills a field.
      coloured = coloured || t->find('`') != std::string::npos;
    }
    EXPECT_LE(m.name.size(), 60u);
    EXPECT_LE(m.weapon.size(), 60u);
    EXPECT_LE(m.death.size(), 100u);
    full_name = full_name || m.name.size() == 60;
    full_weapon = full_weapon || m.weapon.size() == 60;
    full_death = full_death || m.death.size() == 100;
    for (std::int32_t n : {m.strength, m.gold, m.experience, m.hit_points}) {
      EXPECT_GE(n, 1) << k;
      EXPECT_LE(n, 32000) << k;
    }
  }
  // A set keeps equal names once, so 132 entries mean that no two slots share a name.
  EXPECT_EQ(names.size(), 132u);
  EXPECT_TRUE(full_name && full_weapon && full_death && coloured);
  // 132 records of 239 bytes are 31548, so the file has no header and no trailer.
  EXPECT_EQ(MakeMonsterFile().size(), 31548u);
}

// ===== Load and save =======================================================

TEST_F(MonsterFileTest, LoadsAWholeFileAndSavesTheSameBytes) {
  std::string file = MakeMonsterFile();
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", file));
  LoadMonsters();
  EXPECT_FALSE(DosFileIsOpen());
  // Stops at the first wrong slot, as one shifted record would make all the later ones fail too.
  for (int k = 1; k <= kMonsterSlots; ++k) ASSERT_EQ(SlotBytes(k), EncodeMonster(SampleMonsterAt(k))) << k;
  SaveMonsters();
  EXPECT_EQ(ReadBytes("VENEMY.DAT"), file);
  // The listing shows that the save has left no second file behind.
  EXPECT_EQ(Listing(), std::set<std::string>{"VENEMY.DAT"});
}

// A record whose bytes after each text are not zero.
std::string WithDirtyTails(int k, char fill) {
  std::string r = EncodeMonster(SampleMonsterAt(k));
  for (MonsterField field : {MonsterField::kName, MonsterField::kWeapon, MonsterField::kDeath}) {
    const int offset = FieldInfo(field).offset;
    const int capacity = FieldInfo(field).capacity;
    int length = static_cast<unsigned char>(r[offset]);
    // Index 0 of the field is the length byte, so the tail runs from length + 1 to the capacity. A
    // 4-character name gets 56 fill bytes, at 5 to 60; a text of full length gets none.
    for (int i = length + 1; i <= capacity; ++i) r[offset + i] = fill;
  }
  return r;
}

// The load brings in each text by its length and leaves the rest of the field in the slot alone.
// As SetUp has cleared the slots, that rest is zero, and the 0xAA bytes of the file are gone after
// the save.
TEST_F(MonsterFileTest, TextTailsComeOutZeroAfterTheFirstLoad) {
  std::string dirty;
  for (int k = 1; k <= kMonsterSlots; ++k) dirty += WithDirtyTails(k, '\xAA');
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", dirty));
  LoadMonsters();
  SaveMonsters();
  EXPECT_EQ(ReadBytes("VENEMY.DAT"), MakeMonsterFile());
}

TEST_F(MonsterFileTest, ALongerTextLoadedEarlierLeavesItsRestInTheSlot) {
  // First load: slot 1 holds a 30-character name; second: a 4-character one.
  SampleMonster long_one = SampleMonsterAt(1);
  long_one.name = "Abcdefghijklmnopqrstuvwxyz0123";
  SampleMonster short_one = SampleMonsterAt(1);
  short_one.name = "Wisp";
  // Records 2 to 132, the same in both files, so that slot 1 alone differs.
  std::string rest = MakeMonsterFile().substr(kMonsterRecordSize);
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", EncodeMonster(long_one) + rest));
  LoadMonsters();
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", EncodeMonster(short_one) + rest));
  LoadMonsters();
  EXPECT_EQ(ToStd(RecordName(MonsterSlot(1))), "Wisp");
  SaveMonsters();
  std::string want = EncodeMonster(short_one);
  // Skips the length byte and the four letters of Wisp. The 26 characters after them are what the
  // 30-character name left in the slot, and the save writes them out as they are.
  want.replace(kNameOffset + 1 + 4, 26, "efghijklmnopqrstuvwxyz0123");
  EXPECT_EQ(ReadBytes("VENEMY.DAT").substr(0, kMonsterRecordSize), want);
}

// Lengths of 200, 61 and 255 stand in fields for 60, 60 and 100 characters. Taken as they are,
// they would reach into the fields behind, or past the end of the record.
TEST_F(MonsterFileTest, OverLongLengthBytesAreCutToTheCapacity) {
  SampleMonster m = SampleMonsterAt(2);
  m.name = std::string(200, 'N');
  m.weapon = std::string(61, 'W');
  m.death = std::string(255, 'D');
  // With true the generator keeps the too large length bytes; the asserts below make sure of it,
  // since a sample already cut would test nothing.
  std::string raw = EncodeMonster(m, true);
  ASSERT_EQ(static_cast<unsigned char>(raw[kNameOffset]), 200);
  ASSERT_EQ(static_cast<unsigned char>(raw[kDeathOffset]), 255);
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", raw + MakeMonsterFile().substr(kMonsterRecordSize)));
  LoadMonsters();
  EXPECT_EQ(ToStd(RecordName(MonsterSlot(1))), std::string(60, 'N'));
  EXPECT_EQ(ToStd(RecordWeapon(MonsterSlot(1))), std::string(60, 'W'));
  EXPECT_EQ(ToStd(RecordDeath(MonsterSlot(1))), std::string(100, 'D'));
  // The gold lies right behind the name, so its value shows that the long name hasn't shifted or
  // overwritten it.
  EXPECT_EQ(RecordGold(MonsterSlot(1)), m.gold);
  SaveMonsters();
  // The save writes the cut lengths, so a loaded and saved file no longer holds the large ones.
  EXPECT_EQ(ReadBytes("VENEMY.DAT").substr(0, kMonsterRecordSize), EncodeMonster(m));
}

// The table has no slot for record 133. Saving writes the 132 slots as the whole file, so the
// extra record is lost.
TEST_F(MonsterFileTest, ALongerFileLoadsItsFirst132AndTheSaveCutsIt) {
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", MakeMonsterFile(133)));
  LoadMonsters();
  EXPECT_EQ(SlotBytes(132), EncodeMonster(SampleMonsterAt(132)));
  SaveMonsters();
  EXPECT_EQ(ReadBytes("VENEMY.DAT"), MakeMonsterFile(132));
}

TEST_F(MonsterFileDeathTest, AShortFileStopsTheLoadWithError100) {
#if GTEST_OS_WINDOWS
  GTEST_SKIP() << "a death test's child is a new run of the test there, with a scratch directory of its own, "
                  "so its standard output cannot be caught here";
#endif
  // One record short, so the load runs out of bytes at slot 132.
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", MakeMonsterFile(131)));
  // The block runs in a child process. The exit with 0 is reached just when LoadMonsters returns,
  // and then the expected code 100 fails the test.
  EXPECT_EXIT(
      {
        CatchStdout();
        LoadMonsters();
        std::exit(0);
      },
      ::testing::ExitedWithCode(100), "");
  EXPECT_TRUE(IsRuntimeErrorLine(CaughtStdout(), 100)) << CaughtStdout();
}

#if __has_include(<sys/resource.h>)
TEST_F(MonsterFileDeathTest, AFailedSaveLeavesTheOldFileWholeAndNoTemporary) {
  if (!kSavesReplaceFiles) GTEST_SKIP() << kRewritesInPlace;
  // With 133 records the old file differs in length from what a save would write, and the changed
  // gold in slot 5 makes the contents differ too, so a partly or wholly replaced file can't pass
  // for the old one.
  std::string old_bytes = MakeMonsterFile(133);
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", old_bytes));
  LoadMonsters();
  SetRecordNumber(MonsterSlot(5), MonsterField::kGold, 77);
  // The limit is set in the child, so the test process can go on writing. Ignoring SIGXFSZ turns
  // the overrun into a failed write, where the signal would by default end the process. 20000
  // bytes hold 83 whole records, 19837 bytes, and the write breaks off in the 84th.
  EXPECT_EXIT(
      {
        CatchStdout();
        (void)std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 20000;  // part of the way through the records
        setrlimit(RLIMIT_FSIZE, &limit);
        SaveMonsters();
        std::exit(0);
      },
      ::testing::ExitedWithCode(101), "");
  EXPECT_TRUE(IsRuntimeErrorLine(CaughtStdout(), 101)) << CaughtStdout();
  EXPECT_EQ(ReadBytes("VENEMY.DAT"), old_bytes);
  // A partly written temporary would appear here beside the old file.
  EXPECT_EQ(Listing(), std::set<std::string>{"VENEMY.DAT"});
}
#endif

// ===== Names on disk =======================================================

TEST_F(MonsterFileTest, ALowerCaseFileIsFoundAndSavedUnderItsOwnName) {
  ASSERT_TRUE(WriteBytes("venemy.dat", MakeMonsterFile()));
  EXPECT_TRUE(FileExists(Str("VENEMY.DAT")));
  LoadMonsters();
  // Changes the table so that the saved file can be told from the one first written.
  SetRecordText(MonsterSlot(3), MonsterField::kName, Str("Gravel Imp"));
  SaveMonsters();
  // A save under the upper-case name would leave two files on a case-sensitive disk.
  EXPECT_EQ(Listing(), std::set<std::string>{"venemy.dat"});
  // Reads back from disk: had the save not reached this file, the sample name would return to slot
  // 3.
  LoadMonsters();
  EXPECT_EQ(ToStd(RecordName(MonsterSlot(3))), "Gravel Imp");
}

struct ExistsCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table can't capture anything.
  void (*setup)();
  bool want;
};

// Size and contents don't matter, as the empty file counts as existing; what kind of thing the
// name leads to does. A link is judged by its target, so one to a file counts and one to nothing
// doesn't.
const ExistsCase kExistsCases[] = {
    {"Missing", [] {}, false},
    {"Present", [] { WriteBytes("VENEMY.DAT", MakeMonsterFile()); }, true},
    {"MixedCase", [] { WriteBytes("Venemy.Dat", MakeMonsterFile()); }, true},
    {"Empty", [] { WriteBytes("VENEMY.DAT", ""); }, true},
    {"Directory", [] { mkdir("VENEMY.DAT", 0755); }, false},
    {"LowerCaseDirectory", [] { mkdir("venemy.dat", 0755); }, false},
#if __has_include(<sys/un.h>)  // FIFOs and symbolic links as POSIX makes them
    {"Fifo", [] { mkfifo("VENEMY.DAT", 0666); }, false},
    {"LinkToFile",
     [] {
       WriteBytes("real.bin", MakeMonsterFile());
       EXPECT_EQ(symlink("real.bin", "VENEMY.DAT"), 0);
     },
     true},
    {"LinkToNothing", [] { EXPECT_EQ(symlink("gone.bin", "VENEMY.DAT"), 0); }, false},
#endif
    {"OtherName", [] { WriteBytes("VENEMY.DA", MakeMonsterFile()); }, false},
};

TEST_F(MonsterFileTest, FileExistsOnlyForAReadableRegularFile) {
  for (const ExistsCase& c : kExistsCases) {
    SCOPED_TRACE(c.name);
    // All the cases share one directory, so what the last one made is removed first, directories
    // included.
    for (const std::string& n : Listing()) std::filesystem::remove_all(n);
    c.setup();
    EXPECT_EQ(FileExists(Str(kMonsterFileName)), c.want);
    // Holds for the false cases too: a test for existence must not leave the file open for the
    // next operation to trip over.
    EXPECT_FALSE(DosFileIsOpen());
  }
}

#if __has_include(<grp.h>)  // a user without the rights to drop to
TEST_F(MonsterFileDeathTest, FileExistsIsFalseForAFileWeMayNotRead) {
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", MakeMonsterFile()));
  // Mode 0200 lets the owner write but not read, so the file is there and yet can't be opened for
  // reading.
  ASSERT_EQ(chmod("VENEMY.DAT", 0200), 0);
  // Root may read whatever the mode says, so the child drops its rights first; in a child the drop
  // doesn't affect later tests. The answer comes back as the exit code, 0 for false.
  EXPECT_EXIT(
      {
        DropPrivileges();
        std::exit(FileExists(Str(kMonsterFileName)) ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

// ===== Search by name ======================================================

TEST_F(MonsterFileTest, FindMonsterTakesTheFirstSlotEqualButForCase) {
  SetRecordText(MonsterSlot(4), MonsterField::kName, Str("`4Gloom Hound"));
  SetRecordText(MonsterSlot(9), MonsterField::kName, Str("Bog Hag"));
  SetRecordText(MonsterSlot(40), MonsterField::kName, Str("BOG hag"));
  SetRecordText(MonsterSlot(132), MonsterField::kName, Str("Last One"));
  // Fills the empty names but leaves slot 7 empty, so that a search for the empty name has one
  // right answer, 7. Otherwise slot 1 would be the first empty one.
  for (int k = 1; k <= kMonsterSlots; ++k)
    if (RecordName(MonsterSlot(k)).length == 0 && k != 7)
      SetRecordText(MonsterSlot(k), MonsterField::kName, Str("x"));
  // Slots 9 and 40 differ just in case, so 9 shows that the first wins. Blanks at either end
  // count, and part of a name is no match.
  struct Case {
    const char* sought;
    int want;
  } cases[] = {
      {"bog hag", 9},        {"BOG HAG", 9}, {"Bog Hag ", 0},   {" Bog Hag", 0}, {"`4gloom hound", 4},
      {"`4Gloom Hound ", 0}, {"", 7},        {"last one", 132}, {"Bog Ha", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FindMonster(Str(c.sought)), c.want) << '"' << c.sought << '"';
}

// A name as the list shows it, its colour codes at work: found when no name
// matches exactly, with the same case rule, the first such slot winning.
TEST_F(MonsterFileTest, FindMonsterFallsBackToNamesWithoutTheirColourCodes) {
  // No slot is left with an empty name here, so a search for the empty name finds no exact match
  // and has to go on to the stripped names.
  for (int k = 1; k <= kMonsterSlots; ++k) SetRecordText(MonsterSlot(k), MonsterField::kName, Str("x"));
  SetRecordText(MonsterSlot(4), MonsterField::kName, Str("`4Gloom Hound"));
  SetRecordText(MonsterSlot(20), MonsterField::kName, Str("gloom hound"));
  SetRecordText(MonsterSlot(30), MonsterField::kName, Str("`2Fen `@Wraith"));
  SetRecordText(MonsterSlot(31), MonsterField::kName, Str("`4fen wraith"));
  // Stripping takes the backtick and the one character after it, which leaves 1Bat0; that is why
  // bat alone doesn't find it.
  SetRecordText(MonsterSlot(50), MonsterField::kName, Str("`r1Bat`r0"));
  SetRecordText(MonsterSlot(60), MonsterField::kName, Str("`b`%"));
  // Both passes cover the whole table, the exact one first. `9Gloom Hound equals no name, so it is
  // stripped to Gloom Hound, and slot 4, stripped the same way, comes before slot 20.
  struct Case {
    const char* sought;
    int want;
  } cases[] = {
      {"GLOOM HOUND", 20},                  // an exact match in a later slot beats a stripped one earlier
      {"`4gloom hound", 4},                 // exact
      {"`9Gloom Hound", 4},                 // no exact match: stripped on both sides, the first slot wins
      {"fen wraith", 30},                   // no exact match: the first stripped one
      {"`4FEN WRAITH", 31},                 // exact again
      {"Fen  Wraith", 0},                   // blanks still count
      {"fen wraith ", 0},   {"1bat0", 50},  // a background code's digit is shown, so it stays
      {"bat", 0},           {"", 60},       // no empty name: the first name of codes alone
  };
  for (const Case& c : cases) EXPECT_EQ(FindMonster(Str(c.sought)), c.want) << '"' << c.sought << '"';
}

// ===== Reading record by record ============================================

TEST_F(MonsterFileTest, TheReaderSeesEveryRecordOfALongerFile) {
  // One record more than the table has slots, to show that the reader goes by the file's end and
  // not by kMonsterSlots.
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", MakeMonsterFile(133)));
  OpenMonsterFile();
  int count = 0;
  while (!MonsterFileAtEnd()) {
    ReadMonsterRecord(RecordBuffer());
    // Raised before the comparison because the samples count from 1.
    ++count;
    // The buffer is compared inside the loop, as the next read goes into the same record.
    ASSERT_EQ(std::string(reinterpret_cast<char*>(RecordBuffer().bytes), kMonsterRecordSize),
              EncodeMonster(SampleMonsterAt(count)));
  }
  CloseMonsterFile();
  EXPECT_EQ(count, 133);
  EXPECT_FALSE(DosFileIsOpen());
}

}  // namespace
