/*
 * Turns one screen into another with a simple row-by-row renderer, as a yardstick for other
 * renderers. ReferenceBytes walks the rows from the top and passes a cursor position and a pen
 * along; MoveTo and PenFor return the bytes for a change and update that state, so it must match
 * what the terminal holds after each piece sent. StateBytes builds the starting screen on which
 * such a frame can be replayed.
 */
#include "bench/reference.h"

namespace {

// ===== Cursor ==============================================================

struct Pos {
  int row, column;
  bool pending;  // a glyph went into column 80: only CUP or CR are sure moves from here
};

std::string Csi(int n, char final_byte) {
  std::string s = "\x1b[";
  if (n != 1) s += std::to_string(n);
  return s + final_byte;
}

std::string Cup(int row, int column) {
  std::string s = "\x1b[";
  if (row != 1 || column != 1) s += std::to_string(row);
  if (column != 1) s += ";" + std::to_string(column);
  return s + "H";
}

// Along one row: back, forward, or the cells in between written again when
// they show what they must and need no colour change.
std::string Horizontal(const BenchScreen& after, const BenchPen& pen, int row, int from, int to) {
  // Three plain cells to the right cost 3 bytes written again, against 4 for ESC [ 3 C. Beyond 8
  // cells rewriting cannot win, since the longest forward move within a row is 5 bytes.
  if (to == from) return "";
  if (to < from) return to == from - 1 ? "\b" : Csi(from - to, 'D');
  std::string again;
  bool can = to - from <= 8;
  for (int c = from; can && c < to; ++c) {
    const BenchCell& cell = after.cells[row - 1][c - 1];
    can = SamePen(cell.pen, pen) || (IsBlank(cell) && ShownBackground(cell.pen) == ShownBackground(pen));
    again += cell.glyph;
  }
  std::string forward = Csi(to - from, 'C');
  return can && again.size() < forward.size() ? again : forward;
}

std::string MoveTo(const BenchScreen& after, const BenchPen& pen, Pos& at, int row, int column) {
  if (!at.pending && at.row == row && at.column == column) return "";
  std::string best = Cup(row, column);
  auto consider = [&](const std::string& s) {
    if (s.size() < best.size()) best = s;
  };
  // Relative moves are tried only when no wrap is pending, because the column is then certain. A
  // line feed is taken to keep the column, so it needs a terminal without newline mapping. The
  // carriage return forms below start from column 1 and hold in either state.
  if (!at.pending && row == at.row) consider(Horizontal(after, pen, row, at.column, column));
  if (!at.pending && row == at.row + 1) consider("\n" + Horizontal(after, pen, row, at.column, column));
  if (!at.pending && row > at.row + 1)
    consider(Csi(row - at.row, 'B') + Horizontal(after, pen, row, at.column, column));
  if (!at.pending && row < at.row)
    consider(Csi(at.row - row, 'A') + Horizontal(after, pen, row, at.column, column));
  if (row == at.row) consider("\r" + Horizontal(after, pen, row, 1, column));
  if (row == at.row + 1) consider("\r\n" + Horizontal(after, pen, row, 1, column));
  at = {row, column, false};
  return best;
}

// ===== Pen =================================================================

// A blank needs only its background; anything else its whole pen.
std::string PenFor(const BenchCell& cell, BenchPen& pen) {
  if (IsBlank(cell) && ShownBackground(cell.pen) == ShownBackground(pen)) return "";
  if (SamePen(cell.pen, pen)) return "";
  std::string s = SgrBytes(cell.pen, &pen);
  pen = cell.pen;
  return s;
}

}  // namespace

// ===== Interface ===========================================================

std::string ReferenceBytes(const BenchScreen& before, const BenchScreen& after) {
  std::string out;
  BenchPen pen = before.pen;
  Pos at{before.cursor_row, before.cursor_column, false};
  for (int r = 1; r <= kBenchRows; ++r) {
    // The row's tail of blanks of one background, from its first changed cell.
    int tail = kBenchColumns + 1;
    // The tail must share the last cell's shown background, since one erase fills it with one
    // colour. When column 80 is not blank, tail stays 81 and no erase is considered.
    int bg = ShownBackground(after.cells[r - 1][kBenchColumns - 1].pen);
    while (tail > 1 && IsBlank(after.cells[r - 1][tail - 2]) &&
           ShownBackground(after.cells[r - 1][tail - 2].pen) == bg)
      --tail;
    int changed_in_tail = 0;
    int erase_from = 0;
    for (int c = tail; c <= kBenchColumns; ++c)
      if (!SameShown(before.cells[r - 1][c - 1], after.cells[r - 1][c - 1])) {
        if (erase_from == 0) erase_from = c;
        ++changed_in_tail;
      }
    // The erase itself is 3 bytes, and 4 changed blanks cost about as much as spaces, so it is
    // used from 5 on.
    bool erase = changed_in_tail > 4;
    int last = erase ? erase_from - 1 : kBenchColumns;
    for (int c = 1; c <= last; ++c) {
      const BenchCell& cell = after.cells[r - 1][c - 1];
      if (SameShown(before.cells[r - 1][c - 1], cell)) continue;
      out += MoveTo(after, pen, at, r, c);
      out += PenFor(cell, pen);
      out += cell.glyph;
      if (c == kBenchColumns)
        at.pending = true;
      else
        ++at.column;
    }
    if (erase) {
      out += MoveTo(after, pen, at, r, erase_from);
      out += PenFor(after.cells[r - 1][erase_from - 1], pen);
      out += "\x1b[K";
    }
  }
  out += MoveTo(after, pen, at, after.cursor_row, after.cursor_column);
  if (before.cursor_visible != after.cursor_visible) out += after.cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
  return out;
}

// The repaint leaves the pen of whatever it drew last, so the wanted pen is set after it, from a
// reset.
std::string StateBytes(const BenchScreen& screen) {
  std::string out = FullRepaintBytes(screen);
  out += SgrBytes(screen.pen, nullptr);
  return out;
}
