// The yardsticks for start-up: a program that only prints the bytes the
// editor's menu takes (captured from a real run into the file named by the
// first argument), and, given the start's questions as a second file, one
// that first asks them and waits for the terminal's cursor position
// reports, the same round trip the editor makes. Built again as
// bench_print_menu_terminfo, it first reads the terminal's terminfo entry
// as the editor does, through the terminfo library. Like the editor it turns
// the terminal's output processing off, so that the same bytes give the
// same screen, and its echo and line editing while it reads the answers.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#if BENCH_READ_TERMINFO
#include "terminal/terminfo.h"
#endif

namespace {

// A whole file into bytes; its length, or -1.
ssize_t ReadFile(const char* name, char* bytes, std::size_t capacity) {
  int fd = open(name, O_RDONLY);
  if (fd < 0) return -1;
  ssize_t n = read(fd, bytes, capacity);
  close(fd);
  return n;
}

// Reads the terminal's answers until as many cursor position reports as
// were asked for have come (each ends in R).
bool AwaitReports(int reports) {
  char answer[256];
  while (reports > 0) {
    ssize_t n = read(0, answer, sizeof answer);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) reports -= answer[i] == 'R';
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
#if BENCH_READ_TERMINFO
  TerminalEntry entry;
  if (ReadTerminalEntry(nullptr, entry) != EntryStatus::kUsable) return 1;
#endif
  if (argc != 2 && argc != 3) return 2;
  static char bytes[1 << 16];  // the menu's bytes
  static char ask[256];        // the start's questions
  ssize_t n = ReadFile(argv[1], bytes, sizeof bytes);
  ssize_t asked = argc == 3 ? ReadFile(argv[2], ask, sizeof ask) : 0;
  if (n <= 0 || asked < 0) return 1;
  termios saved{};
  bool tty = tcgetattr(1, &saved) == 0;
  if (tty) {
    termios raw = saved;
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    tcsetattr(1, TCSANOW, &raw);
  }
  int reports = 0;
  for (ssize_t i = 0; i + 3 < asked; ++i) reports += std::memcmp(ask + i, "\x1b[6n", 4) == 0;
  bool answered = asked == 0 || (write(1, ask, static_cast<size_t>(asked)) == asked && AwaitReports(reports));
  ssize_t written = write(1, bytes, static_cast<size_t>(n));
  if (tty) tcsetattr(1, TCSADRAIN, &saved);
  return answered && written == n ? 0 : 1;
}
