// Rows and erases: which cells of a row changed, and how they go out:
// written in runs, or erased where blanks run long enough.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/viewparts.h"

namespace {

// Where a row's changed cells end in blanks of one background that run to
// the shown row's last column: the column to erase from, when that beats
// writing them (an erase costs 3 bytes), else 0. Only a terminal with
// background colour erase fills erased cells with the current background;
// the others use their own default, so they get blanks.
int ErasableTail(const ViewState& v, const ConsoleFrame& f, int area_row, const RowChanges& rc) {
  if (!v.caps.back_colour_erase) return 0;
  const int last = LastShownColumn(v);
  // Short of the terminal's edge only ECH erases just the area's cells.
  if (!v.caps.erase_chars && TerminalColumnOf(v, last) < v.terminal_columns) return 0;
  const Cell* want = f.cells[area_row - 1];
  if (want[last - 1].ch != ' ') return 0;
  const std::uint8_t bg = want[last - 1].bg;
  // The last change must be one of the tail's blanks, or there is nothing to erase.
  if (want[rc.last - 1].ch != ' ' || want[rc.last - 1].bg != bg) return 0;
  const std::uint32_t end_bits = std::bit_cast<std::uint32_t>(want[last - 1]);
  int from = 0;
  int changed = 0;
  for (int ac = last; ac >= rc.first; --ac) {
    if (std::bit_cast<std::uint32_t>(want[ac - 1]) != end_bits &&
        (want[ac - 1].ch != ' ' || want[ac - 1].bg != bg))
      break;
    if (rc.changed[ac]) {
      from = ac;
      ++changed;
    }
  }
  return changed > 3 ? from : 0;
}

// Writes the changed cells from column from on that follow one another and
// take the colour the first one sets, up to end, and short of a blank past
// looked_at, which may be worth an erase; returns the last written. Only
// the first needs a cursor move.
int PutRun(ViewState& v, const ConsoleFrame& f, FrameBuffer& out, int area_row, const RowChanges& rc, int from,
           int end, int looked_at) {
  const Cell* want = f.cells[area_row - 1];
  Cell* shown = v.front[area_row - 1];
  const int tr = TerminalRowOf(v, area_row);
  int tc = TerminalColumnOf(v, from);
  if (!CursorAt(v, tr, tc)) MoveTo(v, f, out, tr, tc, area_row);
  if (!ColourFits(v, want[from - 1])) SetColour(v, out, want[from - 1]);
  // Room for the run's glyphs: cannot fail within the capacity's bound.
  const std::size_t cells = static_cast<std::size_t>(end) + 2 - static_cast<std::size_t>(from);
  if (out.length + 4 * cells > kFrameCapacity) return end;
  // Locals, as the bytes written could be anything to the compiler.
  const ConsoleColour pen = v.colour;
  const GlyphTable& glyphs = v.glyphs;
  char* to = out.bytes + out.length;
  int ac = from;
  for (;;) {
    const Cell cell = want[ac - 1];
    std::memcpy(to, glyphs.bytes[cell.ch], 4);
    to += glyphs.length[cell.ch];
    shown[ac - 1] = cell;
    if (ac == end || !rc.changed[ac + 1]) break;
    const Cell next = want[ac];
    if (!ColourShows(pen, next)) break;
    const bool blank = next.ch == ' ';
    if (blank && ac + 1 > looked_at) {
      // Fewer than four blanks, as between words, are never worth an erase.
      int x = ac + 1;
      while (x <= end && x < ac + 5 && want[x - 1].ch == ' ' && want[x - 1].bg == next.bg) ++x;
      if (x >= ac + 5) break;
      looked_at = x - 1;
    }
    ++ac;
  }
  out.length = static_cast<std::size_t>(to - out.bytes);
  tc += ac - from;
  // After a glyph at the right margin terminals differ on where the next goes.
  if (tc == v.margin_right) v.cursor_known = false;
  if (tc >= v.terminal_columns) {
    v.cursor_column = tc;
    v.cursor_pending_wrap = true;
  } else {
    v.cursor_column = tc + 1;
  }
  return ac;
}

// A run of changed blanks of one background inside the row, from column
// from to at most end: erased with ECH when that is shorter than writing
// them. ECH leaves the cursor where it was, so when more follows on the row
// the cursor must then cross the run. run_last is the run's last changed
// column, whether erased or not; true when erased.
bool EraseRun(ViewState& v, const ConsoleFrame& f, FrameBuffer& out, int area_row, const RowChanges& rc,
              int from, int end, bool more_after, int& run_last) {
  const Cell* want = f.cells[area_row - 1];
  const std::uint8_t bg = want[from - 1].bg;
  int changed = 0;
  run_last = from;
  int x = from;
  for (; x <= end && want[x - 1].ch == ' ' && want[x - 1].bg == bg; ++x)
    if (rc.changed[x]) {
      ++changed;
      run_last = x;
    }
  if (changed <= 3) return false;  // no erase is shorter
  for (x = run_last + 1; !more_after && x <= end; ++x) more_after = rc.changed[x];
  const int n = run_last - from + 1;
  if (changed <= CsiCountLength(n) + (more_after ? CsiCountLength(n) : 0)) return false;
  MoveTo(v, f, out, TerminalRowOf(v, area_row), TerminalColumnOf(v, from), area_row);
  SetColour(v, out, want[from - 1]);
  AppendCsiCount(out, n, 'X');
  for (x = from; x <= run_last; ++x) v.front[area_row - 1][x - 1] = want[x - 1];
  return true;
}

}  // namespace

void CompareRow(const ViewState& v, const ConsoleFrame& f, int area_row, RowChanges& rc) {
  const int left = v.left_column;
  const int right = LastShownColumn(v);
  rc.first = 0;
  rc.last = 0;
  if (v.full_repaint) {
    for (int ac = left; ac <= right; ++ac) rc.changed[ac] = true;
    rc.first = left;
    rc.last = right;
    return;
  }
  const Cell* want = f.cells[area_row - 1];
  const Cell* shown = v.front[area_row - 1];
  // Sixteen cells at a time where they are the same, as much of a row is.
  int first_differing = 0;  // the first sixteen that differ in their bytes
  int last = 0;
  for (int ac = left; ac <= right; ac += 16) {
    const int n = std::min(16, right - ac + 1);
    if (n == 16 && std::memcmp(want + ac - 1, shown + ac - 1, 16 * sizeof(Cell)) == 0) {
      std::memset(rc.changed + ac, 0, 16);
      continue;
    }
    if (first_differing == 0) first_differing = ac;
    for (int x = ac; x < ac + n; ++x) {
      const bool changed = !CellsLookAlike(want[x - 1], shown[x - 1]);
      rc.changed[x] = changed;
      last = changed ? x : last;
    }
  }
  rc.last = last;
  if (last == 0) return;
  for (int x = first_differing; rc.first == 0; ++x)
    if (rc.changed[x]) rc.first = x;
}

// Writes the row's changed cells: blanks that run to the row's end erased,
// long runs of blanks inside it erased, the rest written.
void SendSpan(ViewState& v, const ConsoleFrame& f, FrameBuffer& out, int area_row, const RowChanges& rc) {
  const int right = LastShownColumn(v);
  const int erase_from = ErasableTail(v, f, area_row, rc);
  const int end = erase_from > 0 ? erase_from - 1 : rc.last;
  const Cell* want = f.cells[area_row - 1];
  const bool can_erase = v.caps.back_colour_erase && v.caps.erase_chars;
  int written_run = 0;  // blanks up to here were looked at for an erase already
  for (int ac = rc.first; ac <= end; ++ac) {
    if (!rc.changed[ac]) continue;
    if (can_erase && want[ac - 1].ch == ' ' && ac > written_run) {
      int run_last = 0;
      if (EraseRun(v, f, out, area_row, rc, ac, end, erase_from > 0, run_last)) {
        ac = run_last;
        continue;
      }
      written_run = run_last;
    }
    ac = PutRun(v, f, out, area_row, rc, ac, end, can_erase ? written_run : end);
  }
  if (erase_from > 0) {
    MoveTo(v, f, out, TerminalRowOf(v, area_row), TerminalColumnOf(v, erase_from), area_row);
    SetColour(v, out, CellOf(f, erase_from, area_row));
    if (TerminalColumnOf(v, right) >= v.terminal_columns) {
      Append(out, "\x1b[K");  // to the terminal's edge, which is the shown row's
    } else {                  // a wider terminal: only the area's cells
      AppendCsiCount(out, right - erase_from + 1, 'X');
    }
    std::memcpy(v.front[area_row - 1] + erase_from - 1, f.cells[area_row - 1] + erase_from - 1,
                sizeof(Cell) * static_cast<std::size_t>(right - erase_from + 1));
  }
}
