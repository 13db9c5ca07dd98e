// Saves killed at random moments, replacing the file and on every way of
// rewriting it in place, changing one record and changing every one: once
// the next start holds the lock (and has rolled back what a journal holds)
// the file is the old table or the new one and nothing else is left. And a
// reader beside saves in place never sees a file cut short.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dosfile/editlock.h"
#include "monsters/monsterfile.h"
#include "tests/support/scratch_dir.h"

namespace {

// Kills per case. A count, not a time: on a loaded machine (the sanitizers,
// a parallel ctest) a time-bounded loop made too few kills to tell anything.
constexpr int kKills = 40;
constexpr auto kReadTime = std::chrono::milliseconds(1500);
constexpr int kChangedSlot = 7;

using Clock = std::chrono::steady_clock;

// How the saves reach the file.
enum class Way { kReplacing, kHardLink, kLockedDirectory, kForeignOwner };

struct KillCase {
  const char* name;
  Way way;
  bool every_record;     // each save changes all 132 records, not one
  bool drop_privileges;  // saver and next start run as a user without root's powers
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

constexpr KillCase kKillCases[] = {
    {"ReplacingOneRecord", Way::kReplacing, false, false},
    {"ReplacingEveryRecord", Way::kReplacing, true, false},
    {"HardLinkOneRecord", Way::kHardLink, false, false},
    {"HardLinkEveryRecord", Way::kHardLink, true, false},
    {"LockedDirectoryOneRecord", Way::kLockedDirectory, false, true},
    {"LockedDirectoryEveryRecord", Way::kLockedDirectory, true, true},
    {"ForeignOwnerOneRecord", Way::kForeignOwner, false, true},
    {"ForeignOwnerEveryRecord", Way::kForeignOwner, true, true},
};

class SaveKillTest : public ScratchDirTest {
 protected:
  // The two tables the saver goes back and forth between: one edit apart,
  // as every save of the edit screen is, or every record apart, as an
  // import's can be.
  void MakeTables(Way way, bool every_record) {
    every_record_ = every_record;
    ASSERT_TRUE(WriteBytes("VENEMY.DAT", MakeMonsterFile(132)));
    ASSERT_EQ(chmod("VENEMY.DAT", 0666), 0);
    if (way == Way::kHardLink) {
      ASSERT_EQ(link("VENEMY.DAT", "BACKUP.DAT"), 0);
    }
    ClearMonsterTable();
    LoadMonsters();
    SetTable(true);
    b_ = TableBytes();
    SetTable(false);
    a_ = TableBytes();
    SaveMonsters();
    ASSERT_EQ(ReadBytes("VENEMY.DAT"), a_);
    // The saves from here on may be another user's, whose state directory
    // this first save must not have made.
    std::filesystem::remove_all(state_ + "/vmonedit");
    if (way == Way::kLockedDirectory) {
      ASSERT_EQ(chmod(".", 0555), 0);
    }
    if (way == Way::kForeignOwner) {
      ASSERT_EQ(chown("VENEMY.DAT", 1234, 1234), 0);
    }
  }

  void SetTable(bool b) const {
    if (every_record_) {
      for (int k = 1; k <= kMonsterSlots; ++k)
        SetRecordNumber(MonsterSlot(k), MonsterField::kGold, b ? 20000 + k : 100 + k);
      return;
    }
    SetRecordNumber(MonsterSlot(kChangedSlot), MonsterField::kGold, b ? 12345 : 1);
    SetRecordText(MonsterSlot(kChangedSlot), MonsterField::kName, Str(b ? "The Other Goblin" : "Goblin"));
  }

  static std::string TableBytes() {
    std::string bytes;
    for (int k = 1; k <= kMonsterSlots; ++k)
      bytes.append(reinterpret_cast<const char*>(MonsterSlot(k).bytes), kMonsterRecordSize);
    return bytes;
  }

  // A child that saves the two tables in turn until it is killed.
  pid_t StartSaver(bool drop_privileges) const {
    (void)std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      if (drop_privileges) DropPrivileges();
      for (bool b = true;; b = !b) {
        SetTable(b);
        SaveMonsters();
      }
    }
    return pid;
  }

  // Names in the game directory other than the monster file (and its link),
  // and the journals in the state directory.
  std::set<std::string> Strays() const {
    std::set<std::string> names = Listing();
    names.erase("VENEMY.DAT");
    names.erase("BACKUP.DAT");
    if (std::filesystem::exists(state_ + "/vmonedit"))
      for (const std::string& n : Listing(state_ + "/vmonedit")) names.insert("state/" + n);
    return names;
  }

  // Takes the lock in a child, as the next start does; its exit code.
  static int NextStart(bool drop_privileges) {
    pid_t pid = fork();
    if (pid == 0) {
      if (drop_privileges) DropPrivileges();
      long holder = 0;
      std::_Exit(TakeEditLock(kMonsterFileName, holder) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void KillLoop(const KillCase& c) {
    MakeTables(c.way, c.every_record);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_us(0, 4000);
    int kills = 0, torn = 0, lost = 0, left = 0;
    while (kills < kKills) {
      pid_t saver = StartSaver(c.drop_privileges);
      ASSERT_GT(saver, 0);
      usleep(static_cast<useconds_t>(delay_us(random)));
      kill(saver, SIGKILL);
      waitpid(saver, nullptr, 0);
      ++kills;
      std::string now = ReadBytes("VENEMY.DAT");
      if (now != a_ && now != b_) ++torn;
      if (!Strays().empty()) ++left;
      EXPECT_EQ(NextStart(c.drop_privileges), 0) << "kill " << kills;
      now = ReadBytes("VENEMY.DAT");
      if (now != a_ && now != b_) ++lost;
      EXPECT_TRUE(now == a_ || now == b_) << "kill " << kills << ": " << now.size() << " bytes, neither table";
      EXPECT_EQ(Strays(), std::set<std::string>{}) << "kill " << kills;
      if (HasFailure()) break;
    }
    chmod(".", 0777);
    RecordProperty("kills", kills);
    RecordProperty("torn_before_next_start", torn);
    RecordProperty("left_something_before_next_start", left);
    RecordProperty("neither_after_next_start", lost);
  }

  bool every_record_ = false;
  std::string a_, b_;
};

class SaveKillLoop : public SaveKillTest, public ::testing::WithParamInterface<KillCase> {
 protected:
  void SetUp() override {
    SaveKillTest::SetUp();
    if (GetParam().way == Way::kForeignOwner && geteuid() != 0) GTEST_SKIP() << kNeedsRootToGiveAway;
  }
};

TEST_P(SaveKillLoop, KilledSavesLeaveOneTableAndNothingElseAfterTheNextStart) { KillLoop(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Ways, SaveKillLoop, ::testing::ValuesIn(kKillCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveKillTest, AReaderBesideSavesInPlaceNeverSeesAShortFile) {
  MakeTables(Way::kHardLink, false);
  pid_t saver = StartSaver(false);
  ASSERT_GT(saver, 0);
  int reads = 0, short_reads = 0, mixed = 0;
  for (Clock::time_point end = Clock::now() + kReadTime; Clock::now() < end; ++reads) {
    std::string now = ReadBytes("VENEMY.DAT");
    if (now.size() != a_.size())
      ++short_reads;
    else if (now != a_ && now != b_)
      ++mixed;  // read while the one changed span was being written
  }
  kill(saver, SIGKILL);
  waitpid(saver, nullptr, 0);
  RecordProperty("reads", reads);
  RecordProperty("short_reads", short_reads);
  RecordProperty("mixed_reads", mixed);
  EXPECT_EQ(short_reads, 0);
  EXPECT_GT(reads, 100);
}

}  // namespace
