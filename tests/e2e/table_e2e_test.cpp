// --export and --import through the real program's command line: without a
// terminal, with their exit codes and messages, and refused while an
// editor on a terminal holds the monster file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/monstergen.h"
#include "tests/support/platform.h"
#include "tests/support/recordlayout.h"
#include "tests/support/vtdriver.h"

namespace {

// The steps build on each other: the table exported before the gold is changed later serves to put
// the file back.
TEST(TableE2e, ExportAndImportNeedNoTerminal) {
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  const std::string old_bytes = MakeMonsterFile();
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", old_bytes));

  Ended to_stdout = RunWithoutTerminal(s.game_dir, {"--export"});
  EXPECT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.err, "");
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // output begins with the header line.
  EXPECT_EQ(to_stdout.out.rfind("slot,name,weapon,strength,gold,hit_points,experience,death\r\n", 0), 0u);
  // The header line and 132 lines after it.
  EXPECT_EQ(Lines(to_stdout.out), 133);

  Ended to_file = RunWithoutTerminal(s.game_dir, {"--export=table.csv"});
  EXPECT_EQ(to_file.exit_code, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(VtReadFile(s.game_dir + "/table.csv"), to_stdout.out);

  // A table may carry just the columns to change: here slot 7's gold and nothing else.
  ASSERT_TRUE(VtPutGameFile(s, "gold.csv", "slot,gold\n7,4321\n"));
  Ended imported = RunWithoutTerminal(s.game_dir, {"--import", "gold.csv"});
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_EQ(imported.out, "");
  EXPECT_EQ(imported.err, "vmonedit: 1 field changed in 1 monster\n");
  // A lone "-" as the value sends the table to standard output, like --export without one.
  Ended again = RunWithoutTerminal(s.game_dir, {"--export", "-"});
  EXPECT_NE(again.out.find("\r\n7,"), std::string::npos);
  EXPECT_NE(again.out.find(",4321,"), std::string::npos) << "slot 7's gold";

  // The full table names every field again, but only slot 7's gold differs from the file, so the
  // count is 1 and the old bytes come back exactly.
  Ended back = RunWithoutTerminal(s.game_dir, {"--import", "table.csv"});
  EXPECT_EQ(back.exit_code, 0) << back.err;
  EXPECT_EQ(back.err, "vmonedit: 1 field changed in 1 monster\n");
  EXPECT_EQ(VtReadFile(s.game_dir + "/VENEMY.DAT"), old_bytes);
  // The same table a second time finds nothing to change, which still counts as success.
  Ended same = RunWithoutTerminal(s.game_dir, {"--import", "table.csv"});
  EXPECT_EQ(same.exit_code, 0) << same.err;
  EXPECT_EQ(same.err, "vmonedit: nothing changed\n");
  VtEnd(s);
}

// A table typed at the terminal: the import says first that it reads it
// there and how it ends, so that a forgotten FILE does not look like a hang.
TEST(TableE2e, AnImportFromTheTerminalSaysHowTheTableEnds) {
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", MakeMonsterFile()));
  ASSERT_TRUE(VtStart(s, {}, {VMONEDIT_BINARY, "--import", "-"}));
  ASSERT_TRUE(
      VtWaitForText(s, "vmonedit: reading the table from the terminal; Ctrl-D on a line alone ends it"));
  VtType(s, "slot,gold\r7,4321\r\x04");
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.exit_code, 0);
  EXPECT_NE(VtScreenText(s).find("vmonedit: 1 field changed in 1 monster"), std::string::npos)
      << VtScreenText(s);
  Ended table = RunWithoutTerminal(s.game_dir, {"--export", "-"});
  EXPECT_NE(table.out.find(",4321,"), std::string::npos) << "slot 7's gold";
  // Read from a file, it says nothing of the kind.
  ASSERT_TRUE(VtPutGameFile(s, "gold.csv", "slot,gold\n7,22\n"));
  Ended piped = RunWithoutTerminal(s.game_dir, {"--import", "gold.csv"});
  EXPECT_EQ(piped.err, "vmonedit: 1 field changed in 1 monster\n");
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

// Where no file has the name exactly, one in another letter case is the
// monster file, the first of them in byte order, whatever order the
// directory lists them in; an exact name beats them all.
TEST(TableE2e, AmongNamesInOtherCasesTheFirstInByteOrderIsTheMonsterFile) {
  // Each file's slot 1 gold tells them apart.
  auto file_with_gold = [](char gold) {
    std::string bytes = MakeMonsterFile();
    bytes.replace(kGoldOffset, 4, std::string{gold, 0, 0, 0});
    return bytes;
  };
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  for (const char* name : {"venemy.dat", "Venemy.Dat", "VENEMY.dat"})
    ASSERT_TRUE(VtPutGameFile(s, name, file_with_gold(name[1] == 'e' ? (name[0] == 'v' ? 11 : 22) : 33)));
  Ended r = RunWithoutTerminal(s.game_dir, {"--export", "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\r\n1,Bog Goblin,serrated spear,21,33,"), std::string::npos) << r.out.substr(0, 200);
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", file_with_gold(44)));
  r = RunWithoutTerminal(s.game_dir, {"--export", "-"});
  EXPECT_NE(r.out.find("\r\n1,Bog Goblin,serrated spear,21,44,"), std::string::npos) << r.out.substr(0, 200);
  VtEnd(s);
}

// --check and --dry-run read the game in DIR, name it in what they say,
// and leave every byte and time of the file as it was.
TEST(TableE2e, CheckAndDryRunNameTheGameAndChangeNothing) {
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  std::string bytes = MakeMonsterFile();
  // Slot 5 starts after four whole records. Four bytes replace four, so the file keeps its length
  // and every other field its place.
  bytes.replace(4 * kSampleRecordSize + kGoldOffset, 4, 4,
                '\0');  // slot 5's gold: 0, never stored by the editor
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", bytes));
  ASSERT_TRUE(VtPutGameFile(s, "gold.csv", "slot,gold\n5,77\n"));
  const std::string file = s.game_dir + "/VENEMY.DAT";
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);

  // Run from the directory above the game, so "game" is found only through the DIR argument.
  // Findings go to standard output and make the exit code 1.
  Ended check = RunWithoutTerminal(s.scratch, {"--check", "game"});
  EXPECT_EQ(check.exit_code, 1) << check.err;
  EXPECT_EQ(check.out, "slot 5: gold: 0 is outside 1 to 32000\n");
  EXPECT_EQ(check.err, "");

  // The table's path is taken from the working directory, not from DIR, hence "game/gold.csv". The
  // changes go to standard output as a table, the summary to standard error.
  Ended dry = RunWithoutTerminal(s.scratch, {"--import", "game/gold.csv", "--dry-run", "game"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_EQ(dry.out, "slot,field,old,new\r\n5,gold,0,77\r\n");
  EXPECT_EQ(dry.err, "vmonedit: 1 field would change in 1 monster\n");

  Ended none = RunWithoutTerminal(s.scratch, {"--check", "."});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err, "vmonedit: there is no VENEMY.DAT in .; nothing to check\n");

  struct stat after;
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  // A new file renamed over the old one would have another inode number, and the change time moves
  // even when the modification time is set back.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(VtReadFile(file), bytes);

  // The same import without --dry-run does store 77, which clears the one finding, so the check
  // after it is silent and exits with 0.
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

// True once the process holds `path` open, as /proc shows it; false after
// ten seconds.
bool Holds(pid_t pid, const std::string& path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  for (int tries = 0; tries < 1000; ++tries) {
    for (int fd = 0; fd < 16; ++fd) {
      char target[4096];
      const ssize_t n = readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1);
      if (n > 0 && path == std::string(target, static_cast<std::size_t>(n))) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A table's FILE may be a pipe as a shell's <(...) gives it, a FIFO whose
// writer comes later, or a terminal: each is read to its end. The open
// waits for nothing and makes no terminal the program's own (a run without
// one, from cron, would take it); the wait for a writer holds no lock.
TEST(TableE2e, ATableIsReadFromAPipeAFifoOrATerminalAsGiven) {
  if (access("/proc/self/fd", X_OK) != 0) GTEST_SKIP() << "needs /proc to see what the program holds open";
  const std::string table = "slot,gold\n1,5\n";
  struct Case {
    const char* name;
    // Starts the import of a table from `file` in s, or runs it to its end;
    // then gives it the table. False where it could not.
    std::function<bool(VtSession& s, const std::string& file)> feed;
  } cases[] = {
      {"ProcessSubstitution",
       [&](VtSession& s, const std::string&) {
         VtOptions o;
         o.no_terminal = true;
         return VtStart(s, o, {"/bin/bash", "-c", "exec \"$0\" --import <(cat table.csv)", VMONEDIT_BINARY});
       }},
      {"FifoWhoseWriterComesLater",
       [&](VtSession& s, const std::string& file) {
         VtOptions o;
         o.no_terminal = true;
         if (mkfifo(file.c_str(), 0600) != 0 || !VtStart(s, o, {VMONEDIT_BINARY, "--import", file}))
           return false;
         EXPECT_TRUE(Holds(s.pid, file)) << "the open waits for no writer";
         // Long enough for a read to find no writer yet, and no table.
         std::this_thread::sleep_for(std::chrono::milliseconds(200));
         Ended beside = RunWithoutTerminal(s.game_dir, {"--import", "same.csv"});
         EXPECT_EQ(beside.err, "vmonedit: nothing changed\n") << "no lock is held while a writer is awaited";
         const int writer = open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
         EXPECT_GE(writer, 0) << "the import still reads: " << std::strerror(errno);
         const bool written =
             writer >= 0 && write(writer, table.data(), table.size()) == static_cast<ssize_t>(table.size());
         if (writer >= 0) close(writer);
         return written;
       }},
      {"TerminalOfNoSession",
       [&](VtSession& s, const std::string&) {
         int master = -1;
         int slave = -1;
         char name[256];
         if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
         (void)fcntl(master, F_SETFD, FD_CLOEXEC);
         // Held by the program alone: what Holds sees is its own open.
         close(slave);
         VtOptions o;
         o.no_terminal = true;
         bool fed = VtStart(s, o, {VMONEDIT_BINARY, "--import", name}) && Holds(s.pid, name);
         pid_t session = 0;
         EXPECT_NE(ioctl(master, TIOCGSID, &session), 0) << "the terminal is session " << session << "'s";
         // A line, and the end of the input as a terminal gives it.
         const std::string typed = table + "\x04";
         fed = fed && write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
         fed = fed && VtWaitExit(s);
         close(master);
         return fed;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VtSession s;
    ASSERT_TRUE(VtMakeScratch(s));
    ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", MakeMonsterFile()));
    ASSERT_TRUE(VtPutGameFile(s, "table.csv", table));
    ASSERT_TRUE(VtPutGameFile(s, "same.csv", "slot,gold\n1," + std::to_string(SampleMonsterAt(1).gold) + "\n"));
    ASSERT_TRUE(c.feed(s, s.scratch + "/fifo"));
    ASSERT_TRUE(VtWaitExit(s));
    EXPECT_EQ(s.exit_code, 0);
    EXPECT_EQ(VtReadFile(s.stderr_path), "vmonedit: 1 field changed in 1 monster\n");
    std::string bytes;
    for (int k = 1; k <= kSampleRecordCount; ++k) {
      SampleMonster m = SampleMonsterAt(k);
      if (k == 1) m.gold = 5;
      bytes += EncodeMonster(m);
    }
    EXPECT_TRUE(VtReadFile(s.game_dir + "/VENEMY.DAT") == bytes);
    VtEnd(s);
  }
}

}  // namespace
