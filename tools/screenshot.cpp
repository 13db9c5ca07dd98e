// screenshot OUTDIR: pictures of the program's own screens, as SVG in the PC
// colours. Each screen is the real program run on the in-memory console in
// a scratch game directory holding the sample monster file: the keys that
// lead to the screen are queued, and this tool, the console's host, dumps the
// screen where the program stops to wait for a key that is not there.
//
// Writes OUTDIR/menu.svg, OUTDIR/list.svg and OUTDIR/edit.svg.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "console/host.h"
#include "editor/mainprogram.h"
#include "tests/support/monstergen.h"

namespace {

// ===== Screens ==============================================================

struct Screen {
  const char* file;   // picture's file name in OUTDIR
  const char* title;  // the picture's title
  std::string keys;   // PC key codes that lead from start-up to the screen
};

// The monster the edit screen shows: the first sample monster whose death
// text has colour codes, so the picture shows them at work.
int EditedMonster() {
  for (int k = 1; k <= kSampleRecordCount; ++k)
    if (SampleMonsterAt(k).death.find('`') != std::string::npos) return k;
  return 1;
}

// ===== The console's host ===================================================

// The dump the host writes: for each row 1 to 25 and each column 1 to 80,
// four bytes (character, foreground, background, blink 0 or 1, as in Cell);
// then the cursor's column, its row, and 1 when the cursor is hidden, else 0.
constexpr int kScreenDumpBytes = kScreenRows * kScreenColumns * 4 + 3;

int dump_fd = -1;  // where the child's host writes the screen it waits on

void DumpScreen(int fd) {
  const ConsoleFrame frame = TakeFrame();
  unsigned char dump[kScreenDumpBytes];
  int n = 0;
  for (int r = 0; r < kScreenRows; ++r)
    for (const Cell& cell : frame.cells[r]) {
      dump[n++] = cell.ch;
      dump[n++] = cell.fg;
      dump[n++] = cell.bg;
      dump[n++] = cell.blink ? 1 : 0;
    }
  dump[n++] = static_cast<unsigned char>(frame.cursor_column);
  dump[n++] = static_cast<unsigned char>(frame.cursor_row);
  dump[n++] = frame.cursor_hidden ? 1 : 0;
  for (int put = 0; put < n;) {
    ssize_t w = write(fd, dump + put, static_cast<std::size_t>(n - put));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    put += static_cast<int>(w);
  }
}

}  // namespace

// The program has come to wait for a key that was never queued: that is the
// screen to picture. The picture taken, the run ends well.
bool HostWaitForKeys() {
  DumpScreen(dump_fd);
  EndProgram(0);
}

void HostGiveBack() {}

namespace {

// ===== Running the program ==================================================

// The dump of the screen the program waits on after `keys`, run in a child
// in `game_dir`; empty when the program did not stop at a key wait.
std::string CaptureScreen(const std::string& game_dir, const std::string& keys) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  (void)std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return "";
  if (pid == 0) {
    close(fds[0]);
    if (chdir(game_dir.c_str()) != 0) _exit(2);
    ResetConsole();
    QueueKeyCodes(keys);
    dump_fd = fds[1];
    RunMainProgram();
  }
  close(fds[1]);
  std::string dump;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) dump.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  if (dump.size() != static_cast<std::size_t>(kScreenDumpBytes)) return "";
  return dump;
}

// ===== SVG ==================================================================

constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;
constexpr int kBaseline = 15;  // from the cell's top
constexpr int kFontSize = 16;

// The sixteen colours of the PC's VGA text mode.
constexpr const char* kPalette[16] = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

struct DumpCell {
  unsigned char ch;
  int fg;  // 0..15; the terminal's default shows as light grey
  int bg;  // 0..7; the terminal's default shows as black
};

DumpCell CellAt(const std::string& dump, int column, int row) {
  std::size_t at = (static_cast<std::size_t>(row - 1) * kScreenColumns + (column - 1)) * 4;
  DumpCell c;
  c.ch = static_cast<unsigned char>(dump[at]);
  int fg = static_cast<unsigned char>(dump[at + 1]);
  int bg = static_cast<unsigned char>(dump[at + 2]);
  c.fg = fg == kTerminalDefault ? 7 : fg % 16;
  c.bg = bg == kTerminalDefault ? 0 : bg % 8;
  return c;
}

bool IsBlank(unsigned char ch) { return ch == ' ' || ch == 0 || ch == 255; }

void AppendGlyph(std::string& out, unsigned char ch) {
  if (ch == '&') {
    out += "&amp;";
  } else if (ch == '<') {
    out += "&lt;";
  } else if (ch == '>') {
    out += "&gt;";
  } else {
    out += Cp437Utf8(ch);
  }
}

std::string Number(int v) { return std::to_string(v); }

// Runs of one background colour as rectangles over a black screen.
void AppendBackgrounds(std::string& svg, const std::string& dump) {
  for (int row = 1; row <= kScreenRows; ++row) {
    int column = 1;
    while (column <= kScreenColumns) {
      int bg = CellAt(dump, column, row).bg;
      int end = column;
      while (end < kScreenColumns && CellAt(dump, end + 1, row).bg == bg) ++end;
      if (bg != 0)
        svg += "<rect x=\"" + Number((column - 1) * kCellWidth) + "\" y=\"" + Number((row - 1) * kCellHeight) +
               "\" width=\"" + Number((end - column + 1) * kCellWidth) + "\" height=\"" + Number(kCellHeight) +
               "\" fill=\"" + kPalette[bg] + "\"/>\n";
      column = end + 1;
    }
  }
}

// Runs of one foreground colour as text, every glyph in a span placed at
// its own cell: a renderer that takes only the first of a list of x
// positions (librsvg does) would otherwise draw the run at the font's own
// advance and lose the grid. A run's glyphs stand side by side in the
// file, so its text still reads straight on. Blinking text is drawn as it
// shows in its visible phase.
void AppendTexts(std::string& svg, const std::string& dump) {
  for (int row = 1; row <= kScreenRows; ++row) {
    int column = 1;
    while (column <= kScreenColumns) {
      if (IsBlank(CellAt(dump, column, row).ch)) {
        ++column;
        continue;
      }
      int fg = CellAt(dump, column, row).fg;
      int end = column;  // last non-blank cell of this colour's run
      for (int c = column + 1; c <= kScreenColumns && CellAt(dump, c, row).fg == fg; ++c)
        if (!IsBlank(CellAt(dump, c, row).ch)) end = c;
      svg += "<text y=\"" + Number((row - 1) * kCellHeight + kBaseline) + "\" fill=\"" + kPalette[fg] + "\">";
      for (int c = column; c <= end; ++c) {
        unsigned char ch = CellAt(dump, c, row).ch;
        svg += "<tspan x=\"" + Number((c - 1) * kCellWidth) + "\">";
        AppendGlyph(svg, IsBlank(ch) ? ' ' : ch);
        svg += "</tspan>";
      }
      svg += "</text>\n";
      column = end + 1;
    }
  }
}

// The PC's text cursor: an underline in the colour of its cell's text.
void AppendCursor(std::string& svg, const std::string& dump) {
  const std::size_t tail = static_cast<std::size_t>(kScreenDumpBytes - 3);
  int column = static_cast<unsigned char>(dump[tail]);
  int row = static_cast<unsigned char>(dump[tail + 1]);
  bool hidden = dump[tail + 2] != 0;
  if (hidden || column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  svg += "<rect x=\"" + Number((column - 1) * kCellWidth) + "\" y=\"" + Number(row * kCellHeight - 3) +
         "\" width=\"" + Number(kCellWidth) + "\" height=\"2\" fill=\"" +
         kPalette[CellAt(dump, column, row).fg] + "\"/>\n";
}

std::string RenderSvg(const std::string& dump, const char* title) {
  const int width = kScreenColumns * kCellWidth;
  const int height = kScreenRows * kCellHeight;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(width) + "\" height=\"" +
                    Number(height) + "\" viewBox=\"0 0 " + Number(width) + " " + Number(height) + "\">\n";
  svg += "<title>" + std::string(title) + "</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
  AppendBackgrounds(svg, dump);
  svg += "<g font-family=\"DejaVu Sans Mono, Consolas, Menlo, monospace\" font-size=\"" + Number(kFontSize) +
         "\" xml:space=\"preserve\">\n";
  AppendTexts(svg, dump);
  svg += "</g>\n";
  AppendCursor(svg, dump);
  svg += "</svg>\n";
  return svg;
}

// ===== Scratch game directory ===============================================

// A fresh directory with the sample monster file; empty on failure.
std::string MakeGameDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vmonedit-screens.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return "";
  if (!WriteBytes(pattern + "/VENEMY.DAT", MakeMonsterFile())) return "";
  return pattern;
}

void RemoveGameDir(const std::string& dir) {
  unlink((dir + "/VENEMY.DAT").c_str());
  rmdir(dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    (void)std::fputs("usage: screenshot OUTDIR\n", stderr);
    return 2;
  }
  const std::string out_dir = argv[1];
  const Screen screens[] = {
      {"menu.svg", "vmonedit: the main menu", ""},
      {"list.svg", "vmonedit: the first page of the monster list", "a"},
      {"edit.svg", "vmonedit: the edit screen",
       std::string("b").append(SampleMonsterAt(EditedMonster()).name).append("\r")},
  };
  int failures = 0;
  for (const Screen& screen : screens) {
    // A directory of its own for each screen: nothing one run does can
    // show in the next picture.
    std::string game_dir = MakeGameDir();
    if (game_dir.empty()) {
      std::perror("screenshot: scratch directory");
      return 1;
    }
    std::string dump = CaptureScreen(game_dir, screen.keys);
    RemoveGameDir(game_dir);
    std::string path = out_dir + "/" + screen.file;
    if (dump.empty()) {
      (void)std::fprintf(stderr, "screenshot: %s: the program did not stop at a key wait\n", screen.file);
      ++failures;
      continue;
    }
    if (!WriteBytes(path, RenderSvg(dump, screen.title))) {
      std::perror(path.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
