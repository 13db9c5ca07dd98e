// Every system call of a save failed in turn, and the save killed as it
// enters each one in turn, on every way a save can take, for a save that
// changes three records and one that changes all 132: after the next start
// (which takes the edit lock, and so rolls back what a journal holds) the
// monster file holds its old bytes or its new ones, nothing is left beside
// it or in the state directory, and the failure line and the exit code agree
// with the error. This file links injected_fileops, which counts the calls
// and fails or kills at the one chosen.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/console.h"
#include "dosfile/dosfile.h"
#include "dosfile/editlock.h"
#include "monsters/monsterfile.h"
#include "tests/support/injected_fileops.h"
#include "tests/support/injected_scratch_dir.h"
#include "tests/support/platform.h"
#include "tests/support/scratch_dir.h"

namespace {

// ===== The ways a save can take ============================================

enum class Way { kUnnamed, kNamed, kNoNaming, kBeside, kHardLink, kLockedDirectory, kForeignOwner, kNoJournal };

struct WayCase {
  Way way;
  const char* tag;       // the test's name
  bool drop_privileges;  // the child saves as a user without root's powers
  bool in_place;         // the save rewrites the file in place
  bool tears;            // a kill may leave a mixture: no journal can be written
};

// A failure names the case, not a dump of its fields.
void PrintTo(const WayCase& c, std::ostream* os) { *os << c.tag; }

// Root ignores a directory's mode and may give files away, so the ways that
// need either run the child as another user: the directory is really
// unwritable to it, and the file's owner (uid 1234) really cannot be kept.
constexpr WayCase kWays[] = {
    {Way::kUnnamed, "Unnamed", false, false, false},
    {Way::kNamed, "Named", false, false, false},
    {Way::kNoNaming, "UnnamedThatCannotBeNamed", false, false, false},
    {Way::kBeside, "JournalBesideTheFile", false, true, false},
    {Way::kHardLink, "HardLink", false, true, false},
    {Way::kLockedDirectory, "LockedDirectory", true, true, false},
    {Way::kForeignOwner, "ForeignOwner", true, true, false},
    {Way::kNoJournal, "NoPlaceForAJournal", true, true, true},
};

struct ErrorCase {
  int error;
  bool with_break;
  const char* name;
  int numbers[3];  // the failure numbers it may give, by what the call was doing
};

constexpr ErrorCase kErrors[] = {
    {EIO, false, "EIO", {160, 161, 162}},   {ENOSPC, false, "ENOSPC", {101}}, {EDQUOT, false, "EDQUOT", {101}},
    {EROFS, false, "EROFS", {150}},         {EACCES, false, "EACCES", {5}},   {EINTR, false, "EINTR", {}},
    {EINTR, true, "EINTR and a break", {}},
};

bool MayGive(const ErrorCase& e, int number) {
  for (int n : e.numbers)
    if (n != 0 && n == number) return true;
  return false;
}

// How much of the table the save changes; or a whole table saved over a
// file cut short inside a record, as a restore of one saves it.
enum class Change { kThree, kAll, kOverAShortFile };

// What one run left.
struct Outcome {
  bool hit;                     // the chosen call was reached
  int exit_code;                // -1 when not a plain exit
  std::string out;              // standard output
  std::string killed_file;      // the monster file's bytes before the next start
  int start_code;               // the next start's exit code
  std::string file;             // the monster file's bytes after the next start
  std::set<std::string> names;  // the game directory after it
  std::set<std::string> state;  // the state directory's journals after it
  std::set<std::string> left;   // the game and state directories before it
  std::string what;             // the failed call
};

class SaveFaultTest : public InjectedScratchDirTest, public ::testing::WithParamInterface<WayCase> {
 protected:
  void SetUp() override {
    InjectedScratchDirTest::SetUp();
    if (GetParam().way == Way::kForeignOwner && geteuid() != 0) GTEST_SKIP() << kNeedsRootToGiveAway;
  }

  // The old file: 133 records, so a save also cuts one, or 1,000 bytes; the
  // way's setting.
  void MakeOldFile(Change change = Change::kThree) {
    old_ = change == Change::kOverAShortFile ? MakeMonsterFile(133).substr(0, 1000) : MakeMonsterFile(133);
    ASSERT_TRUE(WriteBytes("VENEMY.DAT", old_));
    ASSERT_EQ(chmod("VENEMY.DAT", 0666), 0);
    std::filesystem::remove("BACKUP.DAT");
    // Every run makes the state directory as the first save of a user does.
    std::filesystem::remove_all(state_ + "/vmonedit");
    switch (GetParam().way) {
      case Way::kBeside:
        // The ACL cannot be carried over (Run), and only the user may make
        // files in the directory: the journal goes beside the file.
        ASSERT_EQ(chmod(".", 0755), 0);
        break;
      case Way::kHardLink:
        ASSERT_EQ(link("VENEMY.DAT", "BACKUP.DAT"), 0);
        break;
      case Way::kNoJournal:
        ASSERT_EQ(link("VENEMY.DAT", "BACKUP.DAT"), 0);
        ASSERT_EQ(chmod(state_.c_str(), 0555), 0);
        break;
      case Way::kLockedDirectory:
        ASSERT_EQ(chmod(".", 0555), 0);
        break;
      case Way::kForeignOwner:
        ASSERT_EQ(chown("VENEMY.DAT", 1234, 1234), 0);
        break;
      default:
        break;
    }
  }
  void Unlock() {
    chmod(".", 0777);
    chmod(state_.c_str(), 0777);
  }

  // The table the save writes: the old file with three monsters changed,
  // or every one; over a short file, the whole sample, which no load of it
  // could read.
  static void MakeTable(Change change) {
    ClearMonsterTable();
    if (change == Change::kOverAShortFile) {
      const std::string whole = MakeMonsterFile();
      for (int k = 1; k <= kMonsterSlots; ++k)
        std::memcpy(MonsterSlot(k).bytes, whole.data() + (k - 1) * kMonsterRecordSize, kMonsterRecordSize);
      return;
    }
    LoadMonsters();
    if (change == Change::kAll) {
      for (int k = 1; k <= kMonsterSlots; ++k) SetRecordNumber(MonsterSlot(k), MonsterField::kGold, 31000 + k);
      return;
    }
    SetRecordNumber(MonsterSlot(2), MonsterField::kGold, 31999);
    SetRecordText(MonsterSlot(50), MonsterField::kName, Str("Changed Name"));
    SetRecordNumber(MonsterSlot(132), MonsterField::kHitPoints, 7);
  }

  std::string NewBytes(Change change) {
    MakeTable(change);
    std::string bytes;
    for (int k = 1; k <= kMonsterSlots; ++k)
      bytes.append(reinterpret_cast<const char*>(MonsterSlot(k).bytes), kMonsterRecordSize);
    return bytes;
  }

  // The next start, as another editor, export or import makes it: in a
  // child, as the saver's user, with nothing failed.
  int NextStart() {
    (void)std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      injection->armed = false;
      if (GetParam().drop_privileges) DropPrivileges();
      long holder = 0;
      std::_Exit(TakeEditLock(kMonsterFileName, holder) ? 0 : 99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // One save in a child, with the call `at` failed with e (or killed at),
  // and then the next start.
  Outcome Run(Change change, const ErrorCase& e, int fail_at, int kill_at = 0) {
    MakeOldFile(change);
    bool no_extras = injection->no_extras;
    *injection = Injection{};
    injection->no_extras = no_extras || GetParam().way == Way::kBeside;
    injection->fail_at = fail_at;
    injection->kill_at = kill_at;
    injection->error = e.error;
    injection->with_break = e.with_break;
    injection->no_tmpfile = GetParam().way == Way::kNamed;
    injection->no_naming = GetParam().way == Way::kNoNaming;
    (void)std::fflush(nullptr);  // nothing of ours may come out again in the child's standard output
    pid_t pid = fork();
    if (pid == 0) {
      CatchStdout();
      if (GetParam().drop_privileges) DropPrivileges();
      MakeTable(change);
      injection->armed = true;
      SaveMonsters();
      std::exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome o;
    o.hit = injection->hit;
    o.what = injection->what;
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = CaughtStdout();
    o.killed_file = ReadBytes("VENEMY.DAT");
    o.left = Listing();
    if (std::filesystem::exists(state_ + "/vmonedit"))
      for (const std::string& n : Listing(state_ + "/vmonedit")) o.left.insert("state/" + n);
    o.start_code = NextStart();
    Unlock();
    o.file = ReadBytes("VENEMY.DAT");
    o.names = Listing();
    const std::string journals = state_ + "/vmonedit";
    if (std::filesystem::exists(journals)) o.state = Listing(journals);
    return o;
  }

  // The calls a save makes when nothing fails, [1] to [made].
  std::vector<std::string> Trace(Change change) {
    Run(change, ErrorCase{0, false, "none", {}}, 0);
    const int made = injection->calls;
    EXPECT_LE(made, kMostInjectedCalls);
    std::vector<std::string> trace(made + 2);  // [0] and [made + 1] stay empty: no call there
    for (int i = 1; i <= made && i <= kMostInjectedCalls; ++i) trace[i] = injection->trace[i - 1];
    return trace;
  }

  std::set<std::string> WantNames() const {
    std::set<std::string> want = {"VENEMY.DAT"};
    if (GetParam().way == Way::kHardLink || GetParam().way == Way::kNoJournal) want.insert("BACKUP.DAT");
    return want;
  }

  void FailEveryCall(Change change);
  void KillAtEveryCall(Change change);

  std::string old_;
};

void SaveFaultTest::FailEveryCall(Change change) {
  MakeOldFile(change);
  Unlock();
  const std::string new_bytes = NewBytes(change);
  ASSERT_NE(new_bytes, old_);
  const std::set<std::string> want_names = WantNames();

  // A save writes many records with one call made many times over: the
  // first two and the last of such a run stand for the rest, which take
  // the same road.
  std::vector<std::string> trace = Trace(change);
  const int made = static_cast<int>(trace.size()) - 2;
  std::vector<int> fail_points;
  for (int i = 1; i <= made; ++i)
    if (!(trace[i] == trace[i - 1] && trace[i] == trace[i - 2 < 0 ? 0 : i - 2] && trace[i] == trace[i + 1]))
      fail_points.push_back(i);
  fail_points.push_back(made + 1);  // past the last call: nothing fails

  int runs = 0, left_mixed = 0;
  for (const ErrorCase& e : kErrors) {
    for (int fail_at : fail_points) {
      Outcome o = Run(change, e, fail_at);
      ++runs;
      SCOPED_TRACE(std::string(e.name) + " at call " + std::to_string(fail_at) + " (" + o.what + ")");
      if (o.killed_file != old_ && o.killed_file != new_bytes) ++left_mixed;
      bool old_file = o.file == old_, new_file = o.file == new_bytes;
      EXPECT_TRUE(old_file || new_file) << "the file is neither: " << o.file.size() << " bytes";
      EXPECT_EQ(o.start_code, 0) << "the next start";
      EXPECT_EQ(o.names, want_names);
      EXPECT_EQ(o.state, std::set<std::string>{});
      if (!o.hit) {
        // Past the save's last call: the save went through untouched.
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_TRUE(new_file);
        EXPECT_EQ(o.out, "");
        continue;
      }
      if (o.exit_code == 0) {
        // Taken in its stride: a retried call, or another way to save. A
        // break noted in a close whose result does not matter waits for
        // the next key or screen write.
        EXPECT_TRUE(new_file);
        EXPECT_EQ(o.out, "");
        if (e.with_break) {
          EXPECT_EQ(o.what, "close");
        }
      } else if (e.with_break) {
        EXPECT_EQ(o.exit_code, 255);
        EXPECT_EQ(o.out, "") << "a break ends without a runtime error";
      } else {
        EXPECT_TRUE(MayGive(e, o.exit_code)) << "exit code " << o.exit_code;
        EXPECT_TRUE(IsRuntimeErrorLine(o.out, o.exit_code)) << o.out;
      }
      // A failed save that left the file old or new has removed its journal
      // (unless removing it was what failed) before it stopped.
      if (o.exit_code != 0 && (o.killed_file == old_ || o.killed_file == new_bytes) && o.what != "unlinkat") {
        EXPECT_EQ(o.left, want_names);
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
  RecordProperty("calls", made);
  RecordProperty("runs", runs);
  RecordProperty("mixed_before_next_start", left_mixed);
}

void SaveFaultTest::KillAtEveryCall(Change change) {
  MakeOldFile(change);
  Unlock();
  const std::string new_bytes = NewBytes(change);
  const std::set<std::string> want_names = WantNames();
  const int made = static_cast<int>(Trace(change).size()) - 2;
  int torn_before_start = 0, neither = 0;
  for (int kill_at = 1; kill_at <= made; ++kill_at) {
    Outcome o = Run(change, ErrorCase{0, false, "kill", {}}, 0, kill_at);
    SCOPED_TRACE("killed at call " + std::to_string(kill_at) + " (" + o.what + ")");
    ASSERT_TRUE(o.hit);
    EXPECT_EQ(o.exit_code, -1);
    if (o.killed_file != old_ && o.killed_file != new_bytes) ++torn_before_start;
    if (o.file != old_ && o.file != new_bytes) ++neither;
    EXPECT_EQ(o.start_code, 0) << "the next start";
    if (!GetParam().tears) {
      EXPECT_TRUE(o.file == old_ || o.file == new_bytes)
          << "the file is neither: " << o.file.size() << " bytes";
    }
    EXPECT_EQ(o.names, want_names);
    EXPECT_EQ(o.state, std::set<std::string>{});
    if (HasFailure()) return;
  }
  // Without a journal the risk is real, as the documentation says. (Over
  // a short file whose whole records are unchanged, what changes is one
  // span, written in one call: a kill as a call begins leaves old or new.)
  if (GetParam().tears && change != Change::kOverAShortFile) {
    EXPECT_GT(neither, 0);
  }
  RecordProperty("kills", made);
  RecordProperty("torn_before_next_start", torn_before_start);
  RecordProperty("neither_after_next_start", neither);
}

TEST_P(SaveFaultTest, EveryCallFailedInTurnLeavesOldOrNewAndNothingElse) { FailEveryCall(Change::kThree); }

TEST_P(SaveFaultTest, EveryCallFailedInTurnOfASaveOfEveryRecordLeavesOldOrNew) { FailEveryCall(Change::kAll); }

TEST_P(SaveFaultTest, AKillAtEveryCallLeavesOldOrNewAfterTheNextStart) { KillAtEveryCall(Change::kThree); }

TEST_P(SaveFaultTest, AKillAtEveryCallOfASaveOfEveryRecordLeavesOldOrNewAfterTheNextStart) {
  KillAtEveryCall(Change::kAll);
}

TEST_P(SaveFaultTest, EveryCallFailedInTurnOfASaveOverAShortFileLeavesOldOrNew) {
  FailEveryCall(Change::kOverAShortFile);
}

TEST_P(SaveFaultTest, AKillAtEveryCallOfASaveOverAShortFileLeavesOldOrNewAfterTheNextStart) {
  KillAtEveryCall(Change::kOverAShortFile);
}

std::string WayName(const ::testing::TestParamInfo<WayCase>& info) { return info.param.tag; }
INSTANTIATE_TEST_SUITE_P(Ways, SaveFaultTest, ::testing::ValuesIn(kWays), WayName);

// A save takes the way it should, and an in-place one writes its journal
// where one can be written: the sweeps above are only worth as much.
TEST_P(SaveFaultTest, TheSaveTakesItsWay) {
  MakeOldFile();
  ino_t before = Inode("VENEMY.DAT");
  Outcome o = Run(Change::kThree, ErrorCase{0, false, "none", {}}, 0);
  EXPECT_EQ(o.exit_code, 0);
  // A build that cannot copy an ACL rewrites every existing file in place.
  const bool in_place = GetParam().in_place || !kSavesReplaceFiles;
  EXPECT_EQ(Inode("VENEMY.DAT") == before, in_place);
  std::vector<std::string> trace(injection->trace,
                                 injection->trace + std::min(injection->calls, kMostInjectedCalls));
  bool renamed = std::find(trace.begin(), trace.end(), "renameat") != trace.end();
  EXPECT_EQ(renamed, !in_place);
  // The new image goes in one write; in place, one write of the journal
  // (where there is one) and one positioned write per changed record.
  auto count = [&](const char* call) { return std::count(trace.begin(), trace.end(), std::string(call)); };
  if (!in_place) {
    EXPECT_EQ(count("write"), GetParam().way == Way::kNoNaming ? 2 : 1);
    EXPECT_EQ(count("pwrite"), 0);
  } else {
    EXPECT_EQ(count("write"), GetParam().tears ? 0 : 1);
    EXPECT_EQ(count("pwrite"), 3);
  }
  // A journal is written (one open with its name, then removed) exactly
  // where a place can take it.
  bool unlinked = std::find(trace.begin(), trace.end(), "unlinkat") != trace.end();
  if (in_place) {
    EXPECT_EQ(unlinked, !GetParam().tears);
  }
}

// A new file that could not carry the old one's ACL would grant what the
// old one did not: the save goes in place instead.
TEST_P(SaveFaultTest, ExtrasThatCannotBeCopiedSendTheSaveInPlace) {
  MakeOldFile();
  Unlock();
  std::string want = NewBytes(Change::kThree);
  ino_t before = Inode("VENEMY.DAT");
  injection->no_extras = true;
  Outcome o = Run(Change::kThree, ErrorCase{0, false, "none", {}}, 0);
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(Inode("VENEMY.DAT"), before);
  EXPECT_EQ(o.file, want);
  EXPECT_EQ(o.names, WantNames());
}

}  // namespace
