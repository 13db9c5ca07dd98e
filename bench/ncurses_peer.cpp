// The ncurses peer: draws the screens of the bench's session through
// ncurses, cell for cell, one screen for each key typed, so that the bytes
// ncurses sends for the same screen changes can be set beside the editor's.
// It keeps ncurses's defaults except those a full-screen program sets as a
// rule: raw keys, no echo, no newline mapping, no typeahead check.
//
// bench_ncurses_peer SCREENS
//
// SCREENS holds, for each screen, a line "screen ROW COLUMN VISIBLE" (the
// cursor, 1-based) and then 2000 lines "FG BG ATTRIBUTES CODEPOINT", row by
// row: PC colour numbers, -1 for the terminal's default; attributes 1 bold,
// 2 blink, 4 underline, 8 reverse. The first screen is drawn at start; each
// key typed (all the bytes that arrive together) draws the next; the key
// after the last ends the program.

#include <curses.h>  // the wide-character calls: NCURSES_WIDECHAR, set by the build
#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "console/pccolour.h"

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;

// ===== Screens =============================================================

struct PeerCell {
  int fg = -1;  // PC colour, -1 the default
  int bg = -1;
  int attributes = 0;
  wchar_t ch = L' ';
};

struct PeerScreen {
  PeerCell cells[kRows][kColumns];
  int row = 1;  // the cursor
  int column = 1;
  bool visible = true;
};

bool ReadScreens(const char* path, std::vector<PeerScreen>& out) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  PeerScreen s;
  int visible = 1;
  while (std::fscanf(f, " screen %d %d %d", &s.row, &s.column, &visible) == 3) {
    s.visible = visible != 0;
    for (auto& row : s.cells)
      for (PeerCell& c : row) {
        long code = ' ';
        if (std::fscanf(f, "%d %d %d %ld", &c.fg, &c.bg, &c.attributes, &code) != 4) {
          (void)std::fclose(f);  // read only: nothing to lose
          return false;
        }
        c.ch = static_cast<wchar_t>(code);
      }
    out.push_back(s);
  }
  (void)std::fclose(f);  // read only: nothing to lose
  return !out.empty();
}

// ===== Colours =============================================================

int CursesColour(int pc) { return pc < 0 ? -1 : (pc >= 8 ? 8 : 0) + AnsiOfPc(pc); }

// A colour pair for each foreground and background met, made when first met.
struct Pairs {
  short made[17][17] = {};  // [fg + 1][bg + 1]: the pair, 0 until made
  short next = 1;           // the next pair number free
};

short PairFor(Pairs& pairs, int fg, int bg) {
  short& pair = pairs.made[fg + 1][bg + 1];
  if (pair == 0 && pairs.next < COLOR_PAIRS) {
    pair = pairs.next++;
    init_pair(pair, static_cast<short>(CursesColour(fg)), static_cast<short>(CursesColour(bg)));
  }
  return pair;
}

attr_t AttributesOf(int bits) {
  attr_t a = A_NORMAL;
  if (bits & 1) a |= A_BOLD;
  if (bits & 2) a |= A_BLINK;
  if (bits & 4) a |= A_UNDERLINE;
  if (bits & 8) a |= A_REVERSE;
  return a;
}

// ===== Drawing =============================================================

void Draw(const PeerScreen& s, Pairs& pairs) {
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      const PeerCell& cell = s.cells[r][c];
      wchar_t text[2] = {cell.ch, L'\0'};
      cchar_t cc;
      setcchar(&cc, text, AttributesOf(cell.attributes), PairFor(pairs, cell.fg, cell.bg), nullptr);
      mvadd_wch(r, c, &cc);  // the last cell cannot advance the cursor: ERR, but the cell is set
    }
  curs_set(s.visible ? 1 : 0);
  move(s.row - 1, s.column - 1);
  refresh();
}

// Waits for the next key and takes all of its bytes.
bool WaitForKey() {
  pollfd p{0, POLLIN, 0};
  if (poll(&p, 1, -1) != 1) return false;
  char bytes[256];
  return read(0, bytes, sizeof bytes) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<PeerScreen> screens;
  if (argc != 2 || !ReadScreens(argv[1], screens)) {
    (void)std::fprintf(stderr, "usage: bench_ncurses_peer SCREENS\n");
    return 2;
  }
  (void)std::setlocale(LC_ALL, "");  // without the locale ncurses sends no UTF-8, as it would then
  initscr();
  raw();
  noecho();
  nonl();
  typeahead(-1);
  start_color();
  use_default_colors();
  Pairs pairs;
  for (const PeerScreen& s : screens) {
    Draw(s, pairs);
    if (!WaitForKey()) break;
  }
  endwin();
  return 0;
}
