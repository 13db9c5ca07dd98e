// The yardstick for a typed key: a pseudo-terminal's echo done by hand, in
// raw mode, each read written straight back, until a q comes. The least a
// program can do with a key: one read and one write. Built again as
// bench_echo_terminfo, it first reads the terminal's terminfo entry as the
// editor does, through the terminfo library: what that read alone keeps
// resident.

#include <termios.h>
#include <unistd.h>

#if BENCH_READ_TERMINFO
#include "terminal/terminfo.h"
#endif

int main() {
#if BENCH_READ_TERMINFO
  TerminalEntry entry;
  if (ReadTerminalEntry(nullptr, entry) != EntryStatus::kUsable) return 1;
#endif
  termios saved{};
  if (tcgetattr(0, &saved) != 0) return 1;
  termios raw = saved;
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
  char bytes[256];
  bool quit = false;
  while (!quit) {
    ssize_t n = read(0, bytes, sizeof bytes);
    if (n <= 0 || write(1, bytes, static_cast<size_t>(n)) != n) break;
    for (ssize_t i = 0; i < n; ++i) quit = quit || bytes[i] == 'q';
  }
  tcsetattr(0, TCSADRAIN, &saved);
  return 0;
}
