// The yardstick for start-up: a program that only prints the bytes the
// editor's menu takes (captured from a real run into the file named by the
// first argument). Like the editor it turns the terminal's output processing
// off, so that the same bytes give the same screen.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  static char bytes[1 << 16];  // the menu's bytes
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  ssize_t n = read(fd, bytes, sizeof bytes);
  close(fd);
  if (n <= 0) return 1;
  termios saved{};
  bool tty = tcgetattr(1, &saved) == 0;
  if (tty) {
    termios raw = saved;
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(1, TCSANOW, &raw);
  }
  ssize_t written = write(1, bytes, static_cast<size_t>(n));
  if (tty) tcsetattr(1, TCSADRAIN, &saved);
  return written == n ? 0 : 1;
}
