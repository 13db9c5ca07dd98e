#include "program/colourcodes.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/pccolour.h"
#include "output/codedwriter.h"

namespace {

// The SGR parameters that show a code's colour: a foreground as the
// terminal's own blinking where the console blinks, a background as is.
void PrintSgr(const ColourCode& c) {
  if (c.effect == CodeEffect::kForeground)
    (void)std::printf("\x1b[0;%d%sm", SgrForeground(c.colour % 16), c.colour >= 16 ? ";5" : "");
  else if (c.effect == CodeEffect::kBackground)
    (void)std::printf("\x1b[0;%dm", SgrBackground(c.colour % 8));
}

// "`1" or "`r1", padded to one width.
void PrintCode(const ColourCode& c) {
  if (c.next != 0)
    (void)std::printf("`%c%c   ", c.code, c.next);
  else
    (void)std::printf("`%c    ", c.code);
}

}  // namespace

int PrintColourCodes() {
  (void)std::signal(SIGPIPE, SIG_IGN);
  // Colours only for a terminal that takes them: not one that says it is
  // dumb, or says nothing.
  const char* type = std::getenv("TERM");
  const bool terminal =
      isatty(STDOUT_FILENO) == 1 && type != nullptr && type[0] != '\0' && std::strcmp(type, "dumb") != 0;
  (void)std::printf(terminal ? "Code  Colour  What it does\n" : "Code  What it does\n");
  for (const ColourCode& c : kColourCodes) {
    if (terminal) PrintSgr(c);
    PrintCode(c);
    if (terminal) {
      // A foreground shows on black, as on the screens; a background is a
      // patch of itself.
      if (c.effect == CodeEffect::kForeground) (void)std::printf("\x1b[40mSample\x1b[0m  ");
      if (c.effect == CodeEffect::kBackground) (void)std::printf("      \x1b[0m  ");
      if (c.effect == CodeEffect::kClear) (void)std::printf("\x1b[0m        ");
    }
    (void)std::printf("%s\n", c.does);
  }
  (void)std::printf(
      "\nA backtick and the character after it make a code; any other character\n"
      "after a backtick does nothing.\n");
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  (void)std::fputs("vmonedit: cannot write the answer to standard output\n", stderr);
  return 1;
}
