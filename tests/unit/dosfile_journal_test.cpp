// The in-place save's rollback journal: where it lives, a save killed while
// it writes rolled back at the next start, every call of a recovery failed
// and killed in turn, and journals that must not be applied (cut short, or
// beside a file restored from a copy) removed with the file left alone; and
// a break during the lock's own calls, which ends the start.
// This file links injected_fileops, which kills or fails the chosen call.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config.h"
#include "dosfile/dosfile.h"
#include "dosfile/editlock.h"
#include "tests/support/injected_fileops.h"
#include "tests/support/injected_scratch_dir.h"
#include "tests/support/monstergen.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr DosPlace kHere = {0x0ABC, 0x0123};

// The build reads a file's birth time or generation, which a copy put in
// its place does not share even when it gets the same inode number.
constexpr bool kFilesHaveBirth = HAVE_STATX || HAVE_ST_BIRTHTIMESPEC || HAVE_FS_IOC_GETVERSION;
const ShortString kName = Str("VENEMY.DAT");

// Where the save's journal goes, and how the case makes it go there.
enum class Place { kBeside, kStateDirectory };

struct PlaceCase {
  Place place;
  const char* name;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

constexpr PlaceCase kPlaces[] = {{Place::kBeside, "Beside"}, {Place::kStateDirectory, "StateDirectory"}};

// A whole save of `records`, kDosRecordSize bytes each, through the layer.
void SaveThroughTheLayer(const std::string& records) {
  DosRewrite(kName, kHere);
  for (std::size_t at = 0; at < records.size(); at += kDosRecordSize) {
    unsigned char r[kDosRecordSize];
    records.copy(reinterpret_cast<char*>(r), kDosRecordSize, at);
    DosWrite(r, kHere);
  }
  DosClose(kHere);
}

// A save of `records` in a child, which an in-place save makes by leaving
// the old file's extras uncopyable, killed as it makes its nth pwrite (0:
// not killed).
void KilledSave(const std::string& records, int nth_pwrite) {
  *injection = Injection{};
  injection->no_extras = true;
  (void)std::snprintf(injection->kill_call, sizeof injection->kill_call, "pwrite");
  injection->kill_nth = nth_pwrite;
  (void)std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    injection->armed = true;
    SaveThroughTheLayer(records);
    std::_Exit(0);
  }
  waitpid(pid, nullptr, 0);
}

// How a recovery ended.
struct Ended {
  int code;         // exit code, -1 when killed
  std::string out;  // standard output
};

class JournalTest : public InjectedScratchDirTest, public ::testing::WithParamInterface<PlaceCase> {
 protected:
  // The old file of 132 records; a save of it goes in place: with its ACL
  // not to be copied it keeps its one name, so the journal goes beside it
  // in a directory of the user's alone; with a second name, to the state
  // directory.
  void MakeOldFile(const std::string& bytes) {
    old_ = bytes;
    std::filesystem::remove("VENEMY.DAT");
    std::filesystem::remove("BACKUP.DAT");
    ASSERT_TRUE(WriteBytes("VENEMY.DAT", old_));
    if (GetParam().place == Place::kStateDirectory) {
      ASSERT_EQ(link("VENEMY.DAT", "BACKUP.DAT"), 0);
    } else {
      // Beside the file only where no one else may make files.
      ASSERT_EQ(chmod(".", 0755), 0);
    }
  }

  std::string JournalPath() const {
    if (GetParam().place == Place::kBeside) return ".VENEMY.DAT.journal";
    struct stat st {};
    stat("VENEMY.DAT", &st);
    char name[64];
    (void)std::snprintf(name, sizeof name, "/vmonedit/%llx-%llx.journal",
                        static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
    return state_ + name;
  }

  // A start's recovery in a child, with call fail_at failed (EIO) or
  // kill_at killed at; 0 for neither.
  Ended Recover(int fail_at = 0, int kill_at = 0) {
    *injection = Injection{};
    injection->fail_at = fail_at;
    injection->kill_at = kill_at;
    injection->error = EIO;
    (void)std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      CatchStdout();
      injection->armed = true;
      DosRecoverJournals(kName, kHere);
      std::_Exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return Ended{WIFEXITED(status) ? WEXITSTATUS(status) : -1, CaughtStdout()};
  }

  // The old file, and a save of every record killed halfway through its
  // writes: the file torn, the journal there.
  void TornFile() {
    MakeOldFile(RecordsFrom(1, 132));
    KilledSave(RecordsFrom(2, 132), 66);
    torn_ = ReadBytes("VENEMY.DAT");
    ASSERT_NE(torn_, old_);
    ASSERT_NE(torn_, RecordsFrom(2, 132));
    ASSERT_TRUE(std::filesystem::exists(JournalPath())) << JournalPath();
  }

  std::set<std::string> Names() const {
    std::set<std::string> names = Listing();
    if (std::filesystem::exists(state_ + "/vmonedit"))
      for (const std::string& n : Listing(state_ + "/vmonedit")) names.insert("state/" + n);
    return names;
  }

  std::set<std::string> FileNames() const {
    if (GetParam().place == Place::kStateDirectory) return {"BACKUP.DAT", "VENEMY.DAT"};
    return {"VENEMY.DAT"};
  }

  std::string old_, torn_;
};

TEST_P(JournalTest, ASaveKilledWhileItWritesIsRolledBackAtTheNextStart) {
  TornFile();
  Ended e = Recover();
  EXPECT_EQ(e.code, 0) << e.out;
  EXPECT_TRUE(ReadBytes("VENEMY.DAT") == old_);
  EXPECT_EQ(Names(), FileNames());
}

TEST_P(JournalTest, ASaveThatEndsRemovesItsJournal) {
  MakeOldFile(RecordsFrom(1, 132));
  KilledSave(RecordsFrom(2, 132), 0);
  EXPECT_TRUE(ReadBytes("VENEMY.DAT") == RecordsFrom(2, 132));
  EXPECT_EQ(Names(), FileNames());
}

TEST_P(JournalTest, EveryCallOfARecoveryFailedInTurnStopsWithItsErrorAndLeavesTheWayBack) {
  TornFile();
  Recover();
  const int calls = injection->calls;
  ASSERT_GT(calls, 5);
  int stopped = 0;
  for (int fail_at = 1; fail_at <= calls; ++fail_at) {
    TornFile();
    Ended e = Recover(fail_at);
    SCOPED_TRACE("call " + std::to_string(fail_at) + " (" + injection->what + ") failed");
    std::string now = ReadBytes("VENEMY.DAT");
    if (e.code == 0) {
      EXPECT_TRUE(now == old_) << "a failure taken in its stride";
    } else {
      ++stopped;
      EXPECT_TRUE(e.code == 160 || e.code == 161 || e.code == 162) << e.code;
      EXPECT_TRUE(IsRuntimeErrorLine(e.out, e.code)) << e.out;
      EXPECT_EQ(e.out.substr(e.out.size() - 12), "0ABC:0123.\r\n");
      // The journal stays for the next start, unless the file is old again
      // already and only the flush of the journal's removal failed. A
      // rollback cut short leaves each byte old or new, as the save did.
      EXPECT_TRUE(std::filesystem::exists(JournalPath()) || now == old_);
    }
    e = Recover();
    EXPECT_EQ(e.code, 0) << e.out;
    EXPECT_TRUE(ReadBytes("VENEMY.DAT") == old_);
    EXPECT_EQ(Names(), FileNames());
    if (HasFailure()) return;
  }
  EXPECT_GT(stopped, calls / 2);
  RecordProperty("calls", calls);
  RecordProperty("stopped", stopped);
}

TEST_P(JournalTest, EveryCallOfARecoveryKilledInTurnLeavesItToTheNextStart) {
  TornFile();
  Recover();
  const int calls = injection->calls;
  for (int kill_at = 1; kill_at <= calls; ++kill_at) {
    TornFile();
    Ended e = Recover(0, kill_at);
    SCOPED_TRACE("killed at call " + std::to_string(kill_at) + " (" + injection->what + ")");
    EXPECT_EQ(e.code, -1);
    e = Recover();
    EXPECT_EQ(e.code, 0) << e.out;
    EXPECT_TRUE(ReadBytes("VENEMY.DAT") == old_);
    EXPECT_EQ(Names(), FileNames());
    if (HasFailure()) return;
  }
  RecordProperty("kills", calls);
}

// A copy put back in the file's place is another file, even with the same
// bytes as the torn one and perhaps the same inode number: the journal
// goes, the copy stays as it is.
TEST_P(JournalTest, AStaleJournalBesideARestoredFileIsNotApplied) {
  for (int copy = 0; copy < 6; ++copy) {
    // In the state directory the stale journal keeps the old inode's name,
    // or, as when the inode number comes round again, has the copy's.
    const bool same_inode_number = copy >= 3;
    if (same_inode_number && GetParam().place == Place::kBeside) break;
    // Bytes the killed save could have left (the torn ones, the new table)
    // tell a copy from the file only by its birth time or generation.
    if (copy % 3 != 2 && !kFilesHaveBirth) continue;
    SCOPED_TRACE(std::to_string(copy) + (same_inode_number ? ", under the copy's inode number" : ""));
    TornFile();
    const std::string bytes = copy % 3 == 0 ? torn_ : copy % 3 == 1 ? RecordsFrom(2, 132) : RecordsFrom(5, 132);
    const std::string journal = JournalPath();
    std::filesystem::remove("VENEMY.DAT");
    ASSERT_TRUE(WriteBytes("VENEMY.DAT", bytes));
    if (GetParam().place == Place::kStateDirectory) {
      std::filesystem::remove("BACKUP.DAT");
      ASSERT_EQ(link("VENEMY.DAT", "BACKUP.DAT"), 0);
      if (same_inode_number) std::filesystem::rename(journal, JournalPath());
    }
    Ended e = Recover();
    EXPECT_EQ(e.code, 0) << e.out;
    EXPECT_TRUE(ReadBytes("VENEMY.DAT") == bytes);
    EXPECT_EQ(Names(), FileNames());
  }
}

// A journal in the state directory of another file, at another name, is
// that file's: it stays.
TEST_P(JournalTest, AnotherFilesJournalInTheStateDirectoryStays) {
  if (GetParam().place == Place::kBeside) GTEST_SKIP() << "only the state directory is shared";
  ASSERT_EQ(mkdir("other", 0777), 0);
  ASSERT_EQ(chdir("other"), 0);
  TornFile();
  const std::string theirs = JournalPath();
  ASSERT_EQ(chdir(".."), 0);
  MakeOldFile(RecordsFrom(1, 132));
  Ended e = Recover();
  EXPECT_EQ(e.code, 0) << e.out;
  EXPECT_TRUE(std::filesystem::exists(theirs));
}

// The same file, but with a byte the save never meant to change changed
// since: not a state the save could have left.
TEST_P(JournalTest, AJournalIsNotAppliedToAFileChangedWhereTheSaveDidNotWrite) {
  MakeOldFile(RecordsFrom(1, 132));
  std::string changed = old_;
  changed[5 * kDosRecordSize + 70] ^= 1;  // record 6
  changed[9 * kDosRecordSize + 70] ^= 1;  // record 10
  KilledSave(changed, 2);                 // killed before the second record's write
  ASSERT_TRUE(std::filesystem::exists(JournalPath()));
  std::string now = ReadBytes("VENEMY.DAT");
  now[100 * kDosRecordSize + 3] ^= 0x40;  // record 101, which the save leaves alone
  {
    FILE* f = std::fopen("VENEMY.DAT", "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(now.data(), 1, now.size(), f), now.size());
    ASSERT_EQ(std::fclose(f), 0);
  }
  Ended e = Recover();
  EXPECT_EQ(e.code, 0) << e.out;
  EXPECT_TRUE(ReadBytes("VENEMY.DAT") == now);
  EXPECT_EQ(Names(), FileNames());
}

// The same save of the same file writes the same journal, byte for byte,
// beside the file and in the state directory: only the place differs.
class JournalBytes : public InjectedScratchDirTest {};

TEST_F(JournalBytes, AreTheSameInEitherPlace) {
  std::string journals[2];
  for (int shared = 0; shared < 2; ++shared) {
    ASSERT_TRUE(WriteBytes("VENEMY.DAT", RecordsFrom(1, 132)));
    // Only the user's own directory takes the journal beside the file.
    ASSERT_EQ(chmod(".", shared != 0 ? 0777 : 0755), 0);
    *injection = Injection{};
    injection->no_extras = true;
    (void)std::snprintf(injection->kill_call, sizeof injection->kill_call, "pwrite");
    injection->kill_nth = 1;
    (void)std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      injection->armed = true;
      DosRewrite(kName, kHere);
      const std::string records = RecordsFrom(4, 132);
      for (std::size_t at = 0; at < records.size(); at += kDosRecordSize) {
        unsigned char r[kDosRecordSize];
        records.copy(reinterpret_cast<char*>(r), kDosRecordSize, at);
        DosWrite(r, kHere);
      }
      DosClose(kHere);
      std::_Exit(0);
    }
    waitpid(pid, nullptr, 0);
    struct stat st {};
    ASSERT_EQ(stat("VENEMY.DAT", &st), 0);
    char name[64];
    (void)std::snprintf(name, sizeof name, "/vmonedit/%llx-%llx.journal",
                        static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
    const std::string path = shared != 0 ? state_ + name : std::string(".VENEMY.DAT.journal");
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    journals[shared] = ReadBytes(path);
    std::filesystem::remove(path);
  }
  EXPECT_GT(journals[0].size(), 96U);
  EXPECT_TRUE(journals[0] == journals[1]);
}

// Cut short, a journal was still being written when the save was killed:
// the file was not touched yet, and stays as it is.
TEST_P(JournalTest, AJournalCutShortIsRemovedAndTheFileLeftAlone) {
  TornFile();
  // The file as it was before the save, in its own inode.
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", old_));
  std::filesystem::resize_file(JournalPath(), std::filesystem::file_size(JournalPath()) - 1);
  Ended e = Recover();
  EXPECT_EQ(e.code, 0) << e.out;
  EXPECT_TRUE(ReadBytes("VENEMY.DAT") == old_);
  EXPECT_EQ(Names(), FileNames());
}

// A Ctrl-Break that cuts short the lock's own calls ends the start (exit
// code 255, no line) instead of letting it run without the lock.
TEST_P(JournalTest, ABreakWhileTheLockIsTakenEndsTheStart) {
  MakeOldFile(RecordsFrom(1, 132));
  for (const char* call : {"open", "flock"}) {
    SCOPED_TRACE(call);
    *injection = Injection{};
    (void)std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      injection->armed = true;
      long holder = 0;
      std::_Exit(TakeEditLock("VENEMY.DAT", holder) ? 0 : 1);
    }
    waitpid(pid, nullptr, 0);
    int at = 0;
    for (int i = 0; i < injection->calls && at == 0; ++i)
      if (std::string(injection->trace[i]) == call) at = i + 1;
    ASSERT_GT(at, 0);
    *injection = Injection{};
    injection->fail_at = at;
    injection->error = EINTR;
    injection->with_break = true;
    pid = fork();
    if (pid == 0) {
      CatchStdout();
      injection->armed = true;
      long holder = 0;
      std::_Exit(TakeEditLock("VENEMY.DAT", holder) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
    EXPECT_EQ(CaughtStdout(), "");
  }
}

std::string PlaceName(const ::testing::TestParamInfo<PlaceCase>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Places, JournalTest, ::testing::ValuesIn(kPlaces), PlaceName);

// ===== What is at the journal's name before a save ==========================

struct AtTheNameCase {
  const char* name;
  bool (*make)(const char* path);  // makes it, as the user
  bool removed;                    // a journal of the user's own: removed, and the journal goes there
};

void PrintTo(const AtTheNameCase& c, std::ostream* os) { *os << c.name; }

const AtTheNameCase kAtTheName[] = {
    {"TheUsersOwnFile", [](const char* path) { return WriteBytes(path, "stale"); }, true},
    {"AFileOthersMayWrite",
     [](const char* path) { return WriteBytes(path, "stale") && chmod(path, 0666) == 0; }, false},
    {"AFifo", [](const char* path) { return mkfifo(path, 0600) == 0; }, false},
    {"ASymlink", [](const char* path) { return symlink("VENEMY.DAT", path) == 0; }, false},
    {"ADirectory", [](const char* path) { return mkdir(path, 0700) == 0; }, false},
};

class AtTheJournalsName : public InjectedScratchDirTest, public ::testing::WithParamInterface<AtTheNameCase> {};

// In a directory of the user's alone, a save never writes through what is
// at the journal's name: its own journal goes, anything else sends the
// journal to the state directory (made private to the user), and stays.
TEST_P(AtTheJournalsName, NothingThereIsWrittenThrough) {
  ASSERT_EQ(chmod(".", 0755), 0);
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", RecordsFrom(1, 132)));
  ASSERT_TRUE(GetParam().make(".VENEMY.DAT.journal"));
  struct stat before {};
  ASSERT_EQ(lstat(".VENEMY.DAT.journal", &before), 0);
  KilledSave(RecordsFrom(3, 132), 1);
  // Killed as it first writes the file: the journal is written, and where.
  struct stat after {};
  ASSERT_EQ(lstat(".VENEMY.DAT.journal", &after), 0);
  struct stat file {};
  ASSERT_EQ(stat("VENEMY.DAT", &file), 0);
  char state_name[64];
  (void)std::snprintf(state_name, sizeof state_name, "/vmonedit/%llx-%llx.journal",
                      static_cast<unsigned long long>(file.st_dev),
                      static_cast<unsigned long long>(file.st_ino));
  if (GetParam().removed) {
    EXPECT_EQ(ReadBytes(".VENEMY.DAT.journal").substr(0, 8), "VMEJRNL1");
    EXPECT_TRUE(S_ISREG(after.st_mode) && (after.st_mode & 022) == 0);
    EXPECT_FALSE(std::filesystem::exists(state_ + state_name));
    return;
  }
  EXPECT_TRUE(after.st_ino == before.st_ino && after.st_mode == before.st_mode &&
              after.st_size == before.st_size);
  EXPECT_TRUE(std::filesystem::exists(state_ + state_name));
  struct stat state {};
  ASSERT_EQ(stat((state_ + "/vmonedit").c_str(), &state), 0);
  EXPECT_EQ(state.st_mode & 07777, 0700U);
}

std::string AtTheNameName(const ::testing::TestParamInfo<AtTheNameCase>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Objects, AtTheJournalsName, ::testing::ValuesIn(kAtTheName), AtTheNameName);

// ===== Where the state directory is =========================================

// What the environment and the password database say, and where the
// journal of a file with a second name goes then (under the case's own
// directory), or "" for nowhere.
struct EnvironmentCase {
  const char* name;
  const char* xdg_state_home;  // nullptr: unset; a leading "@" stands for the case's directory
  const char* home;            // the same for HOME
  const char* database_home;   // the password database's entry: "-" none
  const char* journal_dir;     // where the journal goes, "@"-relative; "" none
};

void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }

const EnvironmentCase kEnvironments[] = {
    {"XdgStateHome", "@/xdg", "@/home", "-", "@/xdg/vmonedit"},
    {"XdgRelativeIsIgnored", "xdg", "@/home", "-", "@/home/.local/state/vmonedit"},
    {"XdgMissingIsIgnored", "@/nowhere", "@/home", "-", "@/home/.local/state/vmonedit"},
    {"XdgNotADirectoryIsIgnored", "@/file", "@/home", "-", "@/home/.local/state/vmonedit"},
    {"HomeUnsetTakesThePasswordDatabase", nullptr, nullptr, "@/database", "@/database/.local/state/vmonedit"},
    {"HomeRelativeTakesThePasswordDatabase", nullptr, "home", "@/database", "@/database/.local/state/vmonedit"},
    {"NoPlaceAtAll", nullptr, nullptr, "-", ""},
};

class JournalPlaceTest : public InjectedScratchDirTest, public ::testing::WithParamInterface<EnvironmentCase> {
 protected:
  void SetUp() override {
    InjectedScratchDirTest::SetUp();
    for (const char* dir : {"/xdg", "/home", "/database"}) ASSERT_EQ(mkdir((root_ + dir).c_str(), 0700), 0);
    ASSERT_TRUE(WriteBytes(root_ + "/file", "not a directory"));
    // A second name sends the journal to the state directory.
    ASSERT_TRUE(WriteBytes("VENEMY.DAT", RecordsFrom(1, 132)));
    ASSERT_EQ(link("VENEMY.DAT", "BACKUP.DAT"), 0);
  }

  std::string At(const char* text) const {
    return text[0] == '@' ? root_ + std::string(text + 1) : std::string(text);
  }

  // In a child with the case's environment: saves that change the first
  // `saves` records one after another, killed at the nth pwrite (0: none).
  // Its standard error.
  std::string Saves(int saves, int kill_nth) {
    const EnvironmentCase& c = GetParam();
    *injection = Injection{};
    injection->no_extras = true;
    (void)std::snprintf(injection->home, sizeof injection->home, "%s", At(c.database_home).c_str());
    (void)std::snprintf(injection->kill_call, sizeof injection->kill_call, "pwrite");
    injection->kill_nth = kill_nth;
    const std::string err = root_ + "/stderr.txt";
    (void)std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || dup2(fd, 2) < 0) std::_Exit(97);
      for (auto [variable, value] :
           {std::pair{"XDG_STATE_HOME", c.xdg_state_home}, std::pair{"HOME", c.home}}) {
        if (value == nullptr)
          unsetenv(variable);
        else
          setenv(variable, At(value).c_str(), 1);
      }
      injection->armed = true;
      for (int k = 1; k <= saves; ++k) {
        std::string records = RecordsFrom(1, 132);
        records.replace(static_cast<std::size_t>(k - 1) * kDosRecordSize, kDosRecordSize,
                        EncodeMonster(SampleMonsterAt(200 + k)));
        SaveThroughTheLayer(records);
      }
      std::_Exit(0);
    }
    waitpid(pid, nullptr, 0);
    return ReadBytes(err);
  }

  std::string JournalName() const {
    struct stat st {};
    stat("VENEMY.DAT", &st);
    char name[64];
    (void)std::snprintf(name, sizeof name, "/%llx-%llx.journal", static_cast<unsigned long long>(st.st_dev),
                        static_cast<unsigned long long>(st.st_ino));
    return name;
  }
};

constexpr const char* kNoJournalLine = "VENEMY.DAT is saved in place without a journal";

// Killed as it first writes the file: the journal is where the case says,
// or the save said before it wrote that it has none.
TEST_P(JournalPlaceTest, TheJournalGoesWhereTheEnvironmentSays) {
  const EnvironmentCase& c = GetParam();
  const std::string err = Saves(1, 1);
  if (c.journal_dir[0] == '\0') {
    EXPECT_NE(err.find(kNoJournalLine), std::string::npos) << err;
    return;
  }
  EXPECT_TRUE(std::filesystem::exists(At(c.journal_dir) + JournalName())) << err;
  EXPECT_EQ(err, "");
}

// The warning comes once a run, however many saves go without a journal.
TEST_P(JournalPlaceTest, ASaveWithoutAJournalSaysSoOnce) {
  const std::string err = Saves(2, 0);
  const std::size_t first = err.find(kNoJournalLine);
  if (GetParam().journal_dir[0] != '\0') {
    EXPECT_EQ(first, std::string::npos) << err;
    return;
  }
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find(kNoJournalLine, first + 1), std::string::npos) << err;
}

std::string EnvironmentName(const ::testing::TestParamInfo<EnvironmentCase>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Environments, JournalPlaceTest, ::testing::ValuesIn(kEnvironments), EnvironmentName);

}  // namespace
