// --export and --import through the real program's command line: without a
// terminal, with their exit codes and messages, and refused while an
// editor on a terminal holds the monster file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/monstergen.h"
#include "tests/support/platform.h"
#include "tests/support/recordlayout.h"
#include "tests/support/vtdriver.h"

namespace {

TEST(TableE2e, ExportAndImportNeedNoTerminal) {
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  const std::string old_bytes = MakeMonsterFile();
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", old_bytes));

  Ended to_stdout = RunWithoutTerminal(s.game_dir, {"--export"});
  EXPECT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.err, "");
  EXPECT_EQ(to_stdout.out.rfind("slot,name,weapon,strength,gold,hit_points,experience,death\r\n", 0), 0u);
  EXPECT_EQ(Lines(to_stdout.out), 133);

  Ended to_file = RunWithoutTerminal(s.game_dir, {"--export=table.csv"});
  EXPECT_EQ(to_file.exit_code, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(VtReadFile(s.game_dir + "/table.csv"), to_stdout.out);

  ASSERT_TRUE(VtPutGameFile(s, "gold.csv", "slot,gold\n7,4321\n"));
  Ended imported = RunWithoutTerminal(s.game_dir, {"--import", "gold.csv"});
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_EQ(imported.out, "");
  EXPECT_EQ(imported.err, "vmonedit: 1 field changed in 1 monster\n");
  Ended again = RunWithoutTerminal(s.game_dir, {"--export", "-"});
  EXPECT_NE(again.out.find("\r\n7,"), std::string::npos);
  EXPECT_NE(again.out.find(",4321,"), std::string::npos) << "slot 7's gold";

  Ended back = RunWithoutTerminal(s.game_dir, {"--import", "table.csv"});
  EXPECT_EQ(back.exit_code, 0) << back.err;
  EXPECT_EQ(back.err, "vmonedit: 1 field changed in 1 monster\n");
  EXPECT_EQ(VtReadFile(s.game_dir + "/VENEMY.DAT"), old_bytes);
  Ended same = RunWithoutTerminal(s.game_dir, {"--import", "table.csv"});
  EXPECT_EQ(same.exit_code, 0) << same.err;
  EXPECT_EQ(same.err, "vmonedit: nothing changed\n");
  VtEnd(s);
}

TEST(TableE2e, ABadTableOrCommandLineIsAnsweredAndTouchesNothing) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err_holds;
  } cases[] = {
      {{"--import=-"}, 1, "-:1: header: no header line: the input holds no table\n"},
      {{"--import", "bad.csv"}, 1, "bad.csv:2: gold: 0 is outside 1 to 32000\n"},
      {{"--import", "missing.csv"}, 1, "vmonedit: missing.csv: No such file or directory\n"},
      {{"--import", "bad.csv", "--dry-run"}, 1, "bad.csv:2: gold: 0 is outside 1 to 32000\n"},
      {{"--dry-run"}, 2, "vmonedit: --dry-run: goes only with --import\n"},
      {{"--export", "--dry-run"}, 2, "vmonedit: --dry-run: goes only with --import\n"},
      {{"--import", "/dev/zero"}, 1, "/dev/zero:1: row: longer than 65536 bytes"},
      {{"--import"}, 2, "needs a value"},
      {{"--import="}, 2, "vmonedit: --import=: needs a value\n"},
      {{"--export", ""}, 2, "vmonedit: --export: needs a value\n"},
      {{"--diff", ""}, 2, "vmonedit: --diff: needs a value\n"},
      {{"--export", "VENEMY.DAT"}, 1, "is the monster file itself"},
      {{"--import", "VENEMY.DAT", "--dry-run"},
       1,
       "vmonedit: VENEMY.DAT is the monster file itself, not a table"},
      {{"--import", "VENEMY.DAT"},
       1,
       "vmonedit: VENEMY.DAT is the monster file itself, not a table; import the table that --export FILE "
       "writes\n"},
      {{"--export", "--import", "bad.csv"}, 2, "one option at a time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : std::string()));
    VtSession s;
    ASSERT_TRUE(VtMakeScratch(s));
    const std::string old_bytes = MakeMonsterFile();
    ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", old_bytes));
    ASSERT_TRUE(VtPutGameFile(s, "bad.csv", "slot,gold\n1,0\n"));
    Ended r = RunWithoutTerminal(s.game_dir, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err_holds), std::string::npos) << r.err;
    EXPECT_EQ(VtReadFile(s.game_dir + "/VENEMY.DAT"), old_bytes);
    VtEnd(s);
  }
}

// --check and --dry-run read the game in DIR, name it in what they say,
// and leave every byte and time of the file as it was.
TEST(TableE2e, CheckAndDryRunNameTheGameAndChangeNothing) {
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  std::string bytes = MakeMonsterFile();
  bytes.replace(4 * kSampleRecordSize + kGoldOffset, 4, 4,
                '\0');  // slot 5's gold: 0, never stored by the editor
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", bytes));
  ASSERT_TRUE(VtPutGameFile(s, "gold.csv", "slot,gold\n5,77\n"));
  const std::string file = s.game_dir + "/VENEMY.DAT";
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);

  Ended check = RunWithoutTerminal(s.scratch, {"--check", "game"});
  EXPECT_EQ(check.exit_code, 1) << check.err;
  EXPECT_EQ(check.out, "slot 5: gold: 0 is outside 1 to 32000\n");
  EXPECT_EQ(check.err, "");

  Ended dry = RunWithoutTerminal(s.scratch, {"--import", "game/gold.csv", "--dry-run", "game"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_EQ(dry.out, "slot,field,old,new\r\n5,gold,0,77\r\n");
  EXPECT_EQ(dry.err, "vmonedit: 1 field would change in 1 monster\n");

  Ended none = RunWithoutTerminal(s.scratch, {"--check", "."});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err, "vmonedit: there is no VENEMY.DAT in .; nothing to check\n");

  struct stat after;
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(VtReadFile(file), bytes);

  Ended imported = RunWithoutTerminal(s.scratch, {"--import", "game/gold.csv", "game"});
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  Ended clean = RunWithoutTerminal(s.scratch, {"--check", "game"});
  EXPECT_EQ(clean.exit_code, 0) << clean.out;
  EXPECT_EQ(clean.out + clean.err, "");
  VtEnd(s);
}

// Beside an editor at its menu the import is refused, as a second editor
// is; the commands that only read work where the system has locks of an
// open file, and give what they give with no editor.
TEST(TableE2e, AnImportIsRefusedWhileAnEditorHoldsTheFileAndReadersAreNot) {
  VtSession editor;
  ASSERT_TRUE(VtMakeScratch(editor));
  const std::string old_bytes = MakeMonsterFile();
  ASSERT_TRUE(VtPutGameFile(editor, "VENEMY.DAT", old_bytes));
  ASSERT_TRUE(VtPutGameFile(editor, "gold.csv", "slot,gold\n1,5\n"));
  ASSERT_TRUE(VtStart(editor, VtOptions{}, {VMONEDIT_BINARY}));
  ASSERT_TRUE(VtWaitForText(editor, "Command:"));

  const std::string refusal = "VENEMY.DAT is being edited " + LockHolderWords(editor.pid);
  ASSERT_TRUE(VtPutGameFile(editor, "OTHER.DAT", MakeMonsterFile()));
  const std::vector<std::vector<std::string>> readers = {
      {"--export"},    {"--check"},  {"--import", "gold.csv", "--dry-run"}, {"--diff", "OTHER.DAT"},
      {"--find", "o"}, {"--history"}};
  std::vector<Ended> beside;
  beside.reserve(readers.size());
  for (const std::vector<std::string>& args : readers)
    beside.push_back(RunWithoutTerminal(editor.game_dir, args));
  Ended imported = RunWithoutTerminal(editor.game_dir, {"--import", "gold.csv"});
  EXPECT_EQ(imported.exit_code, 1);
  EXPECT_EQ(imported.out, "");
  EXPECT_NE(imported.err.find(refusal), std::string::npos) << imported.err;
  EXPECT_EQ(VtReadFile(editor.game_dir + "/VENEMY.DAT"), old_bytes);
  VtType(editor, "q");
  EXPECT_TRUE(VtWaitExit(editor));
  for (std::size_t i = 0; i < readers.size(); ++i) {
    SCOPED_TRACE(readers[i][0]);
    const Ended& r = beside[i];
    if (kReadersBesideAnEditor) {
      Ended alone = RunWithoutTerminal(editor.game_dir, readers[i]);
      EXPECT_EQ(r.exit_code, alone.exit_code) << r.err;
      EXPECT_EQ(r.out, alone.out);
      EXPECT_EQ(r.err, alone.err);
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
    }
  }
  Ended after = RunWithoutTerminal(editor.game_dir, {"--import", "gold.csv"});
  EXPECT_EQ(after.exit_code, 0) << "the editor has ended: " << after.err;
  VtEnd(editor);
}

}  // namespace
