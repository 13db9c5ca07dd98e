// Saves killed at random moments, on both ways a save can take (replacing
// the file, rewriting it in place): the file is always the old table or the
// new one, and what a killed save left is gone once the next editor holds
// the lock. And a reader beside saves in place never sees a file cut short.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "dosfile/editlock.h"
#include "monsters/monsterfile.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr auto kKillTime = std::chrono::milliseconds(2500);  // per way
constexpr auto kReadTime = std::chrono::milliseconds(1500);
constexpr int kChangedSlot = 7;

using Clock = std::chrono::steady_clock;

class SaveKillTest : public ScratchDirTest {
 protected:
  // The two tables the saver goes back and forth between: one edit apart,
  // as every save of the edit screen is.
  void MakeTables(bool hard_link) {
    ASSERT_TRUE(WriteBytes("VENEMY.DAT", MakeMonsterFile(132)));
    if (hard_link) {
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
  }

  static void SetTable(bool b) {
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
  static pid_t StartSaver() {
    (void)std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      for (bool b = true;; b = !b) {
        SetTable(b);
        SaveMonsters();
      }
    }
    return pid;
  }

  // Names in the game directory other than the monster file (and its link).
  std::set<std::string> Strays() const {
    std::set<std::string> names = Listing();
    names.erase("VENEMY.DAT");
    names.erase("BACKUP.DAT");
    return names;
  }

  // Starts an editor's lock in a child, as the next start-up does.
  static void NextStart() {
    pid_t pid = fork();
    if (pid == 0) {
      long holder = 0;
      std::_Exit(TakeEditLock(kMonsterFileName, holder) ? 0 : 1);
    }
    waitpid(pid, nullptr, 0);
  }

  void KillLoop(bool hard_link, const char* way) {
    SCOPED_TRACE(way);
    MakeTables(hard_link);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_us(0, 4000);
    int kills = 0, strays_after_kill = 0;
    for (Clock::time_point end = Clock::now() + kKillTime; Clock::now() < end;) {
      pid_t saver = StartSaver();
      ASSERT_GT(saver, 0);
      usleep(static_cast<useconds_t>(delay_us(random)));
      kill(saver, SIGKILL);
      waitpid(saver, nullptr, 0);
      ++kills;
      std::string now = ReadBytes("VENEMY.DAT");
      EXPECT_TRUE(now == a_ || now == b_) << "kill " << kills << ": " << now.size() << " bytes, neither table";
      if (!Strays().empty()) ++strays_after_kill;
      NextStart();
      EXPECT_EQ(Strays(), std::set<std::string>{}) << "kill " << kills;
      if (HasFailure()) break;
    }
    // The counts go to the test report (--gtest_output=xml), not the console.
    RecordProperty("kills", kills);
    RecordProperty("kills_that_left_a_temporary_file", strays_after_kill);
    EXPECT_GT(kills, 20) << "too few kills to tell anything";
  }

  std::string a_, b_;
};

TEST_F(SaveKillTest, KilledReplacingSavesLeaveOneTableAndNothingElse) { KillLoop(false, "replacing"); }

TEST_F(SaveKillTest, KilledSavesInPlaceLeaveOneTable) { KillLoop(true, "in place"); }

TEST_F(SaveKillTest, AReaderBesideSavesInPlaceNeverSeesAShortFile) {
  MakeTables(true);
  pid_t saver = StartSaver();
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
  RecordProperty("reads_of_a_record_being_changed", mixed);
  EXPECT_EQ(short_reads, 0);
  EXPECT_GT(reads, 100);
}

}  // namespace
