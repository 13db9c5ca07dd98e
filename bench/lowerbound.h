// What a terminal shows, as plain data, and the least number of bytes that
// can take it from one screen to the next. Independent of the program's own
// renderer: only the two screens go in.
//
// The lower bound holds for any byte stream made of
// - printed characters (at least their UTF-8 bytes; writing a cell again that
//   already shows the right thing costs at least one byte),
// - 7-bit cursor controls: BS, CR, LF, HT, RI, NEL and the CSI moves
//   CUU/CUD/CUF/CUB, CNL/CPL, CHA/HPA/HPR, VPA/VPR, CUP/HVP, CHT/CBT,
// - SGR colour and attribute changes,
// - erases (EL, ED, ECH), at least three bytes each,
// - cursor visibility (DECTCEM) and shape (DECSCUSR).
// It leaves out what no cell-rewriting renderer sends: saved-cursor restore,
// scrolling and scroll regions, inserting or deleting characters and lines,
// REP, tab-stop changes and 8-bit C1 controls.
#pragma once

#include <string>

constexpr int kBenchRows = 25;
constexpr int kBenchColumns = 80;

// Colours are PC colour numbers 0..15, -1 the terminal's default, -2 other.
struct BenchPen {
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool underline = false;
  bool reverse = false;
  bool other = false;  // italic, strike-through or another font: nothing this program sets
};

struct BenchCell {
  std::string glyph = " ";  // UTF-8; an empty cell shows as " "
  BenchPen pen;
};

// The check trips over the loop counters clang makes up for copying `cells`,
// not over any name written here.
struct BenchScreen {  // NOLINT(bugprone-reserved-identifier)
  BenchCell cells[kBenchRows][kBenchColumns];
  int cursor_row = 1;  // 1-based
  int cursor_column = 1;
  bool cursor_visible = true;
  int cursor_shape = 1;  // libvterm's shape number
  BenchPen pen;          // the terminal's current pen: what the next glyph gets
};

// The parts of the bound, in bytes.
struct LowerBound {
  long glyphs = 0;  // changed cells' characters
  long travel = 0;  // cursor moves and pen changes between runs of changed cells, and to the end place
  long modes = 0;   // cursor visibility and shape
  long erases = 0;  // changed blanks: one byte each, or 3 for an erase
  long total = 0;
  int changed_cells = 0;
};

bool SamePen(const BenchPen& a, const BenchPen& b);
bool IsBlank(const BenchCell& c);
// The background a cell shows (the foreground when reversed).
int ShownBackground(const BenchPen& p);

// The two cells look the same on a terminal (a blank shows only its background).
bool SameShown(const BenchCell& a, const BenchCell& b);

LowerBound LeastBytes(const BenchScreen& before, const BenchScreen& after);

// Not a bound: the bytes of the cheapest route through the changed runs
// that a local search finds, each run printed once and whole, moves and
// colour changes costed as the bound costs them. The gap between the two
// is what the bound's freedom to join runs in any pairs takes off. Without
// tabs the moves leave out HT, CHT and CBT, as a renderer must that cannot
// know where the terminal's tab stops are.
long RouteBytes(const BenchScreen& before, const BenchScreen& after, bool tabs);

// The shorter SGR that sets pen p: the changes from *from, or a reset and
// all of p (always, when from is null).
std::string SgrBytes(const BenchPen& p, const BenchPen* from);

// A plain full repaint of `after`: home, all 2000 cells with the colour
// changes they need, the cursor's place and visibility.
std::string FullRepaintBytes(const BenchScreen& after);
