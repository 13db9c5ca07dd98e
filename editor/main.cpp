// vmonedit: edits the monster file of the game in the current directory.
#include <csignal>
#include <cstdio>

#include "editor/editlock.h"
#include "editor/mainprogram.h"
#include "terminal/terminal.h"

int main() {
  // A file-size limit must fail the write (runtime error 101, the old file
  // kept), not kill the program halfway through a save.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  // Arguments and the environment are not read: the file's name is fixed.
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
