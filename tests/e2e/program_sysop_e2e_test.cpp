// A sysop's tasks from the command line, without a terminal: finding a
// monster by part of its name, the failures that say what happened, the
// check of what the program itself wrote, the colour codes, the differences
// between two files and the history of the runs.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "output/codedwriter.h"
#include "tests/support/e2e.h"
#include "tests/support/monstergen.h"
#include "tests/support/platform.h"
#include "tests/support/recordlayout.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/vtdriver.h"

namespace {

// The sample file with other names in some slots.
std::string FileWithNames(const std::vector<std::pair<int, std::string>>& names) {
  std::string bytes;
  for (int k = 1; k <= kSampleRecordCount; ++k) {
    SampleMonster m = SampleMonsterAt(k);
    for (const auto& [slot, name] : names)
      if (slot == k) m.name = name;
    bytes += EncodeMonster(m);
  }
  return bytes;
}

// The manual page's source.
std::string Manual() {
  std::ifstream manual(VMONEDIT_MANUAL);
  std::stringstream page;
  page << manual.rdbuf();
  return page.str();
}

// ===== Find ================================================================

TEST(SysopE2e, FindListsSlotsByPartOfTheNameExactMatchesFirst) {
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT",
                            FileWithNames({{9, "`4Marsh `2Newt of the Old Weir"},
                                           {40, "Newt"},
                                           {50, "Caf\x82 Lurker"},
                                           {77, "Old Marsh Newt"},
                                           {120, "Marsh Newt"}})));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  } cases[] = {
      {"PartOfTheShownNameCaseFolded",
       {"--find", "marsh newt", "game"},
       0,
       " #120  Marsh Newt\n   #9  Marsh Newt of the Old Weir\n  #77  Old Marsh Newt\n",
       ""},
      {"AnExactMatchBeforeLowerSlots",
       {"--find=NEWT", "game"},
       0,
       "  #40  Newt\n   #9  Marsh Newt of the Old Weir\n  #77  Old Marsh Newt\n #120  Marsh Newt\n",
       ""},
      {"TheStoredCodesMatchToo", {"--find", "`2newt", "game"}, 0, "   #9  Marsh Newt of the Old Weir\n", ""},
      {"AGlyphTypedInUtf8", {"--find", "caf\u00e9", "game"}, 0, "  #50  Caf\u00e9 Lurker\n", ""},
      {"OnlyAToZAreFolded",
       {"--find", "CAF\u00c9", "game"},
       1,
       "",
       "vmonedit: no monster's name in game/VENEMY.DAT holds \"CAF??\"\n"},
      {"NoMatch",
       {"--find", "wyvern", "game"},
       1,
       "",
       "vmonedit: no monster's name in game/VENEMY.DAT holds \"wyvern\"\n"},
      {"NoFile",
       {"--find", "newt"},
       1,
       "",
       "vmonedit: there is no VENEMY.DAT in the current directory; nothing to search\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ended r = RunWithoutTerminal(s.scratch, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  VtEnd(s);
}

// ===== The argument trap ===================================================

// A directory where --export takes its FILE is what the sysop meant as
// DIR: a usage error that gives the command, and nothing written or read.
TEST(SysopE2e, ExportToADirectoryIsAUsageErrorThatGivesTheCommand) {
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", MakeMonsterFile()));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--export", "game"}, std::vector<std::string>{"--export=game/", "game"}}) {
    SCOPED_TRACE(args[0]);
    Ended r = RunWithoutTerminal(s.scratch, args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    const std::string dir = args[0] == "--export" ? "game" : "game/";
    std::string said = "vmonedit: ";
    said.append(dir).append(" is a directory; to export ").append(dir);
    said.append(", use: vmonedit --export - ").append(dir).append("\nUsage: vmonedit");
    EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
  }
  EXPECT_EQ(VtGameDirNames(s), std::vector<std::string>{"VENEMY.DAT"});
  Ended right = RunWithoutTerminal(s.scratch, {"--export", "-", "game"});
  EXPECT_EQ(right.exit_code, 0) << right.err;
  EXPECT_EQ(right.out.rfind("slot,name,", 0), 0u);
  Ended help = RunWithoutTerminal(s.scratch, {"--help"});
  EXPECT_NE(help.out.find("vmonedit --export FILE DIR"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("vmonedit --export - DIR"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("\n  --find TEXT "), std::string::npos) << help.out;
  VtEnd(s);
}

// ===== The missing-file advice ============================================

// The screen keeps its two lines; with DIR, one more on standard error names
// that directory and says how a file is made there.
TEST(SysopE2e, MissingFileAdviceNamesTheDirectoryGiven) {
  // Something at the file's name that is no plain file gets the screen's
  // advice too, as the file layer finds no file to open; the line on
  // standard error then says what is there, with DIR or without, instead
  // of offering to make a file that an import would not make.
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> make;  // at the monster file's path
    std::string with_dir;                          // standard error's line, DIR given as "game"
    std::string without;                           // the same, in the directory itself
  } cases[] = {
      {"Nothing", [](const std::string&) { return true; },
       "vmonedit: there is no VENEMY.DAT in game; vmonedit --import FILE game makes one from a table of all "
       "132 "
       "monsters\n",
       ""},
      {"ADirectory", [](const std::string& path) { return mkdir(path.c_str(), 0755) == 0; },
       "vmonedit: game/VENEMY.DAT: not a plain file; the editor works only on a plain file it may read\n",
       "vmonedit: VENEMY.DAT: not a plain file; the editor works only on a plain file it may read\n"},
      {"AFifo", [](const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; },
       "vmonedit: game/VENEMY.DAT: not a plain file; the editor works only on a plain file it may read\n",
       "vmonedit: VENEMY.DAT: not a plain file; the editor works only on a plain file it may read\n"},
      {"ALinkToNothing", [](const std::string& path) { return symlink("gone.dat", path.c_str()) == 0; },
       "vmonedit: game/VENEMY.DAT: a link that leads to nothing; the editor works only on a plain file it may "
       "read\n",
       "vmonedit: VENEMY.DAT: a link that leads to nothing; the editor works only on a plain file it may "
       "read\n"},
  };
  for (const Case& c : cases) {
    for (bool with_dir : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (with_dir ? " with DIR" : " without"));
      VtSession s;
      ASSERT_TRUE(VtMakeScratch(s));
      const std::string dir = s.game_dir;
      ASSERT_TRUE(c.make(dir + "/VENEMY.DAT"));
      if (with_dir) s.game_dir = s.scratch;
      VtOptions o;
      o.stderr_to_file = true;
      std::vector<std::string> argv = {VMONEDIT_BINARY};
      if (with_dir) argv.push_back("game");
      ASSERT_TRUE(VtStart(s, o, argv));
      ASSERT_TRUE(VtWaitExit(s));
      EXPECT_EQ(s.exit_code, 0);
      EXPECT_EQ(VtRowTrimmed(s, 2), "  VENEMY.DAT not in current directory!");
      EXPECT_EQ(VtRowTrimmed(s, 3), "  Try copying VMONEDIT.EXE to a valid VARN directory.");
      EXPECT_EQ(VtReadFile(s.stderr_path), with_dir ? c.with_dir : c.without);
      s.game_dir = dir;
      VtEnd(s);
    }
  }
}

// ===== Failures that say what happened ====================================

constexpr const char* kEightyThree =
    "vmonedit: VENEMY.DAT: 19,837 bytes hold 83 whole records; a monster file has 132\n";

// The editor's start on a file cut short: standard output holds the
// runtime error's line and nothing else; standard error says how many
// whole records the file holds.
TEST(SysopE2e, AShortFileAtTheEditorsStartIsToldByItsWholeRecords) {
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", MakeMonsterFile(83)));
  VtOptions o;
  o.stdout_to_file = true;
  o.stderr_to_file = true;
  ASSERT_TRUE(VtStart(s, o, {VMONEDIT_BINARY}));
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.exit_code, 100);
  EXPECT_EQ(VtReadFile(s.stdout_path), "Runtime error 100 at 13A4:00B7.\r\n");
  EXPECT_EQ(VtReadFile(s.stderr_path), kEightyThree);
  VtEnd(s);
}

// Without a terminal, the runtime error's line goes to standard error (the
// table may be on standard output), and the line that says what happened
// follows it.
TEST(SysopE2e, ATableCommandsFailureSaysWhatHappenedAndWhatToDo) {
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", MakeMonsterFile(83)));
  ASSERT_TRUE(VtPutGameFile(s, "gold.csv", "slot,gold\n1,5\n"));
  // (--history, --diff and --restore read a file cut short as it is: see
  // ADamagedOrMissingFileIsListedComparedAndPutBackFromItsHistory.)
  const struct {
    std::vector<std::string> args;
    const char* place;  // where the read stops
  } commands[] = {
      {{"--check"}, "1B6E:0071"},
      {{"--export"}, "1B6E:0071"},
      {{"--find", "goblin"}, "1B6E:0071"},
      {{"--import", "gold.csv"}, "1B6E:0071"},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.args[0]);
    Ended r = RunWithoutTerminal(s.game_dir, c.args);
    EXPECT_EQ(r.exit_code, 100);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Runtime error 100 at " + std::string(c.place) + ".\r\n" + kEightyThree);
  }
  // A save that a file-size limit stops: one that replaces the file writes
  // all of it, past the limit. (A save in place writes slot 1's record
  // alone, below it, and goes through.)
  if (kSavesReplaceFiles) {
    ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", MakeMonsterFile()));
    ASSERT_TRUE(VtPutGameFile(s, "gold.csv", "slot,gold\n1,5\n"));
    VtOptions small;
    small.file_size_limit = 20000;
    Ended r = RunWithoutTerminal(s.scratch, {"--import", "game/gold.csv", "game"}, small);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_NE(
        r.err.find("\nvmonedit: game/VENEMY.DAT: File too large (saving it); a file-size limit (ulimit -f) "
                   "is below the file's size; the file is as it was\n"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(VtReadFile(s.game_dir + "/VENEMY.DAT"), MakeMonsterFile());
  }
  VtEnd(s);
}

// An export over a table this user may write, in a directory that takes no
// new file: the new table cannot be made beside it, and the line says so
// and gives the command that writes over the file itself, which works.
TEST(SysopE2e, AnExportWhereNoNewFileCanBeMadeSaysHowToWriteOverTheOld) {
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", MakeMonsterFile()));
  const std::string tables = s.scratch + "/tables";
  ASSERT_EQ(mkdir(tables.c_str(), 0755), 0);
  ASSERT_TRUE(WriteBytes(tables + "/t.csv", "old"));
  ASSERT_EQ(chmod((tables + "/t.csv").c_str(), 0666), 0);
  VtOptions as;
  if (geteuid() == 0) {
    // Root may make files anywhere: the program runs as nobody instead.
    as.user = kNobody;
    ASSERT_EQ(chmod(s.scratch.c_str(), 0755), 0);
    ASSERT_EQ(chmod(s.game_dir.c_str(), 0755), 0);
  } else {
    ASSERT_EQ(chmod(tables.c_str(), 0555), 0);
  }
  Ended r = RunWithoutTerminal(s.scratch, {"--export", "tables/t.csv", "game"}, as);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "vmonedit: tables/t.csv: Permission denied: its directory takes no new file, which an export makes "
            "first; to write over the file itself: vmonedit --export - game > tables/t.csv\n");
  EXPECT_EQ(VtReadFile(tables + "/t.csv"), "old");
  // The shell finds the program by name, as the user's would: a copy in the
  // scratch, since nobody may not reach the build where it lies in root's
  // home.
  std::error_code copied;
  std::filesystem::copy_file(VMONEDIT_BINARY, s.scratch + "/vmonedit", copied);
  ASSERT_FALSE(copied) << copied.message();
  const std::string command = "PATH=\"$PWD:$PATH\"; vmonedit --export - game > tables/t.csv";
  Ended over = RunProgram("/bin/sh", s.scratch, {"-c", command}, as);
  EXPECT_EQ(over.exit_code, 0) << over.err;
  EXPECT_EQ(VtReadFile(tables + "/t.csv").rfind("slot,name,", 0), 0u);
  (void)chmod(tables.c_str(), 0755);
  VtEnd(s);
}

// Something at the file's name that cannot be read as one: a file this user
// may not read, a directory, a FIFO. Each command says what is there, not
// that nothing is, and leaves it as it was: an import makes no file in its
// place.
TEST(SysopE2e, AFileThatCannotBeReadIsToldByItsReasonNotAsAMissingOne) {
  const struct {
    const char* object;
    const char* reason;
  } objects[] = {{"unreadable", "Permission denied"},
                 {"directory", "not a plain file"},
                 {"fifo", "not a plain file"},
                 // A file made through it would be made wherever the link
                 // says, a place whoever planted it chose.
                 {"link to nothing", "a link that leads to nothing"}};
  const struct {
    std::vector<std::string> args;
    const char* outcome;
  } commands[] = {
      {{"--export", "-"}, "nothing to export"},
      {{"--check"}, "nothing to check"},
      {{"--find", "goblin"}, "nothing to search"},
      {{"--diff", "whole.dat"}, "nothing to compare"},
      {{"--history"}, "nothing to list"},
      {{"--import", "whole.csv", "--dry-run"}, "the table is not imported"},
      {{"--import", "whole.csv"}, "the table is not imported"},
      {{"--restore", "1"}, "nothing is restored"},
  };
  for (const auto& o : objects) {
    SCOPED_TRACE(o.object);
    VtSession s;
    ASSERT_TRUE(VtMakeScratch(s));
    const std::string file = s.game_dir + "/VENEMY.DAT";
    ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", MakeMonsterFile()));
    ASSERT_TRUE(VtPutGameFile(s, "whole.dat", MakeMonsterFile()));
    ASSERT_EQ(RunWithoutTerminal(s.game_dir, {"--export", "whole.csv"}).exit_code, 0);
    VtOptions as;
    if (std::string(o.object) == "unreadable") {
      ASSERT_EQ(chmod(file.c_str(), 0), 0);
      if (geteuid() == 0) {
        // Root may read any file: the program runs as nobody instead.
        as.user = kNobody;
        ASSERT_EQ(chmod(s.scratch.c_str(), 0755), 0);
        ASSERT_EQ(chmod(s.game_dir.c_str(), 0755), 0);
      }
    } else if (std::string(o.object) == "link to nothing") {
      ASSERT_EQ(unlink(file.c_str()), 0);
      ASSERT_EQ(symlink("gone.dat", file.c_str()), 0);
    } else {
      ASSERT_EQ(unlink(file.c_str()), 0);
      ASSERT_EQ(std::string(o.object) == "directory" ? mkdir(file.c_str(), 0755) : mkfifo(file.c_str(), 0644),
                0);
    }
    struct stat before {};
    ASSERT_EQ(lstat(file.c_str(), &before), 0);
    for (const auto& c : commands) {
      SCOPED_TRACE(c.args[0] + (c.args.size() > 2 ? " " + c.args[2] : std::string()));
      Ended r = RunWithoutTerminal(s.game_dir, c.args, as);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string("vmonedit: VENEMY.DAT: ") + o.reason + "; " + c.outcome + "\n");
      struct stat after {};
      ASSERT_EQ(lstat(file.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_size, before.st_size);
    }
    VtEnd(s);
  }
}

// ===== --check true to the program ========================================

// The editor in `dir`, under `o`: slot `slot` opened through the name
// question's #N, each key typed and waited out, then Q and Q.
void EditSlot(const std::string& dir, const VtOptions& o, int slot, std::initializer_list<std::string> keys) {
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  const std::string own = s.game_dir;
  s.game_dir = dir;
  ASSERT_TRUE(VtStart(s, o, {VMONEDIT_BINARY}));
  ASSERT_TRUE(VtWaitForText(s, "Command:"));
  VtType(s, "B");
  ASSERT_TRUE(VtWaitForText(s, "What monster do you want to edit?"));
  VtType(s, "#" + std::to_string(slot) + "\r");
  ASSERT_TRUE(VtWaitForText(s, "Command (Q to quit):"));
  for (const std::string& k : keys) {
    VtType(s, k);
    ASSERT_TRUE(VtSettle(s));
  }
  VtType(s, "Q");
  ASSERT_TRUE(VtWaitForText(s, "Command:"));
  ASSERT_TRUE(QuitsFromTheMenu(s));
  s.game_dir = own;
  VtEnd(s);
}

// One field of one slot.
void EditOnce(const std::string& dir, int slot, char key, const std::string& typed) {
  EditSlot(dir, VtOptions{}, slot, {std::string(1, key), typed + "\r"});
}

// The record's bytes as the editor and an import leave them are no fault:
// after a rename on the edit screen, an import that shortens a weapon, and
// an import that makes a new file, --check ends with 0 and says nothing;
// --strict tells the bytes as notes and keeps the exit code.
TEST(SysopE2e, CheckFindsNoFaultInWhatTheProgramWrote) {
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", MakeMonsterFile()));
  const std::string file = s.game_dir + "/VENEMY.DAT";
  // The editor: slot 9's name, "Rust Goblin", becomes "Rat".
  ASSERT_NO_FATAL_FAILURE(EditOnce(s.game_dir, 9, 'A', "Rat"));
  const std::string renamed = VtReadFile(file);
  ASSERT_EQ(renamed.substr(8 * kSampleRecordSize + kNameOffset, 4), std::string("\x03Rat"));
  ASSERT_NE(renamed[8 * kSampleRecordSize + kNameOffset + 5], '\0') << "the old name's tail stays";

  struct Step {
    const char* name;
    std::vector<std::string> args;  // run before the check; none for the editor's file above
  } steps[] = {
      {"AfterTheEditorsRename", {}},
      {"AfterAnImportShortensAWeapon", {"--import", "weapon.csv"}},
      {"AfterAnImportMakesTheFile", {"--import", "whole.csv"}},
  };
  ASSERT_TRUE(VtPutGameFile(s, "weapon.csv", "slot,weapon\n3,Fist\n"));
  Ended whole = RunWithoutTerminal(s.game_dir, {"--export", "whole.csv"});
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (std::string(step.name) == "AfterAnImportMakesTheFile") {
      ASSERT_EQ(unlink(file.c_str()), 0);
    }
    if (!step.args.empty()) {
      Ended made = RunWithoutTerminal(s.game_dir, step.args);
      ASSERT_EQ(made.exit_code, 0) << made.err;
    }
    Ended check = RunWithoutTerminal(s.game_dir, {"--check"});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_EQ(check.out + check.err, "");
  }
  // The rename's and the weapon's tails, made again, as notes.
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", renamed));
  ASSERT_EQ(RunWithoutTerminal(s.game_dir, {"--import", "weapon.csv"}).exit_code, 0);
  Ended strict = RunWithoutTerminal(s.game_dir, {"--check", "--strict"});
  EXPECT_EQ(strict.exit_code, 0);
  EXPECT_EQ(strict.out,
            "slot 3: weapon: note: 7 bytes after the text's end are not zero: ignored on reading, kept by an "
            "import; an editor that loads them saves zeros there\n"
            "slot 9: name: note: 8 bytes after the text's end are not zero: ignored on reading, kept by an "
            "import; an editor that loads them saves zeros there\n");
  // A save by an editor that loaded them: slot 1's gold.
  ASSERT_NO_FATAL_FAILURE(EditOnce(s.game_dir, 1, 'D', "77"));
  Ended after_save = RunWithoutTerminal(s.game_dir, {"--check", "--strict"});
  EXPECT_EQ(after_save.exit_code, 0);
  EXPECT_EQ(after_save.out, "");
  // What is typed or imported is stored as it is, faults and all, and then
  // found: an unknown colour code, another slot's name.
  ASSERT_NO_FATAL_FAILURE(EditOnce(s.game_dir, 2, 'G', "Gone `Zap"));
  ASSERT_TRUE(VtPutGameFile(s, "twin.csv", "slot,name\n4,Bog Goblin\n"));
  ASSERT_EQ(RunWithoutTerminal(s.game_dir, {"--import", "twin.csv"}).exit_code, 0);
  Ended faults = RunWithoutTerminal(s.game_dir, {"--check"});
  EXPECT_EQ(faults.exit_code, 1);
  EXPECT_EQ(faults.out,
            "slot 2: death: unknown colour code at character 6 (`Z, code 90)\n"
            "slot 4: name: slot 1 has the same name, and the name question finds that one; #4 opens this\n");
  VtEnd(s);
}

// ===== Colour codes for the eye ===========================================

// The plain table's rows, as --codes writes them without a terminal.
std::string PlainCodeRows() {
  std::string rows = "Code  What it does\n";
  for (const ColourCode& c : kColourCodes) {
    std::string code = std::string("`") + static_cast<char>(c.code);
    if (c.next != 0) code += static_cast<char>(c.next);
    code.resize(6, ' ');
    rows.append(code).append(c.does).append("\n");
  }
  return rows;
}

TEST(SysopE2e, CodesArePlainTextWithoutATerminalAndTheManualHoldsTheSameTable) {
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  Ended plain = RunWithoutTerminal(s.scratch, {"--codes"});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(plain.out.rfind(PlainCodeRows() + "\n", 0), 0u) << plain.out;
  // The manual's table, its backticks as troff writes them.
  std::string text = Manual();
  for (std::size_t at; (at = text.find("\\(ga")) != std::string::npos;) text.replace(at, 4, "`");
  EXPECT_NE(text.find(".ft CR\n" + PlainCodeRows() + ".ft\n"), std::string::npos);
  Ended help = RunWithoutTerminal(s.scratch, {"--help"});
  EXPECT_NE(help.out.find("\n  --codes "), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--codes shows them in their colours, and vmonedit(1) lists them"),
            std::string::npos);
  VtEnd(s);
}

// On a terminal, each code and its sample stand in the code's colour.
TEST(SysopE2e, CodesOnATerminalShowEachInItsOwnColour) {
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  VtOptions o;
  o.rows = 40;
  ASSERT_TRUE(VtStart(s, o, {VMONEDIT_BINARY, "--codes"}));
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.exit_code, 0);
  EXPECT_EQ(VtRowTrimmed(s, 1), "Code  Colour  What it does");
  int row = 2;
  for (const ColourCode& c : kColourCodes) {
    SCOPED_TRACE(c.does);
    EXPECT_NE(VtRowTrimmed(s, row).find(c.does), std::string::npos) << VtRowTrimmed(s, row);
    const VtCell code = VtCellAt(s, 2, row);
    const VtCell sample = VtCellAt(s, 8, row);
    if (c.effect == CodeEffect::kForeground) {
      EXPECT_EQ(code.fg, c.colour % 16);
      EXPECT_EQ(sample.text, "a");
      EXPECT_EQ(sample.fg, c.colour % 16);
      EXPECT_EQ(sample.bg, 0);
      EXPECT_EQ(sample.blink, c.colour >= 16);
    } else if (c.effect == CodeEffect::kBackground) {
      EXPECT_EQ(code.bg, c.colour % 8);
      EXPECT_EQ(sample.bg, c.colour % 8);
    }
    ++row;
  }
  VtEnd(s);
  // A terminal that takes no sequences, or of no type, gets the plain table.
  for (const std::optional<std::string>& term :
       {std::optional<std::string>("dumb"), std::optional<std::string>()}) {
    SCOPED_TRACE(term.value_or("TERM unset"));
    VtSession plain;
    ASSERT_TRUE(VtMakeScratch(plain));
    o.term = term;
    ASSERT_TRUE(VtStart(plain, o, {VMONEDIT_BINARY, "--codes"}));
    ASSERT_TRUE(VtWaitExit(plain));
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_EQ(VtRowTrimmed(plain, 1), "Code  What it does");
    EXPECT_EQ(VtProgramOutput(plain).find('\x1b'), std::string::npos);
    VtEnd(plain);
  }
}

// ===== Diff ================================================================

// --diff prints what the dry run of an import of the other file's table
// prints, byte for byte, for another game's directory and for a file; and
// says why it cannot compare what is no monster file.
TEST(SysopE2e, DiffPrintsWhatTheDryRunPrints) {
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", MakeMonsterFile()));
  ASSERT_EQ(mkdir((s.scratch + "/other").c_str(), 0755), 0);
  std::string other = FileWithNames({{3, "Gloom"}, {130, "Last `2One"}});
  other[6 * kSampleRecordSize + kGoldOffset] = 9;
  ASSERT_TRUE(WriteBytes(s.scratch + "/other/venemy.dat", other));
  Ended table = RunWithoutTerminal(s.scratch, {"--export", "-", "other"});
  ASSERT_EQ(table.exit_code, 0) << table.err;
  ASSERT_TRUE(WriteBytes(s.scratch + "/other.csv", table.out));
  Ended dry = RunWithoutTerminal(s.scratch, {"--import", "other.csv", "--dry-run", "game"});
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  ASSERT_EQ(dry.err, "vmonedit: 3 fields would change in 3 monsters\n");
  for (const char* given : {"other", "other/venemy.dat"}) {
    SCOPED_TRACE(given);
    Ended diff = RunWithoutTerminal(s.scratch, {"--diff", given, "game"});
    EXPECT_EQ(diff.exit_code, 0);
    EXPECT_EQ(diff.out, dry.out);
    EXPECT_EQ(diff.err, "vmonedit: 3 fields differ in 3 monsters\n");
  }
  Ended same = RunWithoutTerminal(s.game_dir, {"--diff", "VENEMY.DAT"});
  EXPECT_EQ(same.exit_code, 0);
  EXPECT_EQ(same.out, "slot,field,old,new\r\n");
  EXPECT_EQ(same.err, "vmonedit: nothing differs\n");

  ASSERT_TRUE(WriteBytes(s.scratch + "/short.dat", other.substr(0, 83 * kSampleRecordSize)));
  ASSERT_EQ(mkdir((s.scratch + "/empty").c_str(), 0755), 0);
  struct Refusal {
    const char* other;
    std::string err;
  } refusals[] = {
      {"short.dat", "vmonedit: short.dat: 19,837 bytes hold 83 whole records; a monster file has 132\n"},
      {"empty", "vmonedit: empty: there is no VENEMY.DAT in it\n"},
      {"missing", "vmonedit: missing: No such file or directory\n"},
      {"/dev/null", "vmonedit: /dev/null: not a monster file: neither a regular file nor a game directory\n"},
      // With no writer: an open that waited for one would never end.
      {"fifo", "vmonedit: fifo: not a monster file: neither a regular file nor a game directory\n"},
  };
  ASSERT_EQ(mkfifo((s.scratch + "/fifo").c_str(), 0600), 0);
  for (const Refusal& r : refusals) {
    Ended diff = RunWithoutTerminal(s.scratch, {"--diff", r.other, "game"});
    EXPECT_EQ(diff.exit_code, 1) << r.other;
    EXPECT_EQ(diff.out, "") << r.other;
    EXPECT_EQ(diff.err, r.err);
  }
  VtEnd(s);
}

// A file named on the command line (--diff's other file, --import's table)
// is opened as the monster file is: no terminal it may be becomes the
// program's own (a run without one, from cron, would take it), and nothing
// waits for a writer in the open. Every open of such a file says so.
TEST(SysopE2e, AFileNamedOnTheCommandLineIsOpenedAsTheMonsterFileIsOpened) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace";
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", MakeMonsterFile()));
  ASSERT_EQ(mkdir((s.scratch + "/other").c_str(), 0755), 0);
  ASSERT_TRUE(WriteBytes(s.scratch + "/other/VENEMY.DAT", MakeMonsterFile()));
  ASSERT_TRUE(WriteBytes(s.scratch + "/other.csv", "slot,gold\n1,5\n"));
  // A sanitizer's leak check cannot run under a tracer: off for the child.
  VtOptions o;
  const char* asan = std::getenv("ASAN_OPTIONS");
  o.environment = {std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                   "detect_leaks=0"};
  const std::vector<std::string> commands[] = {
      {"--diff", "other"}, {"--diff", "other/VENEMY.DAT"}, {"--import", "other.csv"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0] + " " + command[1]);
    const std::string trace = s.scratch + "/opens.trace";
    std::vector<std::string> args = {"-f", "-qq", "-e", "trace=open,openat", "-o", trace, VMONEDIT_BINARY};
    args.insert(args.end(), command.begin(), command.end());
    args.emplace_back("game");
    Ended r = RunProgram("/usr/bin/strace", s.scratch, args, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::istringstream lines(VtReadFile(trace));
    int opens = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("\"other") == std::string::npos && line.find("VENEMY.DAT\"") == std::string::npos) continue;
      ++opens;
      EXPECT_NE(line.find("O_NOCTTY"), std::string::npos) << line;
      EXPECT_NE(line.find("O_NONBLOCK"), std::string::npos) << line;
    }
    EXPECT_GE(opens, 2) << "the named file, and the monster file";
  }
  VtEnd(s);
}

// ===== History =============================================================

// The names in a directory, "." and ".." left out, in order.
std::vector<std::string> DirNames(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    (void)closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Runs that share one state directory, as one user's runs do.
struct HistoryGame {
  VtSession s;
  VtOptions o;
  std::string file;     // the monster file
  std::string history;  // the directory of its runs, once there is one

  bool Make(const std::string& bytes) {
    if (!VtMakeScratch(s) || !VtPutGameFile(s, "VENEMY.DAT", bytes)) return false;
    if (mkdir((s.scratch + "/state").c_str(), 0700) != 0) return false;
    o.environment = {"XDG_STATE_HOME=" + s.scratch + "/state"};
    file = s.game_dir + "/VENEMY.DAT";
    return true;
  }
  Ended Run(const std::vector<std::string>& args) { return RunWithoutTerminal(s.game_dir, args, o); }
  // The directories of the files' runs: one here.
  std::vector<std::string> Places() {
    std::vector<std::string> places;
    const std::string base = s.scratch + "/state/vmonedit/history/";
    for (const std::string& dir : DirNames(base)) places.push_back(std::string(base).append(dir).append("/"));
    return places;
  }
  // The copies kept, by name.
  std::vector<std::string> Runs() {
    std::vector<std::string> names;
    for (const std::string& place : Places())
      for (const std::string& name : DirNames(place))
        if (name != "path") names.push_back(name);
    return names;
  }
  std::string Copy(const std::string& name) {
    for (const std::string& place : Places()) {
      std::string bytes = VtReadFile(std::string(place).append(name));
      if (!bytes.empty()) return bytes;
    }
    return "";
  }
  // One editor's run in this game: monster #7 opened, each key typed and
  // waited out, then Q and the menu's own quit.
  void EditSeven(std::initializer_list<std::string> keys) { EditSlot(s.game_dir, o, 7, keys); }
  ~HistoryGame() { VtEnd(s); }
};

// The bytes after a text's end are kept too: a copy is the file byte for
// byte.
std::string FileWithTails() {
  std::string bytes = MakeMonsterFile();
  bytes[4 * kSampleRecordSize + kNameOffset + 50] = 'z';
  bytes[131 * kSampleRecordSize + kDeathOffset + 99] = 'y';
  return bytes;
}

// An editor's run of several saves keeps one copy; an import and a restore
// keep one each; a restore puts a run's file back byte for byte, and a
// restore of the restore's own run undoes it; --diff N prints what that
// restore would change.
TEST(SysopE2e, HistoryKeepsOneCopyPerRunAndRestoresByteForByte) {
  HistoryGame g;
  const std::string original = FileWithTails();
  ASSERT_TRUE(g.Make(original));
  Ended none = g.Run({"--history"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "vmonedit: no run has changed VENEMY.DAT since its history began\n");

  // One editor run, two saves.
  ASSERT_NO_FATAL_FAILURE(g.EditSeven({"D", "1234\r", "C", "77\r"}));
  EXPECT_EQ(g.Runs(), std::vector<std::string>{"1.run"});
  EXPECT_TRUE(g.Copy("1.run") == original) << "run 1's copy is the file as it was";
  const std::string edited = VtReadFile(g.file);
  ASSERT_NE(edited, original);

  ASSERT_TRUE(VtPutGameFile(g.s, "gold.csv", "slot,gold\n9,4444\n"));
  ASSERT_EQ(g.Run({"--import", "gold.csv"}).exit_code, 0);
  const std::string imported = VtReadFile(g.file);
  EXPECT_TRUE(g.Copy("2.run") == edited);

  Ended listed = g.Run({"--history"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  const std::regex line("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  ASSERT_TRUE(std::regex_search(listed.out, line)) << listed.out;
  EXPECT_EQ(std::regex_replace(listed.out, line, "TIME"),
            "1  TIME  2 fields in 1 monster\n2  TIME  1 field in 1 monster\n");

  // What a restore of run 1 would change, as a diff of the copy.
  ASSERT_TRUE(WriteBytes(g.s.scratch + "/one.dat", original));
  Ended by_number = g.Run({"--diff", "1"});
  Ended by_file = RunWithoutTerminal(g.s.scratch, {"--diff", "one.dat", "game"}, g.o);
  EXPECT_EQ(by_number.exit_code, 0) << by_number.err;
  EXPECT_EQ(by_number.out, by_file.out);
  EXPECT_NE(by_number.out.find("\r\n7,gold,1234,"), std::string::npos) << by_number.out;
  // A file named like a run is given as a path.
  ASSERT_TRUE(WriteBytes(g.s.scratch + "/1", edited));
  Ended named = RunWithoutTerminal(g.s.scratch, {"--diff", "./1", "game"}, g.o);
  EXPECT_EQ(named.exit_code, 0) << named.err;
  EXPECT_EQ(named.err, "vmonedit: 1 field differs in 1 monster\n");

  Ended restored = g.Run({"--restore", "1"});
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_EQ(restored.err,
            "vmonedit: VENEMY.DAT is back as it was before run 1 (3 fields in 2 monsters changed); vmonedit "
            "--restore 3 undoes this\n");
  EXPECT_TRUE(VtReadFile(g.file) == original);
  EXPECT_TRUE(g.Copy("3.run") == imported);
  ASSERT_EQ(g.Run({"--restore", "3"}).exit_code, 0);
  EXPECT_TRUE(VtReadFile(g.file) == imported);
  Ended again = g.Run({"--restore", "4"});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_TRUE(VtReadFile(g.file) == original);
  Ended same = g.Run({"--restore", "4"});
  EXPECT_EQ(same.err, "vmonedit: VENEMY.DAT is as it was before run 4; nothing changed\n");
  EXPECT_EQ(g.Runs().size(), 5u) << "a restore that changes nothing is no run";

  struct Refusal {
    std::string number;
    int exit_code;
    std::string err;
  } refusals[] = {
      {"9", 1, "vmonedit: run 9 of VENEMY.DAT is not kept; vmonedit --history lists those that are\n"},
      {"x1", 2, "vmonedit: --restore: not a run number: x1 (vmonedit --history lists them)\n"},
      {"0", 2, "vmonedit: --restore: not a run number: 0 (vmonedit --history lists them)\n"},
  };
  for (const Refusal& r : refusals) {
    Ended refused = g.Run({"--restore", r.number});
    EXPECT_EQ(refused.exit_code, r.exit_code) << r.number;
    EXPECT_EQ(refused.err, r.err);
  }
  EXPECT_TRUE(VtReadFile(g.file) == original);
  // What a restore wrote is no fault to the check.
  Ended check = g.Run({"--check"});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_EQ(check.out, "");
  // Beside an editor, a restore is refused and the file left alone ...
  VtSession e;
  ASSERT_TRUE(VtMakeScratch(e));
  const std::string own = e.game_dir;
  e.game_dir = g.s.game_dir;
  ASSERT_TRUE(VtStart(e, g.o, {VMONEDIT_BINARY}));
  ASSERT_TRUE(VtWaitForText(e, "Command:"));
  Ended beside = g.Run({"--restore", "2"});
  EXPECT_EQ(beside.exit_code, 1);
  EXPECT_NE(beside.err.find("VENEMY.DAT is being edited"), std::string::npos) << beside.err;
  // ... while the list of runs and a comparison with one are read beside it,
  // where the system has locks of an open file; without, they are refused.
  Ended history_beside = g.Run({"--history"});
  Ended diff_beside = g.Run({"--diff", "2"});
  if (kReadersBesideAnEditor) {
    EXPECT_EQ(history_beside.exit_code, 0) << history_beside.err;
    EXPECT_EQ(std::count(history_beside.out.begin(), history_beside.out.end(), '\n'), 5);
    EXPECT_EQ(diff_beside.exit_code, 0) << diff_beside.err;
  } else {
    for (const Ended* r : {&history_beside, &diff_beside}) {
      EXPECT_EQ(r->exit_code, 1);
      EXPECT_NE(r->err.find("VENEMY.DAT is being edited"), std::string::npos) << r->err;
    }
  }
  EXPECT_TRUE(VtReadFile(g.file) == original);
  ASSERT_TRUE(QuitsFromTheMenu(e));
  e.game_dir = own;
  VtEnd(e);
}

// A file this user may not write, or one on a file system mounted
// read-only: the editor, an import and a restore stop at their first open
// with its runtime error, and the line after it says why and what may be
// done instead; the file is left as it was, and --diff shows the restore.
TEST(SysopE2e, AFileThatMayNotBeWrittenIsToldByItsReasonAndWhatToDoInstead) {
  const std::string restore_instead =
      "nothing is restored; --diff with the run's number shows what the restore would change\n";
  const struct Way {
    const char* name;
    int exit_code;       // the runtime error's number
    const char* reason;  // the system's, in the line after it
    std::string export_instead;
    std::string restore_instead;
  } ways[] = {
      {"ReadOnlyFile", 5, "Permission denied", "--export reads a read-only file\n", restore_instead},
      // Last: where it cannot be made, the test ends skipped.
      {"ReadOnlyMount", 150, "Read-only file system",
       "the file system is mounted read-only; --export reads the file\n",
       "the file system is mounted read-only; " + restore_instead},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    HistoryGame g;
    ASSERT_TRUE(g.Make(MakeMonsterFile()));
    ASSERT_TRUE(VtPutGameFile(g.s, "gold.csv", "slot,gold\n1,5\n"));
    std::string dir = g.s.game_dir;
    const bool mount_it = std::string(w.name) == "ReadOnlyMount";
    if (mount_it) {
      if (geteuid() != 0) GTEST_SKIP() << kNeedsRootToBindMount;
      dir = g.s.scratch + "/mounted";
      ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
      ASSERT_EQ(mount(g.s.game_dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    } else if (geteuid() == 0) {
      // Root may write any file: the runs are nobody's, in nobody's state directory.
      g.o.user = kNobody;
      ASSERT_EQ(chmod(g.s.scratch.c_str(), 0755), 0);
      for (const std::string& path : {g.s.game_dir, g.file, g.s.scratch + "/state"})
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0) << path;
    }
    // Taken down however the case ends, before the scratch directory is removed.
    const std::shared_ptr<void> mounted(nullptr, [&](void*) {
      if (mount_it) (void)umount(dir.c_str());
    });
    // Run 1, while the file may be written.
    ASSERT_EQ(RunWithoutTerminal(dir, {"--import", "gold.csv"}, g.o).exit_code, 0);
    ASSERT_TRUE(VtPutGameFile(g.s, "gold.csv", "slot,gold\n1,6\n"));
    if (mount_it) {
      ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
          << std::strerror(errno);
    } else {
      ASSERT_EQ(chmod(g.file.c_str(), 0444), 0);
    }
    const std::string before = VtReadFile(g.file);
    const std::string told =
        std::string("vmonedit: VENEMY.DAT: ") + w.reason + " (opening it to read and write); ";
    const struct {
      std::vector<std::string> args;  // none: the editor, in a terminal
      const char* place;              // the runtime error's
      std::string instead;
    } commands[] = {{{}, "13A4:0062", w.export_instead},
                    {{"--import", "gold.csv"}, "1B6E:0040", w.export_instead},
                    {{"--restore", "1"}, "1B6E:0040", w.restore_instead}};
    for (const auto& c : commands) {
      SCOPED_TRACE(c.args.empty() ? "editor" : c.args[0]);
      char runtime_error[40];
      (void)std::snprintf(runtime_error, sizeof runtime_error, "Runtime error %03d at %s.", w.exit_code,
                          c.place);
      Ended r{-1, "", ""};
      if (c.args.empty()) {
        // The runtime error's line is on its screen; the next, on standard error.
        VtSession e;
        ASSERT_TRUE(VtMakeScratch(e));
        const std::string own = e.game_dir;
        e.game_dir = dir;
        VtOptions eo = g.o;
        eo.stderr_to_file = true;
        ASSERT_TRUE(VtStart(e, eo, {VMONEDIT_BINARY}));
        ASSERT_TRUE(VtWaitExit(e));
        EXPECT_NE(VtScreenText(e).find(runtime_error), std::string::npos) << VtScreenText(e);
        r = {e.exit_code, "", std::string(runtime_error) + "\r\n" + VtReadFile(e.stderr_path)};
        e.game_dir = own;
        VtEnd(e);
      } else {
        r = RunWithoutTerminal(dir, c.args, g.o);
      }
      EXPECT_EQ(r.exit_code, w.exit_code);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string(runtime_error) + "\r\n" + told + c.instead);
      EXPECT_TRUE(VtReadFile(g.file) == before);
    }
    Ended diff = RunWithoutTerminal(dir, {"--diff", "1"}, g.o);
    EXPECT_EQ(diff.exit_code, 0) << diff.err;
    EXPECT_EQ(diff.err, "vmonedit: 1 field differs in 1 monster\n");
  }
}

// Older than the limit of days, as copies of long ago are.
bool Backdate(const std::string& path, int days) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time(nullptr) - static_cast<time_t>(days) * 24 * 60 * 60;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// At least the last RUNS runs, and every run of the last DAYS days,
// whichever is more: 50 and 30 unless VMONEDIT_HISTORY says otherwise.
TEST(SysopE2e, HistoryKeepsTheLastRunsOrTheLastDaysWhicheverIsMore) {
  HistoryGame g;
  ASSERT_TRUE(g.Make(MakeMonsterFile()));
  ASSERT_TRUE(VtPutGameFile(g.s, "a.csv", "slot,gold\n1,11\n"));
  ASSERT_TRUE(VtPutGameFile(g.s, "b.csv", "slot,gold\n1,22\n"));
  // Each call is one run: an import that changes slot 1's gold.
  bool gold_is_a = false;
  auto runs = [&](int n) {
    for (int i = 0; i < n; ++i) {
      gold_is_a = !gold_is_a;
      ASSERT_EQ(g.Run({"--import", gold_is_a ? "a.csv" : "b.csv"}).exit_code, 0);
    }
  };
  ASSERT_NO_FATAL_FAILURE(runs(2));
  const std::string base = g.s.scratch + "/state/vmonedit/history";
  ASSERT_EQ(DirNames(base).size(), 1u);
  const std::string dir = base + "/" + DirNames(base)[0];
  // 58 more copies from 40 days ago: by default the last 50 runs stay.
  for (int n = 3; n <= 60; ++n)
    ASSERT_TRUE(WriteBytes(dir + "/" + std::to_string(n) + ".run", MakeMonsterFile()));
  for (int n = 1; n <= 60; ++n) ASSERT_TRUE(Backdate(dir + "/" + std::to_string(n) + ".run", 40));
  ASSERT_NO_FATAL_FAILURE(runs(1));
  std::vector<std::string> kept = g.Runs();
  EXPECT_EQ(kept.size(), 50u);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "12.run"), 1);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "11.run"), 0);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "61.run"), 1);

  // Two runs and no days: the rest go, old or new.
  g.o.environment.push_back("VMONEDIT_HISTORY=2:0");
  ASSERT_NO_FATAL_FAILURE(runs(2));
  EXPECT_EQ(g.Runs(), (std::vector<std::string>{"62.run", "63.run"}));
  // One run and 30 days: the young ones stay, the old one goes.
  g.o.environment.back() = "VMONEDIT_HISTORY=1:30";
  ASSERT_NO_FATAL_FAILURE(runs(2));
  ASSERT_TRUE(Backdate(dir + "/62.run", 31));
  ASSERT_NO_FATAL_FAILURE(runs(2));
  EXPECT_EQ(g.Runs(), (std::vector<std::string>{"63.run", "64.run", "65.run", "66.run", "67.run"}));
  // A value that is no limit is said, and the defaults hold.
  g.o.environment.back() = "VMONEDIT_HISTORY=lots";
  Ended told = g.Run({"--import", gold_is_a ? "b.csv" : "a.csv"});
  EXPECT_EQ(told.exit_code, 0);
  EXPECT_NE(told.err.find("vmonedit: VMONEDIT_HISTORY=lots is not RUNS:DAYS; 50 runs and 30 days are kept\n"),
            std::string::npos)
      << told.err;
  EXPECT_EQ(g.Runs().size(), 6u);
}

// An import that makes the file had nothing to keep.
TEST(SysopE2e, HistoryOfANewFileBeginsAfterItIsMade) {
  HistoryGame g;
  ASSERT_TRUE(g.Make(MakeMonsterFile()));
  Ended table = g.Run({"--export", "whole.csv"});
  ASSERT_EQ(table.exit_code, 0) << table.err;
  ASSERT_EQ(unlink(g.file.c_str()), 0);
  Ended made = g.Run({"--import", "whole.csv"});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(made.err, "vmonedit: VENEMY.DAT made with 132 monsters\n");
  EXPECT_EQ(g.Runs(), std::vector<std::string>{});
  Ended listed = g.Run({"--history"});
  EXPECT_EQ(listed.out, "");
}

// The history is that of the monster file as its directory's name finds
// it, in any letter case, as DOS found it: a file renamed to another case
// keeps its runs, and one gone is listed and made again from them.
TEST(SysopE2e, HistoryFollowsTheMonsterFileInAnyLetterCase) {
  const std::string original = FileWithTails();
  const std::regex time("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  const struct Case {
    const char* name;
    const char* then;  // what venemy.dat is renamed to after its run; null: it is removed
    std::string history_out;
    std::string history_err;
    std::string restore_err;
  } cases[] = {
      {"RenamedToUpperCase", "VENEMY.DAT", "1  TIME  1 field in 1 monster\n", "",
       "vmonedit: VENEMY.DAT is back as it was before run 1 (1 field in 1 monster changed); vmonedit --restore "
       "2 "
       "undoes this\n"},
      {"RenamedToMixedCase", "Venemy.Dat", "1  TIME  1 field in 1 monster\n", "",
       "vmonedit: VENEMY.DAT is back as it was before run 1 (1 field in 1 monster changed); vmonedit --restore "
       "2 "
       "undoes this\n"},
      {"Gone", nullptr, "1  TIME  the file gone\n",
       "vmonedit: there is no VENEMY.DAT in the current directory; vmonedit --restore 1 makes it again from "
       "the "
       "newest whole copy\n",
       "vmonedit: VENEMY.DAT is made again as it was before run 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryGame g;
    ASSERT_TRUE(g.Make(original));
    const std::string lower = g.s.game_dir + "/venemy.dat";
    ASSERT_EQ(rename(g.file.c_str(), lower.c_str()), 0);
    ASSERT_TRUE(VtPutGameFile(g.s, "gold.csv", "slot,gold\n9,4444\n"));
    ASSERT_EQ(g.Run({"--import", "gold.csv"}).exit_code, 0);
    ASSERT_EQ(g.Places().size(), 1u);
    const std::string named = VtReadFile(g.Places()[0] + "path");
    EXPECT_EQ(named.substr(named.rfind('/') + 1), "VENEMY.DAT") << "kept under the name in upper case";
    const std::string now = c.then != nullptr ? g.s.game_dir + "/" + c.then : g.file;
    ASSERT_EQ(c.then != nullptr ? rename(lower.c_str(), now.c_str()) : unlink(lower.c_str()), 0);
    Ended listed = g.Run({"--history"});
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_EQ(std::regex_replace(listed.out, time, "TIME"), c.history_out);
    EXPECT_EQ(listed.err, c.history_err);
    Ended diff = g.Run({"--diff", "1"});
    EXPECT_EQ(diff.exit_code, 0) << diff.err;
    Ended restored = g.Run({"--restore", "1"});
    EXPECT_EQ(restored.exit_code, 0);
    EXPECT_EQ(restored.err, c.restore_err);
    EXPECT_TRUE(VtReadFile(now) == original) << "put back at the name it has";
    EXPECT_EQ(g.Places().size(), 1u);
  }
}

// Two files in one directory whose names differ only in case: its name
// finds VENEMY.DAT, exactly that name before any other case. The other,
// venemy.dat, is another file where a link from another game leads to it,
// and keeps its runs apart: neither is put back from the other's.
TEST(SysopE2e, HistoryKeepsTwoFilesDifferingInCaseApart) {
  HistoryGame g;
  const std::string first = FileWithTails();
  const std::string second = FileWithNames({{3, "Gloom"}});
  ASSERT_TRUE(g.Make(first));
  ASSERT_TRUE(WriteBytes(g.s.game_dir + "/venemy.dat", second));
  const std::string linked = g.s.scratch + "/linked";
  ASSERT_EQ(mkdir(linked.c_str(), 0755), 0);
  ASSERT_EQ(symlink((g.s.game_dir + "/venemy.dat").c_str(), (linked + "/VENEMY.DAT").c_str()), 0);
  ASSERT_TRUE(WriteBytes(g.s.scratch + "/gold.csv", "slot,gold\n9,4444\n"));
  ASSERT_EQ(g.Run({"--import", "../gold.csv"}).exit_code, 0);
  ASSERT_EQ(RunWithoutTerminal(linked, {"--import", "../gold.csv"}, g.o).exit_code, 0);
  std::vector<std::string> named;
  for (const std::string& place : g.Places()) {
    const std::string path = VtReadFile(place + "path");
    named.push_back(path.substr(path.rfind('/') + 1));
  }
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::string>{"VENEMY.DAT", "venemy.dat"})) << "each under its own name";
  const std::string first_edited = VtReadFile(g.file);
  ASSERT_TRUE(first_edited != first);
  Ended restored = RunWithoutTerminal(linked, {"--restore", "1"}, g.o);
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_TRUE(VtReadFile(g.s.game_dir + "/venemy.dat") == second);
  EXPECT_TRUE(VtReadFile(g.file) == first_edited);
  EXPECT_EQ(g.Run({"--restore", "1"}).exit_code, 0);
  EXPECT_TRUE(VtReadFile(g.file) == first);
  EXPECT_TRUE(VtReadFile(g.s.game_dir + "/venemy.dat") == second);
}

// A game directory that no path can name (each save's journal works from
// directory descriptors) keeps its history too: listed and put back.
TEST(SysopE2e, HistoryIsKeptForAGameDirectoryDeeperThanAnyPath) {
  HistoryGame g;
  const std::string original = FileWithTails();
  ASSERT_TRUE(g.Make(original));
  const std::string part(200, 'd');
  std::string down;  // the shell's way there, a part at a time
  int dir = open(g.s.scratch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (std::size_t length = 0; dir >= 0 && length <= PATH_MAX + 200; length += part.size() + 1) {
    const int next =
        mkdirat(dir, part.c_str(), 0755) == 0 ? openat(dir, part.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    close(dir);
    dir = next;
    down += "cd -P " + part + " && ";
  }
  ASSERT_GE(dir, 0);
  auto put = [&](const char* name, const std::string& bytes) {
    const int fd = openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool ok = fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (fd >= 0) close(fd);
    return ok;
  };
  auto read_back = [&] {
    std::string bytes(original.size() + 1, '\0');
    const int fd = openat(dir, "VENEMY.DAT", O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? read(fd, bytes.data(), bytes.size()) : -1;
    if (fd >= 0) close(fd);
    bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    return bytes;
  };
  ASSERT_TRUE(put("VENEMY.DAT", original));
  ASSERT_TRUE(put("gold.csv", "slot,gold\n9,4444\n"));
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", down + "exec \"$0\" \"$@\"", VMONEDIT_BINARY});
    return RunProgram("/bin/sh", g.s.scratch, args, g.o);
  };
  Ended imported = run({"--import", "gold.csv"});
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_EQ(imported.err, "vmonedit: 1 field changed in 1 monster\n");
  ASSERT_EQ(g.Places().size(), 1u);
  struct stat deep {};
  ASSERT_EQ(fstat(dir, &deep), 0);
  char named[64];
  (void)std::snprintf(named, sizeof named, "%llx-%llx/VENEMY.DAT", static_cast<unsigned long long>(deep.st_dev),
                      static_cast<unsigned long long>(deep.st_ino));
  EXPECT_EQ(VtReadFile(g.Places()[0] + "path"), named) << "named by its directory's device and inode";
  Ended listed = run({"--history"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  const std::regex time("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  EXPECT_EQ(std::regex_replace(listed.out, time, "TIME"), "1  TIME  1 field in 1 monster\n");
  Ended restored = run({"--restore", "1"});
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_TRUE(read_back() == original);
  close(dir);
  // The scratch directory's own removal goes by paths; rm takes it apart
  // a directory at a time.
  EXPECT_EQ(RunProgram("/bin/rm", g.s.scratch, {"-rf", part}).exit_code, 0);
}

// A state directory that another user could change keeps no history: the
// run says so and saves all the same.
TEST(SysopE2e, HistoryIsKeptOnlyWhereNoOtherUserCouldChangeIt) {
  HistoryGame g;
  ASSERT_TRUE(g.Make(MakeMonsterFile()));
  ASSERT_TRUE(VtPutGameFile(g.s, "a.csv", "slot,gold\n1,11\n"));
  ASSERT_TRUE(VtPutGameFile(g.s, "b.csv", "slot,gold\n1,22\n"));
  const std::string state = g.s.scratch + "/state";
  const std::string own = state + "/vmonedit";
  const std::string elsewhere = g.s.scratch + "/elsewhere";
  struct Case {
    const char* name;
    std::function<bool()> make;
    std::string said;  // after "this run keeps no history: "
  } cases[] = {
      {"AStateDirectoryOthersMayWrite",
       [&] { return mkdir(own.c_str(), 0700) == 0 && chmod(own.c_str(), 0777) == 0; },
       own + ": it is not the user's own"},
      {"ALinkedStateDirectory",
       [&] { return mkdir(elsewhere.c_str(), 0700) == 0 && symlink(elsewhere.c_str(), own.c_str()) == 0; },
       own + ": Not a directory"},
      {"AHistoryOthersMayWrite",
       [&] {
         return mkdir(own.c_str(), 0700) == 0 && mkdir((own + "/history").c_str(), 0700) == 0 &&
                chmod((own + "/history").c_str(), 0777) == 0;
       },
       own + "/history/"},
  };
  bool a = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(own);
    std::filesystem::remove_all(elsewhere);
    ASSERT_TRUE(c.make());
    a = !a;
    Ended r = g.Run({"--import", a ? "a.csv" : "b.csv"});
    EXPECT_EQ(r.exit_code, 0);
    const std::string head = "vmonedit: this run keeps no history: " + c.said;
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nvmonedit: 1 field changed in 1 monster\n"), std::string::npos) << r.err;
    EXPECT_EQ(g.Runs(), std::vector<std::string>{});
  }
  // A copy that others may write counts for nothing: not listed, not put back.
  std::filesystem::remove_all(own);
  std::filesystem::remove_all(elsewhere);
  a = !a;
  ASSERT_EQ(g.Run({"--import", a ? "a.csv" : "b.csv"}).exit_code, 0);
  ASSERT_EQ(g.Runs(), std::vector<std::string>{"1.run"});
  ASSERT_EQ(chmod((g.Places()[0] + "1.run").c_str(), 0666), 0);
  Ended listed = g.Run({"--history"});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(listed.out, "");
  const std::string before = VtReadFile(g.file);
  Ended restored = g.Run({"--restore", "1"});
  EXPECT_EQ(restored.exit_code, 1);
  EXPECT_TRUE(VtReadFile(g.file) == before);
  // A kept run behind a state directory that others may now write is
  // refused for that reason, not as a run that was never kept.
  ASSERT_EQ(chmod((g.Places()[0] + "1.run").c_str(), 0600), 0);
  ASSERT_EQ(chmod(own.c_str(), 0777), 0);
  const std::string unread = "the history of VENEMY.DAT is not read: " + own + ": it is not the user's own\n";
  Ended listed_unread = g.Run({"--history"});
  EXPECT_EQ(listed_unread.err, "vmonedit: " + unread);
  Ended restore_unread = g.Run({"--restore", "1"});
  EXPECT_EQ(restore_unread.exit_code, 1);
  EXPECT_EQ(restore_unread.err, "vmonedit: " + unread);
  Ended diff_unread = g.Run({"--diff", "1"});
  EXPECT_EQ(diff_unread.exit_code, 1);
  EXPECT_EQ(diff_unread.err, "vmonedit: 1: " + unread);
  EXPECT_TRUE(VtReadFile(g.file) == before);
}

// ===== A damaged file and its history =====================================

// The rows of a dry run's table of changes whose slot is past `whole`.
std::string RowsPast(const std::string& table, int whole) {
  std::string rows;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] >= '0' && line[0] <= '9' && std::stoi(line) > whole) rows += line + "\n";
  return rows;
}

// What is at the monster file's name once a run has changed it: the
// history lists its runs, --diff 1 shows what --restore 1 would change
// (the monsters the file lacks as new), and --restore 1 puts the file
// back whole, keeping what it replaced as a run of its own; what no
// restore may replace is refused and left as it is, its runs still listed.
TEST(SysopE2e, ADamagedOrMissingFileIsListedComparedAndPutBackFromItsHistory) {
  const std::string original = FileWithTails();
  // The file after the run below, and every field of run 1's copy as new,
  // as the dry run of its table into no file shows it.
  std::string edited;
  std::string all_new;
  {
    HistoryGame side;
    ASSERT_TRUE(side.Make(original));
    ASSERT_EQ(side.Run({"--export", "../original.csv"}).exit_code, 0);
    ASSERT_TRUE(VtPutGameFile(side.s, "gold.csv", "slot,gold\n9,4444\n"));
    ASSERT_EQ(side.Run({"--import", "gold.csv"}).exit_code, 0);
    edited = VtReadFile(side.file);
    ASSERT_EQ(mkdir((side.s.scratch + "/none").c_str(), 0755), 0);
    Ended dry = RunWithoutTerminal(side.s.scratch + "/none", {"--import", "../original.csv", "--dry-run"});
    ASSERT_EQ(dry.exit_code, 0) << dry.err;
    all_new = dry.out;
  }
  const std::string header = "slot,field,old,new\r\n";
  const std::string advice = "vmonedit --restore 1 puts back the newest whole copy\n";
  const std::string not_replaced =
      "vmonedit: VENEMY.DAT: not a plain file; no restore replaces it while it is there; with it moved away, "
      "vmonedit --restore 1 makes the file again from the newest whole copy\n";
  const struct State {
    const char* name;
    std::function<bool(const std::string&)> make;  // from the edited file at that path
    int whole;                                     // its whole records; -1 for none that a restore replaces
    std::string history_what;                      // the listing's word on run 1
    std::string history_err;
    std::string diff_err;  // after the state's line, which history_err begins with
    std::string restore_err;
    std::string kept;  // what run 2's copy holds: the file the restore replaced
  } states[] = {
      {"Missing", [](const std::string& f) { return unlink(f.c_str()) == 0; }, 0, "the file gone",
       "vmonedit: there is no VENEMY.DAT in the current directory; vmonedit --restore 1 makes it again from "
       "the "
       "newest whole copy\n",
       "vmonedit: 132 monsters are missing from VENEMY.DAT\n",
       "vmonedit: VENEMY.DAT is made again as it was before run 1\n", ""},
      {"Empty", [](const std::string& f) { return truncate(f.c_str(), 0) == 0; }, 0, "132 monsters cut off",
       "vmonedit: VENEMY.DAT: 0 bytes hold 0 whole records; a monster file has 132; " + advice,
       "vmonedit: 132 monsters are missing from VENEMY.DAT\n",
       "vmonedit: VENEMY.DAT: 0 bytes hold 0 whole records; a monster file has 132\n"
       "vmonedit: VENEMY.DAT is back as it was before run 1 (132 monsters put back); run 2 keeps the file it "
       "replaced\n",
       ""},
      {"ThousandBytes", [](const std::string& f) { return truncate(f.c_str(), 1000) == 0; }, 4,
       "128 monsters cut off",
       "vmonedit: VENEMY.DAT: 1,000 bytes hold 4 whole records; a monster file has 132; " + advice,
       "vmonedit: 128 monsters are missing from VENEMY.DAT\n",
       "vmonedit: VENEMY.DAT: 1,000 bytes hold 4 whole records; a monster file has 132\n"
       "vmonedit: VENEMY.DAT is back as it was before run 1 (128 monsters put back); run 2 keeps the file it "
       "replaced\n",
       edited.substr(0, 1000)},
      {"OneRecordShort", [](const std::string& f) { return truncate(f.c_str(), 131 * kSampleRecordSize) == 0; },
       131, "1 field in 1 monster, and 1 monster cut off",
       "vmonedit: VENEMY.DAT: 31,309 bytes hold 131 whole records; a monster file has 132; " + advice,
       "vmonedit: 1 field differs in 1 monster, and 1 monster is missing from VENEMY.DAT\n",
       "vmonedit: VENEMY.DAT: 31,309 bytes hold 131 whole records; a monster file has 132\n"
       "vmonedit: VENEMY.DAT is back as it was before run 1 (1 field in 1 monster changed, and 1 monster put "
       "back); run 2 keeps the file it replaced\n",
       edited.substr(0, 131 * kSampleRecordSize)},
      {"OneByteLong", [](const std::string& f) { return WriteBytes(f, VtReadFile(f) + "x"); }, 132,
       "1 field in 1 monster",
       "vmonedit: VENEMY.DAT holds more than 132 records; those past 132 are not compared\n",
       "vmonedit: 1 field differs in 1 monster\n",
       "vmonedit: VENEMY.DAT holds more than 132 records; this restore drops those past 132\n"
       "vmonedit: VENEMY.DAT is back as it was before run 1 (1 field in 1 monster changed); vmonedit --restore "
       "2 undoes this\n",
       edited + "x"},
      // The runs are listed beside what no restore replaces.
      {"ADirectory", [](const std::string& f) { return unlink(f.c_str()) == 0 && mkdir(f.c_str(), 0755) == 0; },
       -1, "not told: what is at its name is not read", not_replaced,
       "vmonedit: VENEMY.DAT: not a plain file; nothing to compare\n",
       "vmonedit: VENEMY.DAT: not a plain file; nothing is restored\n", ""},
      {"AFifo", [](const std::string& f) { return unlink(f.c_str()) == 0 && mkfifo(f.c_str(), 0644) == 0; }, -1,
       "not told: what is at its name is not read", not_replaced,
       "vmonedit: VENEMY.DAT: not a plain file; nothing to compare\n",
       "vmonedit: VENEMY.DAT: not a plain file; nothing is restored\n", ""},
  };
  const std::regex time("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  for (const State& st : states) {
    SCOPED_TRACE(st.name);
    HistoryGame g;
    ASSERT_TRUE(g.Make(original));
    ASSERT_TRUE(VtPutGameFile(g.s, "gold.csv", "slot,gold\n9,4444\n"));
    ASSERT_EQ(g.Run({"--import", "gold.csv"}).exit_code, 0);
    ASSERT_TRUE(VtReadFile(g.file) == edited);
    Ended whole_diff = g.Run({"--diff", "1"});
    ASSERT_EQ(whole_diff.out.rfind(header + "9,gold,4444,", 0), 0u) << whole_diff.out;
    ASSERT_TRUE(st.make(g.file));
    struct stat before {};
    const bool there = lstat(g.file.c_str(), &before) == 0;
    // (A FIFO is not opened: no writer would come.)
    const std::string damaged = there && S_ISREG(before.st_mode) ? VtReadFile(g.file) : "";

    Ended listed = g.Run({"--history"});
    Ended diff = g.Run({"--diff", "1"});
    // The same file named as a file, not as a run, is compared the same way.
    ASSERT_TRUE(WriteBytes(g.s.scratch + "/original.dat", original));
    Ended by_file = g.Run({"--diff", "../original.dat"});
    EXPECT_EQ(by_file.exit_code, diff.exit_code);
    EXPECT_TRUE(by_file.out == diff.out);
    EXPECT_EQ(by_file.err, diff.err);
    EXPECT_EQ(listed.err, st.history_err);
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_EQ(std::regex_replace(listed.out, time, "TIME"), "1  TIME  " + st.history_what + "\n");
    if (st.whole < 0) {
      EXPECT_EQ(diff.exit_code, 1);
      EXPECT_EQ(diff.out, "");
      EXPECT_EQ(diff.err, st.diff_err);
    } else {
      EXPECT_EQ(diff.exit_code, 0);
      const std::string state_line = st.history_err.substr(0, st.history_err.find("; vmonedit --restore"));
      EXPECT_EQ(diff.err, (st.whole < 132 ? state_line + "\n" : st.history_err) + st.diff_err);
      const std::string rows = (st.whole >= 9 ? whole_diff.out : header) + RowsPast(all_new, st.whole);
      EXPECT_TRUE(diff.out == rows) << Lines(diff.out) << " lines, not " << Lines(rows) << ":\n"
                                    << diff.out.substr(0, 300);
    }

    Ended restored = g.Run({"--restore", "1"});
    EXPECT_EQ(restored.err, st.restore_err);
    if (st.whole < 0) {
      EXPECT_EQ(restored.exit_code, 1);
      struct stat after {};
      ASSERT_EQ(lstat(g.file.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(g.Runs(), std::vector<std::string>{"1.run"});
      // Moved away, as the listing says, it leaves a missing file to make again.
      ASSERT_EQ(rename(g.file.c_str(), (g.s.scratch + "/moved").c_str()), 0);
      Ended made = g.Run({"--restore", "1"});
      EXPECT_EQ(made.exit_code, 0) << made.err;
      EXPECT_TRUE(VtReadFile(g.file) == original);
      continue;
    }
    EXPECT_EQ(restored.exit_code, 0);
    EXPECT_TRUE(VtReadFile(g.file) == original) << "put back byte for byte";
    if (!there) {
      // Made as an import makes a new file: the user's, with the mode the umask leaves.
      const mode_t mask = umask(0);
      umask(mask);
      struct stat made {};
      ASSERT_EQ(lstat(g.file.c_str(), &made), 0);
      EXPECT_TRUE(S_ISREG(made.st_mode));
      EXPECT_EQ(made.st_uid, geteuid());
      EXPECT_EQ(made.st_mode & 07777, 0666 & ~mask);
    }
    // The restore is a run like any other: what it replaced is kept,
    // where there was a file; a whole one can be put back again.
    EXPECT_EQ(g.Runs(),
              there ? (std::vector<std::string>{"1.run", "2.run"}) : std::vector<std::string>{"1.run"});
    if (there) {
      EXPECT_TRUE(VtReadFile(g.Places()[0] + "2.run") == damaged);
    }
    EXPECT_TRUE(damaged == st.kept);
    Ended undo = g.Run({"--restore", "2"});
    if (st.whole == 132) {
      EXPECT_EQ(undo.exit_code, 0) << undo.err;
      EXPECT_TRUE(VtReadFile(g.file) == edited);
    } else {
      EXPECT_EQ(undo.exit_code, 1);
      EXPECT_TRUE(VtReadFile(g.file) == original);
    }
    Ended check = g.Run({"--check"});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  }
}

// An editor's run whose saves wrote back what was there (Enter in a field,
// Escape, both of which save) changed nothing, and keeps nothing.
TEST(SysopE2e, HistoryKeepsNothingOfAnEditorsRunThatChangedNothing) {
  HistoryGame g;
  ASSERT_TRUE(g.Make(MakeMonsterFile()));
  ASSERT_NO_FATAL_FAILURE(g.EditSeven({"D", "\r", "A", "\x1b"}));
  EXPECT_TRUE(VtReadFile(g.file) == MakeMonsterFile());
  EXPECT_EQ(g.Runs(), std::vector<std::string>{});
  Ended listed = g.Run({"--history"});
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(listed.err, "vmonedit: no run has changed VENEMY.DAT since its history began\n");
}

// A disk that fills while a file's history is begun (a file-size limit
// makes the same short write) fails that run's save, and leaves the name of
// the file cut short in its place; the next run with room keeps its copy
// all the same, instead of taking the place for another file's.
TEST(SysopE2e, HistoryBegunOnAFullDiskIsKeptByTheNextRun) {
  HistoryGame g;
  ASSERT_TRUE(g.Make(MakeMonsterFile()));
  ASSERT_TRUE(VtPutGameFile(g.s, "gold.csv", "slot,gold\n1,11\n"));
  VtOptions full = g.o;
  full.file_size_limit = 8;
  Ended failed = RunWithoutTerminal(g.s.game_dir, {"--import", "gold.csv"}, full);
  EXPECT_EQ(failed.exit_code, 101) << failed.err;
  EXPECT_TRUE(VtReadFile(g.file) == MakeMonsterFile());
  ASSERT_EQ(g.Places().size(), 1u) << "the place was begun";
  // The place holds no run yet, and the readers say just that.
  struct Reader {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  } readers[] = {
      {{"--history"}, 0, "vmonedit: no run has changed VENEMY.DAT since its history began\n"},
      {{"--diff", "1"}, 1, "vmonedit: 1: no such run is kept; vmonedit --history lists those that are\n"},
  };
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.args[0]);
    Ended none = g.Run(r.args);
    EXPECT_EQ(none.exit_code, r.exit_code);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, r.err);
  }
  Ended roomy = g.Run({"--import", "gold.csv"});
  EXPECT_EQ(roomy.exit_code, 0);
  EXPECT_EQ(roomy.err, "vmonedit: 1 field changed in 1 monster\n");
  EXPECT_EQ(g.Runs(), std::vector<std::string>{"1.run"});
  EXPECT_TRUE(g.Copy("1.run") == MakeMonsterFile());
  Ended listed = g.Run({"--history"});
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(Lines(listed.out), 1) << listed.out;
}

// ===== The manual for sysops ===============================================

// The manual's examples come first, before the options and long before the
// saves, the terminal and the signals; and the tasks they give do what it
// says, on the sample game, in the order given.
TEST(SysopE2e, TheManualsExamplesComeFirstAndWork) {
  const std::string manual = Manual();
  const std::size_t examples = manual.find("\n.SH EXAMPLES\n");
  ASSERT_NE(examples, std::string::npos);
  EXPECT_EQ(manual.find("\n.SH", manual.find("\n.SH DESCRIPTION\n") + 1), examples);
  for (const char* later : {"\n.SH OPTIONS\n", "\n.SH \"SAVING\"\n", "\n.SH \"TERMINAL\"\n", "\n.SH SIGNALS\n"})
    EXPECT_GT(manual.find(later), examples) << later;
  const std::string section = manual.substr(examples, manual.find("\n.SH", examples + 1) - examples);
  int tasks = 0;
  for (std::size_t at = section.find("\n.TP"); at != std::string::npos; at = section.find("\n.TP", at + 1))
    ++tasks;
  EXPECT_EQ(tasks, 10);

  HistoryGame g;
  ASSERT_TRUE(g.Make(MakeMonsterFile()));
  ASSERT_EQ(mkdir((g.s.scratch + "/varn-test").c_str(), 0755), 0);
  ASSERT_TRUE(WriteBytes(g.s.scratch + "/varn-test/VENEMY.DAT", FileWithNames({{3, "Gloom"}})));
  struct Task {
    std::string as_written;  // in the manual, with /srv/varn for the game
    std::vector<std::string> args;
    int exit_code;
    std::string out_holds;
  } tasks_run[] = {
      {"vmonedit \\-\\-find 'cinder hound' /srv/varn",
       {"--find", "cinder hound", "game"},
       0,
       "  #42  Cinder Hound of the Sunken Mill\n"},
      {"vmonedit \\-\\-export monsters.csv /srv/varn", {"--export", "monsters.csv", "game"}, 0, ""},
      {"printf 'slot,gold\\en3,500\\en' | vmonedit \\-\\-import \\- /srv/varn",
       {"--import", "gold.csv", "game"},
       0,
       ""},
      {"vmonedit \\-\\-history /srv/varn", {"--history", "game"}, 0, "1  "},
      {"vmonedit \\-\\-diff 7 /srv/varn", {"--diff", "1", "game"}, 0, "3,gold,500,"},
      {"vmonedit \\-\\-restore 7 /srv/varn", {"--restore", "1", "game"}, 0, ""},
      {"vmonedit \\-\\-import monsters.csv \\-\\-dry\\-run /srv/varn",
       {"--import", "monsters.csv", "--dry-run", "game"},
       0,
       "slot,field,old,new\r\n"},
      {"vmonedit \\-\\-diff /srv/varn\\-test /srv/varn", {"--diff", "varn-test", "game"}, 0, "3,name,"},
      {"vmonedit \\-\\-check /srv/varn", {"--check", "game"}, 0, ""},
      {"vmonedit \\-\\-codes", {"--codes"}, 0, "`r1"},
      {"vmonedit \\-\\-export \\- /srv/varn", {"--export", "-", "game"}, 0, "slot,name,"},
  };
  ASSERT_TRUE(WriteBytes(g.s.scratch + "/gold.csv", "slot,gold\n3,500\n"));
  for (const Task& t : tasks_run) {
    SCOPED_TRACE(t.as_written);
    EXPECT_NE(section.find(t.as_written), std::string::npos) << "the manual gives it";
    Ended r = RunWithoutTerminal(g.s.scratch, t.args, g.o);
    EXPECT_EQ(r.exit_code, t.exit_code) << r.err;
    EXPECT_NE(r.out.find(t.out_holds), std::string::npos) << r.out.substr(0, 200);
  }
  EXPECT_TRUE(VtReadFile(g.file) == MakeMonsterFile()) << "the restore took the import back";
}

}  // namespace
