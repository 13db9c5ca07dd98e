// The program around its saves, on real terminals: a second editor on a
// monster file is refused and touches nothing, a killed editor leaves no
// lock behind, and a save keeps the file's ACL and extended attributes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "game_session.h"
#include "tests/support/monstergen.h"
#include "tests/support/platform.h"
#include "tests/support/vtdriver.h"

namespace {

// Runs two editor processes against one game directory: the inherited session s owns the
// directory, and other borrows it. The tests note the file's state, drive the editors by
// keystrokes, then compare what is on disk with what was there before. A test must give s its game
// directory before it calls StartOther, which copies that path.
class Saves : public GameSession {
 protected:
  // Ends other before the base teardown, because its process runs in the directory that belongs to
  // s.
  void TearDown() override {
    VtEnd(other);
    GameSession::TearDown();
  }

  std::string MonsterPath() const { return s.game_dir + "/VENEMY.DAT"; }

  // A second vmonedit, in the first one's game directory, on a terminal of its own.
  void StartOther(const VtOptions& o = {}) {
    // Lets a test call this twice: the earlier session is ended, and the fresh VtSession drops its
    // exit code and paths.
    VtEnd(other);
    other = VtSession();
    ASSERT_TRUE(VtMakeScratch(other));
    other.game_dir = s.game_dir;
    ASSERT_TRUE(VtStart(other, o, {VMONEDIT_BINARY}));
  }

  // Runs a shell command; its standard output.
  static std::string Shell(const std::string& command) {
    std::string out;
    // The exit status is dropped, so a failed command shows only in its text; callers check that
    // text before relying on it.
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
  // Taken once the first editor is up, so only what happens from here on can make the later
  // comparison fail.
  ASSERT_EQ(stat(MonsterPath().c_str(), &before), 0);

  VtOptions o;
  // With stderr in a file, the terminal must stay wholly empty, which the plain run further down
  // cannot show.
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
  // The terminal turns the message's newline into "\r\n", where the file above holds a bare "\n".
  EXPECT_EQ(VtProgramOutput(other), "vmonedit: VENEMY.DAT is being edited " + LockHolderWords(s.pid) +
                                        "; try again when it has ended\r\n");

  struct stat after {};
  ASSERT_EQ(stat(MonsterPath().c_str(), &after), 0);
  // A new inode would mean the file was replaced; a changed time would betray a rewrite even with
  // the same bytes.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(ReadBytes(MonsterPath()), bytes);
  EXPECT_EQ(VtGameDirNames(s), std::vector<std::string>{"VENEMY.DAT"});

  // The first editor never noticed.
  EXPECT_TRUE(AtMenu()) << VtScreenText(s);
  VtType(s, "Q");
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.exit_code, 0);
}

TEST_F(Saves, AKilledEditorLeavesNoLockBehind) {
  ASSERT_NO_FATAL_FAILURE(Start(MakeMonsterFile()));
  // SIGKILL cannot be caught, so no cleanup code runs in the editor; the lock has to vanish with
  // the process.
  VtSignal(s, SIGKILL);
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.term_signal, SIGKILL);
  ASSERT_NO_FATAL_FAILURE(StartOther());
  ASSERT_TRUE(VtWaitForText(other, "Command:")) << VtScreenText(other);
  EXPECT_FALSE(other.exited);
  VtType(other, "Q");
  ASSERT_TRUE(VtWaitExit(other));
  EXPECT_EQ(other.exit_code, 0);
}

// ===== What a save keeps =====================================================

TEST_F(Saves, ASaveKeepsTheFilesAclAndExtendedAttributes) {
  ASSERT_TRUE(VtMakeScratch(s));
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", MakeMonsterFile()));
  const std::string path = MonsterPath();
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // Adding the entry raises the ACL mask to rw-, which stat reports as the group bits: 0640
  // becomes 0660. A save that copied the mode without the ACL would thus give the group write
  // access.
  ASSERT_EQ(std::system(("setfacl -m u:daemon:rw- " + path).c_str()), 0);
  ASSERT_EQ(std::system(("setfattr -n user.vmonedit.origin -v sysop " + path).c_str()), 0);
  const std::string acl = Shell("getfacl -c " + path + " 2>/dev/null");
  const std::string attributes = Shell("getfattr -d " + path + " 2>/dev/null | tail -n +2");
  // Without these two checks, a setup that failed could leave equal but meaningless texts to
  // compare at the end.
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
  VtType(s, "Q");
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.exit_code, 0);

  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino != before.st_ino, kSavesReplaceFiles) << "replaced where the build can copy the ACL, "
                                                                  "else rewritten in place";
  EXPECT_EQ(after.st_mode, before.st_mode) << "the group gained nothing";
  EXPECT_EQ(Shell("getfacl -c " + path + " 2>/dev/null"), acl);
  EXPECT_EQ(Shell("getfattr -d " + path + " 2>/dev/null | tail -n +2"), attributes);
  std::string disk = ReadBytes(path);
  ASSERT_EQ(disk.size(), 132u * 239u);
  // Monster 9 is record index 8, starting at 8 * 239 = 1912, with its gold at bytes 1977 and 1978,
  // low byte first: 0xE1 + (0x10 << 8) = 225 + 4096 = 4321. The casts keep 0xE1 from turning
  // negative.
  EXPECT_EQ(static_cast<unsigned char>(disk[8 * 239 + 65]) | static_cast<unsigned char>(disk[8 * 239 + 66])
                                                                 << 8,
            4321);
  // The save must leave no second name, such as a temporary copy, beside the file.
  EXPECT_EQ(VtGameDirNames(s), std::vector<std::string>{"VENEMY.DAT"});
}

}  // namespace
