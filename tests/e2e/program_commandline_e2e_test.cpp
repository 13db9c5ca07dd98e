// The command line of the real program: --help, --version and every other
// argument answered without a terminal and without touching the game's
// files; a game directory named on the command line edited on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/editscript.h"
#include "tests/support/monstergen.h"
#include "tests/support/vtdriver.h"

namespace {

struct Answer {
  std::vector<std::string> args;  // after the program's name
  int exit_code;
  std::string stdout_starts;  // what standard output begins with; "" for nothing at all
  std::string stderr_holds;   // a text standard error holds; "" for nothing at all
  int stderr_lines;           // lines on standard error
};

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// Without a terminal, in a game directory holding the sample file: a program
// that tried to take a terminal would end with 1, and one that opened the
// file for writing would change its time.
TEST(CommandLineE2e, AnsweredWithoutATerminalAndWithoutTouchingTheFile) {
  const std::string usage = "Usage: vmonedit [OPTION] [DIR]";
  const Answer answers[] = {
      {{"--help"}, 0, usage + "\n", "", 0},
      {{"--version"}, 0, std::string("vmonedit ") + VMONEDIT_VERSION + "\n", "", 0},
      {{"--help", "/no/such/dir"}, 0, usage + "\n", "", 0},
      {{"--codes", "/no/such/dir"}, 0, "Code  What it does\n", "", 0},
      {{"--bogus"}, 2, "", "vmonedit: --bogus: unknown option\n" + usage, 2},
      {{"-h"}, 2, "", usage, 2},
      {{"--help=x"}, 2, "", usage, 2},
      {{"--help", "--version"}, 2, "", usage, 2},
      {{"one", "two"}, 2, "", usage, 2},
      {{"/no/such/dir"}, 3, "", "vmonedit: cannot work in /no/such/dir: No such file or directory\n", 1},
      {{"VENEMY.DAT"}, 3, "", "cannot work in VENEMY.DAT: Not a directory\n", 1},
      {{"--check"}, 0, "", "", 0},
      {{"--check", "--dry-run"}, 2, "", "vmonedit: --dry-run: goes only with --import\n" + usage, 2},
  };
  for (const Answer& a : answers) {
    std::string shown = "vmonedit";
    for (const std::string& arg : a.args) shown += " " + arg;
    SCOPED_TRACE(shown);
    VtSession s;
    ASSERT_TRUE(VtMakeScratch(s));
    const std::string file = s.game_dir + "/VENEMY.DAT";
    ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", MakeMonsterFile()));
    struct stat before;
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    VtOptions o;
    o.no_terminal = true;
    std::vector<std::string> argv = {VMONEDIT_BINARY};
    argv.insert(argv.end(), a.args.begin(), a.args.end());
    ASSERT_TRUE(VtStart(s, o, argv));
    ASSERT_TRUE(VtWaitExit(s));
    EXPECT_EQ(s.exit_code, a.exit_code);
    const std::string out = VtReadFile(s.stdout_path);
    const std::string err = VtReadFile(s.stderr_path);
    if (a.stdout_starts.empty()) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_TRUE(StartsWith(out, a.stdout_starts)) << out;
    }
    if (a.stderr_holds.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(a.stderr_holds), std::string::npos) << err;
    }
    EXPECT_EQ(Lines(err), a.stderr_lines) << err;
    struct stat after;
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(ReadBytes(file), MakeMonsterFile());
    EXPECT_EQ(VtGameDirNames(s), std::vector<std::string>{"VENEMY.DAT"});
    VtEnd(s);
  }
}

// A name from outside is repeated with every byte that is not printable
// ASCII as "?": a directory, an option, a table's name and TERM could each
// set the terminal's title, or worse, where the message is shown.
TEST(CommandLineE2e, NamesFromOutsideAreRepeatedWithoutTheirControls) {
  const std::string title = "\x1b]0;pwned\x07";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::optional<std::string> term;  // with a terminal, this TERM; else none
    std::string says;
  } cases[] = {
      {"DIR",
       {"/no/" + title},
       std::nullopt,
       "vmonedit: cannot work in /no/?]0;pwned?: No such file or directory\n"},
      {"an option", {"--" + title}, std::nullopt, "vmonedit: --?]0;pwned?: unknown option\n"},
      {"an import's FILE",
       {"--import", title + ".csv"},
       std::nullopt,
       "vmonedit: ?]0;pwned?.csv: No such file or directory\n"},
      {"an export's FILE",
       {"--export", title + "/x.csv"},
       std::nullopt,
       "vmonedit: ?]0;pwned?/x.csv: No such file or directory\n"},
      {"DIR in a message of the table",
       {"--export", "--", "g\tx"},
       std::nullopt,
       "vmonedit: there is no VENEMY.DAT in g?x; nothing to export\n"},
      {"TERM", {}, "xterm" + title, "TERM=xterm?]0;pwned? is not in the terminfo database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VtSession s;
    ASSERT_TRUE(VtMakeScratch(s));
    ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", MakeMonsterFile()));
    ASSERT_EQ(mkdir((s.game_dir + "/g\tx").c_str(), 0755), 0);
    VtOptions o;
    o.no_terminal = !c.term.has_value();
    o.term = c.term;
    o.stderr_to_file = true;
    std::vector<std::string> argv = {VMONEDIT_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(VtStart(s, o, argv));
    ASSERT_TRUE(VtWaitExit(s));
    EXPECT_NE(s.exit_code, 0);
    const std::string err = VtReadFile(s.stderr_path);
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    for (char ch : err) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch <= 0x7E)) << static_cast<int>(ch);
    VtEnd(s);
  }
}

// An answer that cannot be written is a failure, not a silent success.
TEST(CommandLineE2e, AnAnswerThatCannotBeWrittenEndsWithOne) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const std::string command =
        std::string(VMONEDIT_BINARY) + " " + option + " >/dev/full 2>/dev/null </dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
  }
}

// A pipe whose reader is gone is such a failure too, not a death by SIGPIPE.
TEST(CommandLineE2e, AnAnswerToAPipeWithoutAReaderEndsWithOne) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(fds[1], 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execl(VMONEDIT_BINARY, VMONEDIT_BINARY, option, static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
  }
}

// The help names every option the usage line stands for.
TEST(CommandLineE2e, HelpListsTheOptions) {
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  VtOptions o;
  o.no_terminal = true;
  ASSERT_TRUE(VtStart(s, o, {VMONEDIT_BINARY, "--help"}));
  ASSERT_TRUE(VtWaitExit(s));
  const std::string out = VtReadFile(s.stdout_path);
  EXPECT_NE(out.find("\n  --help "), std::string::npos) << out;
  EXPECT_NE(out.find("\n  --version "), std::string::npos) << out;
  EXPECT_NE(out.find("DIR"), std::string::npos) << out;
  for (const char* option : {"--export", "--import", "--dry-run", "--check"})
    EXPECT_NE(out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  EXPECT_NE(out.find("#N (N from 1 to 132) opens slot N"), std::string::npos) << out;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << out.substr(start, end - start);
  VtEnd(s);
}

// On a terminal, a bad option leaves it as it was: not a byte written to
// it, its mode unchanged.
TEST(CommandLineE2e, ABadOptionLeavesTheTerminalAlone) {
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", MakeMonsterFile()));
  VtOptions o;
  o.stderr_to_file = true;
  ASSERT_TRUE(VtStart(s, o, {VMONEDIT_BINARY, "--edit"}));
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.exit_code, 2);
  EXPECT_EQ(VtProgramOutput(s), "");
  EXPECT_EQ(VtModeChanges(s), "");
  EXPECT_NE(VtReadFile(s.stderr_path).find("Usage: vmonedit"), std::string::npos);
  VtEnd(s);
}

// `vmonedit DIR` edits DIR's file, a relative DIR from where it was started,
// and leaves a monster file in the current directory alone.
TEST(CommandLineE2e, EditsTheGameInTheDirectoryNamed) {
  VtSession s;
  ASSERT_TRUE(VtMakeScratch(s));
  const std::string other = s.scratch + "/other";
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  const std::string theirs = MakeMonsterFile();
  ASSERT_TRUE(WriteBytes(other + "/VENEMY.DAT", theirs));
  const std::string here = MakeMonsterFile(kSampleRecordCount + 1);
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", here));
  ASSERT_TRUE(VtStart(s, VtOptions{}, {VMONEDIT_BINARY, "../other"}));
  ASSERT_TRUE(VtWaitForText(s, "Command:")) << VtScreenText(s);
  ASSERT_TRUE(VtSettle(s));
  const SampleMonster first = SampleMonsterAt(1);
  ASSERT_NE(first.gold, 123);
  ASSERT_NO_FATAL_FAILURE(EditGoldAndQuit(s, first.name, "123"));
  EXPECT_EQ(s.exit_code, 0);
  const std::string saved = ReadBytes(other + "/VENEMY.DAT");
  ASSERT_EQ(saved.size(), theirs.size());
  std::string expected = theirs;
  const std::string gold = {'\x7B', '\0', '\0', '\0'};  // 123, least significant byte first
  expected.replace(65, 4, gold);
  EXPECT_EQ(saved, expected);
  EXPECT_EQ(ReadBytes(s.game_dir + "/VENEMY.DAT"), here);
  VtEnd(s);
}

}  // namespace
