// The cursor-move search: of the few ways to reach a cell, the one with the
// fewest bytes.

#include <cstddef>
#include <cstdint>

#include "render/viewparts.h"

int CupLength(int row, int column) {
  if (column != 1) return 4 + Digits(row) + Digits(column);
  return row != 1 ? 3 + Digits(row) : 3;
}

char* CupTo(char* p, int row, int column) {
  *p++ = '\x1b';
  *p++ = '[';
  if (row != 1 || column != 1) p = DigitsTo(p, row);
  if (column != 1) {
    *p++ = ';';
    p = DigitsTo(p, column);
  }
  *p++ = 'H';
  return p;
}

int VerticalLength(int dr) {
  return dr >= 1 && dr <= 3 ? dr : (dr == 0 ? 0 : CsiCountLength(dr < 0 ? -dr : dr));
}

char* VerticalTo(char* p, int dr) {
  if (dr >= 1 && dr <= 3)
    for (int i = 0; i < dr; ++i) *p++ = '\n';
  else if (dr > 1)
    p = CsiCountTo(p, dr, 'B');
  else if (dr < 0)
    p = CsiCountTo(p, -dr, 'A');
  return p;
}

char* HorizontalTo(const ViewState& v, const ConsoleFrame& f, char* p, int area_row, int from, int to,
                   const Horizontal& h) {
  if (to == from) return p;
  if (to < from) {
    if (from - to == 1) {
      *p++ = '\b';
      return p;
    }
    return CsiCountTo(p, from - to, 'D');
  }
  if (!h.again) return CsiCountTo(p, to - from, 'C');
  for (int t = from; t < to; ++t) {
    const std::uint8_t ch = CellOf(f, t - 1 + v.left_column, area_row).ch;
    for (int i = 0; i < v.glyphs.length[ch]; ++i) *p++ = v.glyphs.bytes[ch][i];
  }
  return p;
}

// Three ways are weighed: CUP; a relative move (rows, then along the row),
// not while a wrap is pending, when only CR and CUP are safe; and CR with a
// relative move from the row's start. A way is taken only when it is shorter
// than the best so far, so CUP wins ties, and a relative way is weighed
// along the row only when its rows alone leave it a chance. Lengths are
// worked out first; only the chosen way is written.
void MoveTo(ViewState& v, const ConsoleFrame& f, FrameBuffer& out, int row, int column, int area_row) {
  if (CursorAt(v, row, column)) return;
  enum class Way { kAbsolute, kRelative, kReturn } way = Way::kAbsolute;
  int best = CupLength(row, column);
  Horizontal along;
  if (v.cursor_known) {
    int dr = row - v.cursor_row;
    int vertical = VerticalLength(dr);
    if (!v.cursor_pending_wrap && vertical < best) {
      Horizontal h = HorizontalMove(v, f, area_row, v.cursor_column, column);
      if (vertical + h.length < best) {
        best = vertical + h.length;
        way = Way::kRelative;
        along = h;
      }
    }
    if (1 + vertical < best) {
      Horizontal h = HorizontalMove(v, f, area_row, 1, column);
      if (1 + vertical + h.length < best) {
        best = 1 + vertical + h.length;
        way = Way::kReturn;
        along = h;
      }
    }
  }
  if (out.length + 64 > kFrameCapacity) return;  // cannot happen within the capacity's bound
  char* p = out.bytes + out.length;
  if (way == Way::kAbsolute) {
    p = CupTo(p, row, column);
  } else {
    if (way == Way::kReturn) *p++ = '\r';
    p = VerticalTo(p, row - v.cursor_row);
    p = HorizontalTo(v, f, p, area_row, way == Way::kReturn ? 1 : v.cursor_column, column, along);
  }
  out.length = static_cast<std::size_t>(p - out.bytes);
  v.cursor_known = true;
  v.cursor_pending_wrap = false;
  v.cursor_row = row;
  v.cursor_column = column;
}
