// vmonedit: edits the monster file of the game in the current directory, or
// in the directory the command line names.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>

#include "config.h"
#include "console/printable.h"
#include "dosfile/doscall.h"
#include "dosfile/dosfile.h"
#include "dosfile/editlock.h"
#include "dosfile/history.h"
#include "editor/mainprogram.h"
#include "monsters/monsterfile.h"
#include "program/commandline.h"
#include "table/historycommand.h"
#include "table/lookcommand.h"
#include "table/tablecommand.h"
#include "terminal/terminal.h"

namespace {

// A directory is held for its name's sake alone: O_PATH needs no right to
// read it; POSIX's O_SEARCH the right to search it; else it must be readable.
#if HAVE_O_PATH
constexpr int kHoldDirectory = O_PATH;
#elif defined(O_SEARCH)
constexpr int kHoldDirectory = O_SEARCH;
#else
constexpr int kHoldDirectory = O_RDONLY;
#endif

// Why the terminal could not be taken, on standard error. TERM says what
// the terminal can do.
void SayWhyNoTerminal(const TerminalStartResult& result) {
  if (!result.has_terminal) {
    (void)std::fputs("vmonedit: needs a terminal; start it from one, in the game's directory\n", stderr);
    return;
  }
  const char* value = std::getenv("TERM");
  // TERM may hold anything, and is repeated where the terminal is not yet ours.
  const PrintableName term = Printable(value != nullptr ? value : "");
  switch (result.entry) {
    case EntryStatus::kTermUnset:
      (void)std::fputs("vmonedit: TERM is not set; set it to the terminal's type, such as xterm-256color\n",
                       stderr);
      break;
    case EntryStatus::kNoDatabase:
      (void)std::fputs("vmonedit: no terminfo database was found; install ncurses-base or set TERMINFO\n",
                       stderr);
      break;
    case EntryStatus::kUnknown:
      (void)std::fprintf(stderr, "vmonedit: the terminal type TERM=%s is not in the terminfo database\n",
                         term.text);
      break;
    case EntryStatus::kUnreadable:
      (void)std::fprintf(
          stderr, "vmonedit: the terminfo entry of TERM=%s is not a plain file; it is not read\n", term.text);
      break;
    case EntryStatus::kNotAnsi:
      (void)std::fprintf(
          stderr,
          "vmonedit: the terminal type TERM=%s does not take ANSI sequences; needs one that does, "
          "such as xterm or linux\n",
          term.text);
      break;
    case EntryStatus::kCannotAddress:
      (void)std::fprintf(
          stderr, "vmonedit: the terminal type TERM=%s cannot place the cursor; needs a full-screen terminal\n",
          term.text);
      break;
    case EntryStatus::kUsable:
      break;
  }
}

// The game's directory named on the command line, for the words after the
// run's end; null for the current directory.
struct ProgramState {
  const char* game_dir;  // DIR as given, or null
};

ProgramState program;

// The screen's advice for a missing monster file speaks of the current
// directory and of copying the program; where DIR was given, one more line
// on standard error, after the terminal is given back, says which directory
// was meant and how a file is made there. Where something that is no plain
// file it may read stands at the name, the line says what, DIR or not: an
// import would not make a file there.
void AdviseOnMissingFile() {
  if (!MonsterFileMissingAtStart()) return;
  const MonsterFilePlace place = MonsterFilePlaceOf(program.game_dir);
  if (FindMonsterFile(place, "the editor works only on a plain file it may read") !=
          MonsterFilePresence::kMissing ||
      program.game_dir == nullptr)
    return;
  const PrintableName dir = Printable(program.game_dir);
  (void)std::fprintf(stderr,
                     "vmonedit: there is no %.*s %s; vmonedit --import FILE %s makes one from a table "
                     "of all %d monsters\n",
                     static_cast<int>(kMonsterFileName.size()), kMonsterFileName.data(), place.where, dir.text,
                     kMonsterSlots);
}

// A table command, in the game's directory; given_in holds where it was
// given, or is -1. Never inlined: the commands' buffers would join main's
// frame, whose pages the stack-clash probes touch as it is made, in the
// editor's run too.
[[gnu::noinline]] int RunTableCommand(const CommandLine& command, int given_in) {
  if (command.action == CommandAction::kCheck) return RunCheck(command.game_dir, command.modified);
  if (command.action == CommandAction::kFind) return RunFind(command.value, command.game_dir);
  if (command.action == CommandAction::kHistory) return RunHistory(command.game_dir);
  // Every run that changes the file keeps it as it was first.
  DosKeepHistory();
  if (command.action == CommandAction::kRestore) return RunRestore(command.value, command.game_dir);
  const TableRequest request = {command.value, given_in >= 0 ? given_in : AT_FDCWD, command.game_dir,
                                command.modified};
  if (command.action == CommandAction::kDiff) return RunDiff(request);
  return command.action == CommandAction::kExport ? RunExport(request) : RunImport(request);
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit must fail the write (runtime error 101, the old file
  // kept), not kill the program halfway through a save.
#ifdef SIGXFSZ  // a system with file-size limits (Windows has none)
  (void)std::signal(SIGXFSZ, SIG_IGN);
#endif
  // The command line is answered before the terminal is taken or any file
  // touched. The environment is read when the terminal is taken: TERM and
  // where its terminfo entry lies (TERMINFO, TERMINFO_DIRS, HOME), and the
  // locale's LC_ALL, LC_CTYPE and LANG for whether it takes UTF-8; and by the
  // file services, for where a save's journal goes when the game's directory
  // may not hold it and for the history (XDG_STATE_HOME, else HOME), and how
  // much history is kept (VMONEDIT_HISTORY).
  const CommandLine command = ParseCommandLine(argc, argv);
  const bool table = command.action == CommandAction::kExport || command.action == CommandAction::kImport ||
                     command.action == CommandAction::kCheck || command.action == CommandAction::kFind ||
                     command.action == CommandAction::kDiff || command.action == CommandAction::kHistory ||
                     command.action == CommandAction::kRestore;
  if (command.action != CommandAction::kEdit && !table) return AnswerCommandLine(command);
  if (command.action == CommandAction::kExport && NamesADirectory(command.value))
    return RefuseDirectoryAsTable(command.value);
  // A table's relative name is taken from where the command was given, not from DIR.
  const bool names_a_table = command.action == CommandAction::kExport ||
                             command.action == CommandAction::kImport || command.action == CommandAction::kDiff;
  const int given_in = names_a_table ? SysOpen(".", kHoldDirectory | O_DIRECTORY | O_CLOEXEC, 0) : -1;
  if (!EnterGameDirectory(command.game_dir)) return kExitBadDirectory;
  DosExplainFailures(command.game_dir, command.action == CommandAction::kEdit);
  if (table) return RunTableCommand(command, given_in);
  // Every run that changes the file keeps it as it was first.
  DosKeepHistory();
  long holder = 0;
  if (!TakeEditLock(kMonsterFileName, holder)) {  // before the terminal: a refused editor leaves it as it was
    WriteEditLockRefusal(MonsterFilePlaceOf(command.game_dir).name, holder);
    return 1;
  }
  program.game_dir = command.game_dir;
  // Registered before the terminal's give-back, so it runs after it.
  (void)std::atexit(AdviseOnMissingFile);
  const TerminalStartResult started = TerminalStart();
  if (!started.started) {
    SayWhyNoTerminal(started);
    return 1;
  }
  RunMainProgram();
}
