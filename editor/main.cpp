// vmonedit: edits the monster file of the game in the current directory.
#include <csignal>
#include <cstdio>

#include "editor/mainprogram.h"
#include "terminal/terminal.h"

int main() {
  // A file-size limit must fail the write (runtime error 101, the old file
  // kept), not kill the program halfway through a save.
  std::signal(SIGXFSZ, SIG_IGN);
  // Arguments and the environment are not read: the file's name is fixed.
  if (!TerminalStart()) {
    std::fputs("vmonedit: needs a terminal; start it from one, in the game's directory\n", stderr);
    return 1;
  }
  RunMainProgram();
}
