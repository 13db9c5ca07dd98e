// vmonedit: edits the monster file of the game in the current directory, or
// in the directory the command line names.
#include <csignal>
#include <cstdio>

#include "editor/commandline.h"
#include "editor/editlock.h"
#include "editor/mainprogram.h"
#include "terminal/terminal.h"

int main(int argc, char** argv) {
  // A file-size limit must fail the write (runtime error 101, the old file
  // kept), not kill the program halfway through a save.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  // The command line is answered before the terminal is taken or any file
  // touched. The environment is not read: the file's name is fixed.
  const CommandLine command = ParseCommandLine(argc, argv);
  if (command.action != CommandAction::kEdit) return AnswerCommandLine(command);
  if (!EnterGameDirectory(command.game_dir)) return kExitBadDirectory;
  long holder = 0;
  if (!TakeEditLock(holder)) {  // before the terminal: a refused editor leaves it as it was
    WriteEditLockRefusal(holder);
    return 1;
  }
  if (!TerminalStart()) {
    (void)std::fputs("vmonedit: needs a terminal; start it from one, in the game's directory\n", stderr);
    return 1;
  }
  RunMainProgram();
}
