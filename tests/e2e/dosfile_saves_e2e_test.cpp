// The program around its saves, on real terminals: a second editor on a
// monster file is refused and touches nothing, a killed editor leaves no
// lock behind, a file renamed over the locked one is neither read nor
// written by the editor, a save keeps the file's ACL and extended attributes, and
// what an in-place save killed halfway left is rolled back at the next start
// of the editor and of --import, before anything is shown, and shown rolled
// back, unwritten, by the commands that only read. The killed save is made here, through the file layer with
// injected_fileops, which kills it in the middle of its writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dosfile/editlock.h"
#include "game_session.h"
#include "monsters/monsterfile.h"
#include "tests/support/e2e.h"
#include "tests/support/injected_fileops.h"
#include "tests/support/monstergen.h"
#include "tests/support/platform.h"
#include "tests/support/vtdriver.h"

namespace {

class Saves : public GameSession {
 protected:
  void TearDown() override {
    VtEnd(other);
    GameSession::TearDown();
  }

  std::string MonsterPath() const { return s.game_dir + "/VENEMY.DAT"; }

  // A second vmonedit, in the first one's game directory, on a terminal of
  // its own; or, given a DIR, started in the directory above it.
  void StartOther(const VtOptions& o = {}, const std::string& dir = "") {
    VtEnd(other);
    other = VtSession();
    ASSERT_TRUE(VtMakeScratch(other));
    if (dir.empty()) {
      other.game_dir = s.game_dir;
      ASSERT_TRUE(VtStart(other, o, {VMONEDIT_BINARY}));
    } else {
      other.game_dir = s.game_dir + "/..";
      ASSERT_TRUE(VtStart(other, o, {VMONEDIT_BINARY, dir}));
    }
  }

  // Runs a shell command; its standard output.
  static std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return "(popen failed)";
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    pclose(p);
    return out;
  }

  VtSession other;
};

// ===== One editor per file ===================================================

TEST_F(Saves, ASecondEditorIsRefusedAndTouchesNeitherFileNorTerminal) {
  const std::string bytes = MakeMonsterFile();
  ASSERT_NO_FATAL_FAILURE(Start(bytes));
  struct stat before {};
  ASSERT_EQ(stat(MonsterPath().c_str(), &before), 0);

  VtOptions o;
  o.stderr_to_file = true;
  ASSERT_NO_FATAL_FAILURE(StartOther(o));
  ASSERT_TRUE(VtWaitExit(other));
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_EQ(VtReadFile(other.stderr_path), "vmonedit: VENEMY.DAT is being edited " + LockHolderWords(s.pid) +
                                               "; try again when it has ended\n");
  EXPECT_EQ(VtProgramOutput(other), "") << "not one byte to the terminal";
  EXPECT_EQ(VtModeChanges(other), "");

  // Its message on a terminal, where a sysop sees it: one line, nothing else.
  ASSERT_NO_FATAL_FAILURE(StartOther());
  ASSERT_TRUE(VtWaitExit(other));
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_EQ(VtProgramOutput(other), "vmonedit: VENEMY.DAT is being edited " + LockHolderWords(s.pid) +
                                        "; try again when it has ended\r\n");

  // Started from elsewhere with DIR, it names the file as the sysop named it.
  ASSERT_NO_FATAL_FAILURE(StartOther(o, "game"));
  ASSERT_TRUE(VtWaitExit(other));
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_EQ(VtReadFile(other.stderr_path), "vmonedit: game/VENEMY.DAT is being edited " +
                                               LockHolderWords(s.pid) + "; try again when it has ended\n");

  struct stat after {};
  ASSERT_EQ(stat(MonsterPath().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(ReadBytes(MonsterPath()), bytes);
  EXPECT_EQ(VtGameDirNames(s), std::vector<std::string>{"VENEMY.DAT"});

  // The first editor never noticed.
  EXPECT_TRUE(AtMenu()) << VtScreenText(s);
  ASSERT_TRUE(QuitsFromTheMenu(s));
}

TEST_F(Saves, AKilledEditorLeavesNoLockBehind) {
  ASSERT_NO_FATAL_FAILURE(Start(MakeMonsterFile()));
  VtSignal(s, SIGKILL);
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.term_signal, SIGKILL);
  ASSERT_NO_FATAL_FAILURE(StartOther());
  ASSERT_TRUE(VtWaitForText(other, "Command:")) << VtScreenText(other);
  EXPECT_FALSE(other.exited);
  ASSERT_TRUE(QuitsFromTheMenu(other));
}

// Another program puts a file of its own at the name by a rename while the
// editor is at work (mv, rsync). The editor's lock stays with the file it
// locked, so an import runs beside it and ends well; the editor must then
// neither read the new file nor save its table, read from the old one, over
// it: it stops, and says why.
struct ReplacedCase {
  const char* name;
  bool on_the_edit_screen;  // replaced once the edit screen has read the file, and a field saved; else
                            // at the menu, and the list read
};

void PrintTo(const ReplacedCase& c, std::ostream* os) { *os << c.name; }

class ReplacedByRename : public Saves, public ::testing::WithParamInterface<ReplacedCase> {};

TEST_P(ReplacedByRename, TheEditorStopsAndTheImportBesideItStands) {
  const std::string bytes = MakeMonsterFile();
  VtOptions o;
  o.stderr_to_file = true;
  ASSERT_NO_FATAL_FAILURE(Start(bytes, o));
  const int old_file = open(MonsterPath().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(old_file, 0);
  if (GetParam().on_the_edit_screen) {
    VtType(s, "B");
    VtType(s, "#1\r");
    ASSERT_TRUE(VtWaitForText(s, "Gold")) << VtScreenText(s);
  }
  ASSERT_TRUE(VtPutGameFile(s, "new.dat", bytes));
  ASSERT_EQ(rename((s.game_dir + "/new.dat").c_str(), MonsterPath().c_str()), 0);
  ASSERT_TRUE(VtPutGameFile(s, "gold.csv", "slot,gold\n7,4321\n"));
  const Ended imported = RunWithoutTerminal(s.game_dir, {"--import", "gold.csv"});
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  const std::string after_import = ReadBytes(MonsterPath());
  ASSERT_TRUE(after_import != bytes) << "the import changed nothing";

  if (GetParam().on_the_edit_screen) {
    VtType(s, "D");
    VtType(s, "4321\r");
  } else {
    VtType(s, "A");
  }
  // Not ASSERT: an editor that carries on must still be seen to lose nothing.
  EXPECT_TRUE(VtWaitExit(s)) << VtScreenText(s);
  EXPECT_EQ(s.exit_code, 5);
  EXPECT_NE(VtScreenText(s).find("Runtime error 005"), std::string::npos) << VtScreenText(s);
  EXPECT_EQ(
      VtReadFile(s.stderr_path),
      "vmonedit: VENEMY.DAT: replaced by another program since this run locked it; nothing written; start "
      "vmonedit again\n");
  EXPECT_EQ(VtModeChanges(s), "");
  EXPECT_TRUE(ReadBytes(MonsterPath()) == after_import) << "the import was undone";
  std::string old(bytes.size() + 1, '\0');
  old.resize(static_cast<std::size_t>(std::max<ssize_t>(0, pread(old_file, old.data(), old.size(), 0))));
  (void)close(old_file);
  EXPECT_TRUE(old == bytes) << "the old file changed";
  EXPECT_EQ(VtGameDirNames(s), (std::vector<std::string>{"VENEMY.DAT", "gold.csv"}));

  // The next editor takes the lock on the file now there.
  ASSERT_NO_FATAL_FAILURE(StartOther());
  ASSERT_TRUE(VtWaitForText(other, "Command:")) << VtScreenText(other);
  ASSERT_TRUE(QuitsFromTheMenu(other));
  EXPECT_TRUE(ReadBytes(MonsterPath()) == after_import);
}

std::string ReplacedName(const ::testing::TestParamInfo<ReplacedCase>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Saves, ReplacedByRename,
                         ::testing::Values(ReplacedCase{"BeforeTheListReadsIt", false},
                                           ReplacedCase{"BeforeAFieldIsSaved", true}),
                         ReplacedName);

// A file with a second name is saved in place, and with no home to hold its
// journal there is no place for one. Where standard error is the editor's
// own terminal, saying so would write over the edit screen; where it is a
// file, the line is there.
TEST_F(Saves, AnInPlaceSaveWithoutAJournalLeavesTheEditScreenAsItIs) {
  for (bool to_file : {false, true}) {
    SCOPED_TRACE(to_file ? "standard error to a file" : "standard error on the terminal");
    VtOptions o;
    o.environment = {"HOME=/nonexistent", "XDG_STATE_HOME="};
    o.stderr_to_file = to_file;
    ASSERT_NO_FATAL_FAILURE(Start(MakeMonsterFile(), o));
    ASSERT_EQ(link(MonsterPath().c_str(), (s.game_dir + "/BACKUP.DAT").c_str()), 0);
    VtType(s, "B");
    ASSERT_TRUE(VtWaitForText(s, "What monster do you want to edit?"));
    VtType(s, "#1\r");
    ASSERT_TRUE(VtWaitForText(s, "Command (Q to quit):"));
    VtType(s, "D");
    ASSERT_TRUE(VtSettle(s));
    VtType(s, "5\r");
    ASSERT_TRUE(VtSettle(s));
    EXPECT_EQ(VtRowTrimmed(s, 6), "  D> Gold      : 5") << VtScreenText(s);
    EXPECT_EQ(VtRowTrimmed(s, 7).rfind("  E> Hit Points: ", 0), 0u) << VtScreenText(s);
    EXPECT_EQ(VtScreenText(s).find("vmonedit:"), std::string::npos) << VtScreenText(s);
    EXPECT_NE(ReadBytes(MonsterPath()), MakeMonsterFile()) << "the gold was saved";
    VtType(s, "Q");
    ASSERT_NO_FATAL_FAILURE(WaitForMenu());
    ASSERT_TRUE(QuitsFromTheMenu(s));
    if (to_file) {
      const std::string said = VtReadFile(s.stderr_path);
      EXPECT_NE(
          said.find("\nvmonedit: VENEMY.DAT is saved in place without a journal, so a kill during the save "
                    "can leave it part old, part new: its directory cannot take one, nor can "
                    "/nonexistent/.local/state/vmonedit (No such file or directory)\n"),
          std::string::npos)
          << said;
    }
  }
}

// ===== What a save keeps =====================================================

TEST_F(Saves, ASaveKeepsTheFilesAclAndExtendedAttributes) {
  ASSERT_TRUE(VtMakeScratch(s));
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", MakeMonsterFile()));
  const std::string path = MonsterPath();
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(std::system(("setfacl -m u:daemon:rw- " + path).c_str()), 0);
  ASSERT_EQ(std::system(("setfattr -n user.vmonedit.origin -v sysop " + path).c_str()), 0);
  const std::string acl = Shell("getfacl -c " + path + " 2>/dev/null");
  const std::string attributes = Shell("getfattr -d " + path + " 2>/dev/null | tail -n +2");
  ASSERT_NE(acl.find("user:daemon:rw-"), std::string::npos) << acl;
  ASSERT_NE(attributes.find("user.vmonedit.origin=\"sysop\""), std::string::npos) << attributes;
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  ASSERT_TRUE(VtStart(s, {}, {VMONEDIT_BINARY}));
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  VtType(s, "B");
  ASSERT_TRUE(VtWaitForText(s, "What monster do you want to edit?:"));
  VtType(s, SampleMonsterAt(9).name + "\r");
  ASSERT_TRUE(VtWaitForText(s, "EDITING A MONSTER"));
  ASSERT_TRUE(VtSettle(s));
  VtType(s, "D");
  ASSERT_TRUE(VtSettle(s));
  VtType(s, "4321\r");
  ASSERT_TRUE(VtWaitForText(s, "Gold      : 4321")) << VtScreenText(s);
  VtType(s, "Q");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  ASSERT_TRUE(QuitsFromTheMenu(s));

  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino != before.st_ino, kSavesReplaceFiles) << "replaced where the build can copy the ACL, "
                                                                  "else rewritten in place";
  EXPECT_EQ(after.st_mode, before.st_mode) << "the group gained nothing";
  EXPECT_EQ(Shell("getfacl -c " + path + " 2>/dev/null"), acl);
  EXPECT_EQ(Shell("getfattr -d " + path + " 2>/dev/null | tail -n +2"), attributes);
  std::string disk = ReadBytes(path);
  ASSERT_EQ(disk.size(), 132u * 239u);
  EXPECT_EQ(static_cast<unsigned char>(disk[8 * 239 + 65]) | static_cast<unsigned char>(disk[8 * 239 + 66])
                                                                 << 8,
            4321);
  EXPECT_EQ(VtGameDirNames(s), std::vector<std::string>{"VENEMY.DAT"});
}

// ===== A killed in-place save, at the next start ============================

class KilledSave : public Saves {
 protected:
  void SetUp() override { ASSERT_TRUE(MapInjection()); }
  void TearDown() override {
    UnmapInjection();
    Saves::TearDown();
  }

  // A game directory with the old file, and beside it a copy of the same
  // directory that no save has touched, for what the commands give there.
  void MakeGame() {
    ASSERT_TRUE(VtMakeScratch(s));
    old_ = MakeMonsterFile();
    ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", old_));
    ASSERT_TRUE(VtMakeScratch(pristine_));
    ASSERT_TRUE(VtPutGameFile(pristine_, "VENEMY.DAT", old_));
  }

  // A child that saves every record with a new gold, rewriting the file in
  // place (its ACL is not to be copied, so it keeps its inode and its
  // journal goes beside it), killed at its 66th pwrite, halfway through its
  // writes, or stopped there instead; with the edit lock first, as an
  // editor holds it, where `as_editor`.
  pid_t StartSaveOfEveryRecord(bool stop_instead, bool as_editor) {
    *injection = Injection{};
    injection->no_extras = true;
    injection->stop_instead = stop_instead;
    (void)std::snprintf(injection->kill_call, sizeof injection->kill_call, "pwrite");
    injection->kill_nth = 66;
    (void)std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(s.game_dir.c_str()) != 0) std::_Exit(97);
      long holder = 0;
      if (as_editor && !TakeEditLock(kMonsterFileName, holder)) std::_Exit(96);
      LoadMonsters();
      for (int k = 1; k <= kMonsterSlots; ++k) SetRecordNumber(MonsterSlot(k), MonsterField::kGold, 30000 + k);
      injection->armed = true;
      SaveMonsters();
      std::_Exit(0);
    }
    return pid;
  }

  // That save killed, leaving the file torn and its journal beside it.
  void TearTheFile() {
    pid_t pid = StartSaveOfEveryRecord(false, false);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_TRUE(ReadBytes(MonsterPath()) != old_) << "the save was killed before it wrote";
    ASSERT_EQ(VtGameDirNames(s), (std::vector<std::string>{".VENEMY.DAT.journal", "VENEMY.DAT"}));
  }

  void ExpectRolledBack() {
    EXPECT_TRUE(ReadBytes(MonsterPath()) == old_) << "the file is not the old one";
    EXPECT_EQ(VtGameDirNames(s), std::vector<std::string>{"VENEMY.DAT"});
  }

  VtSession pristine_;
  std::string old_;
};

TEST_F(KilledSave, TheEditorRollsItBackBeforeTheMenu) {
  ASSERT_NO_FATAL_FAILURE(MakeGame());
  ASSERT_NO_FATAL_FAILURE(TearTheFile());
  ASSERT_TRUE(VtStart(s, {}, {VMONEDIT_BINARY}));
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  ExpectRolledBack();
  ASSERT_TRUE(QuitsFromTheMenu(s));
  VtEnd(pristine_);
}

// The commands that only read write nothing: they show the file as the
// rollback will leave it, say so, and leave the rollback to the next edit
// or import, even where the file may not be written.
TEST_F(KilledSave, TheReadersShowTheOldTableAndLeaveTheRollbackToTheNextEdit) {
  ASSERT_NO_FATAL_FAILURE(MakeGame());
  ASSERT_NO_FATAL_FAILURE(TearTheFile());
  const std::string torn = ReadBytes(MonsterPath());
  ASSERT_EQ(chmod(MonsterPath().c_str(), 0444), 0);
  ASSERT_TRUE(VtPutGameFile(s, "gold.csv", "slot,gold\n7,4321\n"));
  ASSERT_TRUE(VtPutGameFile(pristine_, "gold.csv", "slot,gold\n7,4321\n"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--export"}, std::vector<std::string>{"--check"},
        std::vector<std::string>{"--import", "gold.csv", "--dry-run"}}) {
    SCOPED_TRACE(args[0]);
    Ended e = RunWithoutTerminal(s.game_dir, args);
    Ended want = RunWithoutTerminal(pristine_.game_dir, args);
    EXPECT_EQ(e.exit_code, want.exit_code) << e.err;
    EXPECT_TRUE(e.out == want.out) << "not what the old file gives";
    EXPECT_NE(
        e.err.find("VENEMY.DAT: a save of it was cut short; shown as it was before that save, and the next "
                   "edit or import will put it back so\n"),
        std::string::npos)
        << e.err;
    EXPECT_TRUE(ReadBytes(MonsterPath()) == torn) << "a reader wrote";
  }
  ASSERT_EQ(chmod(MonsterPath().c_str(), 0644), 0);
  ASSERT_TRUE(VtStart(s, {}, {VMONEDIT_BINARY}));
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  EXPECT_TRUE(ReadBytes(MonsterPath()) == old_) << "the file is not the old one";
  VtType(s, "Q");
  ASSERT_TRUE(VtWaitExit(s));
  VtEnd(pristine_);
}

// A reader beside an editor waits while the editor's save rewrites the file
// in place, and then reads the new table whole: never half of each.
TEST_F(KilledSave, AReaderBesideAnEditorWaitsOutAnInPlaceSave) {
  if (!kReadersBesideAnEditor)
    GTEST_SKIP() << "no locks of an open file here: a reader is refused beside an editor";
  ASSERT_NO_FATAL_FAILURE(MakeGame());
  pid_t editor = StartSaveOfEveryRecord(true, true);
  int status = 0;
  ASSERT_EQ(waitpid(editor, &status, WUNTRACED), editor);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the save did not stop halfway";
  ASSERT_TRUE(ReadBytes(MonsterPath()) != old_) << "stopped before it wrote";
  VtSession reader;
  ASSERT_TRUE(VtMakeScratch(reader));
  reader.game_dir = s.game_dir;
  VtOptions o;
  o.no_terminal = true;
  ASSERT_TRUE(VtStart(reader, o, {VMONEDIT_BINARY, "--export"}));
  EXPECT_FALSE(VtWaitExit(reader, 300)) << "read while the save was half done";
  kill(editor, SIGCONT);
  ASSERT_EQ(waitpid(editor, &status, 0), editor);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(VtWaitExit(reader));
  EXPECT_EQ(reader.exit_code, 0);
  const std::string exported = VtReadFile(reader.stdout_path);
  reader.game_dir = reader.scratch + "/game";
  VtEnd(reader);
  Ended now = RunWithoutTerminal(s.game_dir, {"--export"});
  EXPECT_TRUE(exported == now.out) << "not the new table whole";
  EXPECT_NE(exported.find(",30007,"), std::string::npos);
  VtEnd(pristine_);
}

TEST_F(KilledSave, AnImportRollsItBackBeforeItReadsTheFile) {
  ASSERT_NO_FATAL_FAILURE(MakeGame());
  ASSERT_NO_FATAL_FAILURE(TearTheFile());
  ASSERT_TRUE(VtPutGameFile(s, "gold.csv", "slot,gold\n7,4321\n"));
  ASSERT_TRUE(VtPutGameFile(pristine_, "gold.csv", "slot,gold\n7,4321\n"));
  Ended e = RunWithoutTerminal(s.game_dir, {"--import", "gold.csv"});
  Ended want = RunWithoutTerminal(pristine_.game_dir, {"--import", "gold.csv"});
  EXPECT_EQ(e.exit_code, 0) << e.err;
  EXPECT_EQ(want.exit_code, 0) << want.err;
  const std::string imported = ReadBytes(pristine_.game_dir + "/VENEMY.DAT");
  ASSERT_TRUE(imported != old_);
  EXPECT_TRUE(ReadBytes(MonsterPath()) == imported) << "not the old file with slot 7's gold";
  EXPECT_EQ(VtGameDirNames(s), (std::vector<std::string>{"VENEMY.DAT", "gold.csv"}));
  VtEnd(pristine_);
}

}  // namespace
