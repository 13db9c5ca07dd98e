// The Windows console host on its own: shows a line, then each key's codes
// as the console queues them, in hexadecimal, until Q; X makes a fault that
// nothing handles; a Ctrl-Break ends
// it as it ends the program. tests/windows/host_session.py types into it
// under wine in a pseudo-terminal and reads the lines back.

#include <cstdio>

#include "console/console.h"
#include "terminal/terminal.h"

namespace {

void Say(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) PutChar(static_cast<std::uint8_t>(*p));
}

}  // namespace

int main() {
  if (!TerminalStart().started) {
    (void)std::fputs("hostcheck: no console\n", stderr);
    return 1;
  }
  EraseScreen();
  SetForeground(14);
  Say("host ready ");
  // Two of the PC's own glyphs, which go out as UTF-8: a box corner and a shade.
  PutChar(0xC9);
  PutChar(0xB0);
  SetForeground(7);
  PutLineEnd();
  for (;;) {
    const std::uint8_t code = GetKey();
    char line[16];
    (void)std::snprintf(line, sizeof line, "key %02x", code);
    Say(line);
    PutLineEnd();
    if (code == 'Q') EndProgram(0);
    // A fault nothing handles, as a bug would make one.
    if (code == 'X') *static_cast<volatile int*>(nullptr) = 0;
  }
}
