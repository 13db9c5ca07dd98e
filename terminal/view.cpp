// The frame renderer. Output is kept small: only changed cells, colours
// only when they change, and the shortest cursor move between runs.

#include "terminal/view.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "console/pccolour.h"
#include "terminal/cp437.h"

namespace {

// ===== Byte sequences ======================================================

// A short sequence under construction, so that move candidates can be
// compared before one of them goes out.
struct Seq {
  char b[64];  // the bytes
  int n = 0;   // bytes in use
};

void Put(Seq& s, std::string_view text) {
  for (char c : text)
    if (s.n < static_cast<int>(sizeof s.b)) s.b[s.n++] = c;
}

void PutNumber(Seq& s, int value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < static_cast<int>(sizeof digits));
  while (n > 0) {
    --n;
    Put(s, std::string_view(&digits[n], 1));
  }
}

// CSI n <final>, with n left out when it is 1.
void PutCsiCount(Seq& s, int n, char final_byte) {
  Put(s, "\x1b[");
  if (n != 1) PutNumber(s, n);
  const char final_text[1] = {final_byte};
  Put(s, std::string_view(final_text, 1));
}

void Append(FrameBuffer& out, const char* bytes, std::size_t n) {
  if (out.length + n > kFrameCapacity) return;  // cannot happen within the capacity's bound
  std::memcpy(out.bytes + out.length, bytes, n);
  out.length += n;
}

void Append(FrameBuffer& out, const Seq& s) { Append(out, s.b, static_cast<std::size_t>(s.n)); }
void Append(FrameBuffer& out, std::string_view text) { Append(out, text.data(), text.size()); }

// ===== Glyphs ==============================================================

bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The bytes that show character code ch. Whatever the tables say, nothing
// that a terminal would take for a control leaves here.
int GlyphBytes(std::uint8_t ch, bool utf8, char* out) {
  if (!utf8) {
    unsigned char a = static_cast<unsigned char>(Cp437Ascii(ch));
    out[0] = (IsControlByte(a) || a >= 0x80) ? '?' : static_cast<char>(a);
    return 1;
  }
  std::string_view g = Cp437Utf8(ch);
  bool sound = !g.empty() && g.size() <= 4;
  for (std::size_t i = 0; sound && i < g.size(); ++i)
    if (IsControlByte(static_cast<unsigned char>(g[i]))) sound = false;
  // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
  if (sound && g.size() >= 2 && static_cast<unsigned char>(g[0]) == 0xC2 &&
      static_cast<unsigned char>(g[1]) < 0xA0)
    sound = false;
  if (!sound) {
    out[0] = '?';
    return 1;
  }
  std::memcpy(out, g.data(), g.size());
  return static_cast<int>(g.size());
}

// ===== Colours =============================================================

bool SameColour(const ConsoleColour& a, const Cell& c) {
  return a.fg == c.fg && a.bg == c.bg && a.blink == c.blink;
}

void PutParam(Seq& s, bool& first, int value) {
  if (!first) Put(s, ";");
  first = false;
  PutNumber(s, value);
}

int ForegroundCode(std::uint8_t fg) {
  if (fg == kTerminalDefault) return 39;
  return (fg < 8 ? 30 : 90) + AnsiOfPc(fg);
}

int BackgroundCode(std::uint8_t bg) { return bg == kTerminalDefault ? 49 : 40 + AnsiOfPc(bg); }

bool ColourFits(const ViewState& v, const Cell& cell) {
  return v.colour_known && (SameColour(v.colour, cell) || (cell.ch == ' ' && v.colour.bg == cell.bg));
}

// The SGR that gives cell's colour: the changes alone, or a reset and the
// whole colour, whichever is shorter.
void SetColour(ViewState& v, FrameBuffer& out, const Cell& cell) {
  if (ColourFits(v, cell)) return;
  Seq reset;
  Put(reset, "\x1b[0");
  bool first = false;
  if (cell.fg != kTerminalDefault) PutParam(reset, first, ForegroundCode(cell.fg));
  if (cell.bg != kTerminalDefault) PutParam(reset, first, BackgroundCode(cell.bg));
  if (cell.blink) PutParam(reset, first, 5);
  Put(reset, "m");
  const Seq* best = &reset;
  Seq change;
  if (v.colour_known) {
    Put(change, "\x1b[");
    first = true;
    if (v.colour.fg != cell.fg) PutParam(change, first, ForegroundCode(cell.fg));
    if (v.colour.bg != cell.bg) PutParam(change, first, BackgroundCode(cell.bg));
    if (v.colour.blink != cell.blink) PutParam(change, first, cell.blink ? 5 : 25);
    Put(change, "m");
    if (change.n < reset.n) best = &change;
  }
  Append(out, *best);
  v.colour = ConsoleColour{cell.fg, cell.bg, cell.blink};
  v.colour_known = true;
}

// ===== Cursor moves ========================================================

const Cell& CellOf(const ConsoleFrame& f, int column, int row) { return f.cells[row - 1][column - 1]; }

int ShownRows(const ViewState& v) { return std::min(kScreenRows, v.terminal_rows); }
int ShownColumns(const ViewState& v) { return std::min(kScreenColumns, v.terminal_columns); }

// Moves along one row from terminal column from to to: CUF/CUB, a backspace,
// or writing again the unchanged cells in between when that is shorter.
void PutHorizontal(const ViewState& v, const ConsoleFrame& f, Seq& s, int area_row, int from, int to) {
  if (to < from) {
    if (from - to == 1)
      Put(s, "\b");
    else
      PutCsiCount(s, from - to, 'D');
    return;
  }
  if (to == from) return;
  Seq again;
  bool can_repeat = v.colour_known && area_row >= 1 && to - from <= 8;
  for (int t = from; can_repeat && t < to; ++t) {
    int ac = t - 1 + v.left_column;
    if (ac < 1 || ac > kScreenColumns) {
      can_repeat = false;
      break;
    }
    const Cell& cell = CellOf(f, ac, area_row);
    if (!CellsLookAlike(cell, v.front[area_row - 1][ac - 1]) || !ColourFits(v, cell)) {
      can_repeat = false;
      break;
    }
    char g[4];
    int n = GlyphBytes(cell.ch, v.utf8, g);
    Put(again, std::string_view(g, static_cast<std::size_t>(n)));
  }
  Seq forward;
  PutCsiCount(forward, to - from, 'C');
  const Seq& best = (can_repeat && again.n < forward.n) ? again : forward;
  Put(s, std::string_view(best.b, static_cast<std::size_t>(best.n)));
}

// A relative move from (row, column) to (to_row, to_column): down or up
// first, then along to_row, which shows area_row.
void PutRelative(const ViewState& v, const ConsoleFrame& f, Seq& s, int row, int column, int to_row,
                 int to_column, int area_row) {
  int dr = to_row - row;
  if (dr >= 1 && dr <= 3)  // line feeds beat CSI n B (4 bytes) up to three rows
    for (int i = 0; i < dr; ++i) Put(s, "\n");  // output processing is off: a line feed only goes down
  else if (dr > 1)
    PutCsiCount(s, dr, 'B');
  else if (dr < 0)
    PutCsiCount(s, -dr, 'A');
  PutHorizontal(v, f, s, area_row, column, to_column);
}

// Puts the terminal's cursor at terminal (row, column) by the shortest of an
// absolute move, a relative one, or a carriage return and a relative one.
// area_row is the area row that terminal row shows (0 if none), for reuse of
// its cells.
void MoveTo(ViewState& v, const ConsoleFrame& f, FrameBuffer& out, int row, int column, int area_row) {
  if (v.cursor_known && !v.cursor_pending_wrap && v.cursor_row == row && v.cursor_column == column)
    return;
  Seq best;
  Put(best, "\x1b[");
  if (row != 1 || column != 1) PutNumber(best, row);
  if (column != 1) {
    Put(best, ";");
    PutNumber(best, column);
  }
  Put(best, "H");
  if (v.cursor_known) {
    if (!v.cursor_pending_wrap) {
      Seq rel;
      PutRelative(v, f, rel, v.cursor_row, v.cursor_column, row, column, area_row);
      if (rel.n < best.n) best = rel;
    }
    Seq cr;
    Put(cr, "\r");
    PutRelative(v, f, cr, v.cursor_row, 1, row, column, area_row);
    if (cr.n < best.n) best = cr;
  }
  Append(out, best);
  v.cursor_known = true;
  v.cursor_pending_wrap = false;
  v.cursor_row = row;
  v.cursor_column = column;
}

// ===== Frame steps =========================================================

// More than half of the shown cells differ from what the terminal shows.
bool MostlyChanged(const ViewState& v, const ConsoleFrame& f) {
  int rows = ShownRows(v);
  int columns = ShownColumns(v);
  int changed = 0;
  for (int r = v.top_row; r < v.top_row + rows; ++r)
    for (int c = v.left_column; c < v.left_column + columns; ++c)
      if (!(CellOf(f, c, r) == v.front[r - 1][c - 1])) ++changed;
  return changed * 2 > rows * columns;
}

// Keeps the console's cursor inside a short or narrow terminal; a shift of
// the shown part repaints it whole. The part stays put while it holds the
// cursor, except that a frame that repaints most of it anyway moves it to
// the top left, where the program's screens begin.
void FollowCursor(ViewState& v, const ConsoleFrame& f) {
  int rows = ShownRows(v);
  int columns = ShownColumns(v);
  if (rows == kScreenRows && columns == kScreenColumns) return;
  int top = v.top_row;
  int left = v.left_column;
  const int row = f.cursor_row;
  const int column = f.cursor_column;
  if (row < top) top = row;
  if (row > top + rows - 1) top = row - rows + 1;
  if (column < left) left = column;
  if (column > left + columns - 1) left = column - columns + 1;
  int best_top = std::max(1, row - rows + 1);
  int best_left = std::max(1, column - columns + 1);
  if (top == v.top_row && left == v.left_column && (top != best_top || left != best_left) &&
      MostlyChanged(v, f)) {
    top = best_top;
    left = best_left;
  }
  if (top != v.top_row || left != v.left_column) {
    v.top_row = top;
    v.left_column = left;
    ForceRepaint(v);
  }
}

// The console's scroll as a real scroll of the shown rows, so that text the
// program never wrote (the shell's) moves up with the rest.
void ApplyScroll(ViewState& v, const ConsoleFrame& f, FrameBuffer& out) {
  int n = f.scrolls;
  if (n <= 0 || v.full_repaint) return;
  int rows = ShownRows(v);
  n = std::min(n, rows);
  int top = v.origin_row;
  int bottom = v.origin_row + rows - 1;
  Cell blank;  // new rows come in the terminal's default colour
  SetColour(v, out, blank);
  bool whole_screen = top == 1 && bottom == v.terminal_rows;
  if (!whole_screen) {
    Seq region;
    Put(region, "\x1b[");
    PutNumber(region, top);
    Put(region, ";");
    PutNumber(region, bottom);
    Put(region, "r");
    Append(out, region);
    v.cursor_known = false;  // setting the region homes the cursor on most terminals
  }
  MoveTo(v, f, out, bottom, 1, 0);
  for (int i = 0; i < n; ++i) Append(out, "\n");
  if (!whole_screen) {
    Append(out, "\x1b[r");
    v.cursor_known = false;
  }
  for (int r = v.top_row; r < v.top_row + rows; ++r)
    for (int c = 0; c < kScreenColumns; ++c)
      v.front[r - 1][c] = (r + n < v.top_row + rows) ? v.front[r + n - 1][c] : blank;
}

// Where a row's changed cells end in blanks of one background that run to
// the shown row's last column: the column to erase from, when that beats
// writing them (an erase costs 3 bytes), else 0. Only a terminal with
// background colour erase fills erased cells with the current background;
// the others use their own default, so they get blanks.
int ErasableTail(const ViewState& v, const ConsoleFrame& f, int area_row, int first, int last) {
  if (!v.caps.back_colour_erase) return 0;
  // Short of the terminal's edge only ECH erases just the area's cells.
  if (!v.caps.erase_chars && TerminalColumnOf(v, last) < v.terminal_columns) return 0;
  const Cell& end = CellOf(f, last, area_row);
  if (end.ch != ' ') return 0;
  int from = 0;
  int changed = 0;
  for (int ac = last; ac >= first; --ac) {
    const Cell& cell = CellOf(f, ac, area_row);
    if (cell.ch != ' ' || cell.bg != end.bg) break;
    if (v.full_repaint || !CellsLookAlike(cell, v.front[area_row - 1][ac - 1])) {
      from = ac;
      ++changed;
    }
  }
  return changed > 3 ? from : 0;
}

void SendCells(ViewState& v, const ConsoleFrame& f, FrameBuffer& out) {
  int rows = ShownRows(v);
  int columns = ShownColumns(v);
  for (int ar = v.top_row; ar < v.top_row + rows; ++ar) {
    int tr = TerminalRowOf(v, ar);
    int last = v.left_column + columns - 1;
    int erase_from = ErasableTail(v, f, ar, v.left_column, last);
    int end = erase_from > 0 ? erase_from - 1 : last;
    for (int ac = v.left_column; ac <= end; ++ac) {
      const Cell& cell = CellOf(f, ac, ar);
      Cell& shown = v.front[ar - 1][ac - 1];
      if (!v.full_repaint && CellsLookAlike(cell, shown)) continue;
      int tc = TerminalColumnOf(v, ac);
      MoveTo(v, f, out, tr, tc, ar);
      SetColour(v, out, cell);
      char g[4];
      int n = GlyphBytes(cell.ch, v.utf8, g);
      Append(out, g, static_cast<std::size_t>(n));
      shown = cell;
      if (tc >= v.terminal_columns)
        v.cursor_pending_wrap = true;
      else
        ++v.cursor_column;
    }
    if (erase_from > 0) {
      MoveTo(v, f, out, tr, TerminalColumnOf(v, erase_from), ar);
      SetColour(v, out, CellOf(f, erase_from, ar));
      if (TerminalColumnOf(v, last) >= v.terminal_columns) {
        Append(out, "\x1b[K");  // to the terminal's edge, which is the shown row's
      } else {  // a wider terminal: only the area's cells
        Seq ech;
        PutCsiCount(ech, last - erase_from + 1, 'X');
        Append(out, ech);
      }
      for (int ac = erase_from; ac <= last; ++ac) v.front[ar - 1][ac - 1] = CellOf(f, ac, ar);
    }
  }
}

void SendCursor(ViewState& v, const ConsoleFrame& f, FrameBuffer& out) {
  for (int i = 0; i < std::min(f.bells, 8); ++i) Append(out, "\a");
  bool visible = !f.cursor_hidden;
  if (visible != v.cursor_visible) {
    Append(out, visible ? "\x1b[?25h" : "\x1b[?25l");
    v.cursor_visible = visible;
  }
  if (f.cursor_shape_set && f.cursor_underline && !v.shape_sent) {
    Append(out, "\x1b[3 q");  // a blinking underline, as the PC's cursor
    v.shape_sent = true;
  }
  MoveTo(v, f, out, TerminalRowOf(v, f.cursor_row), TerminalColumnOf(v, f.cursor_column), f.cursor_row);
}

}  // namespace

// ===== Interface ===========================================================

int TerminalRowOf(const ViewState& view, int area_row) {
  return view.origin_row + area_row - view.top_row;
}

int TerminalColumnOf(const ViewState& view, int area_column) {
  return area_column - view.left_column + 1;
}

void StartView(ViewState& view, int terminal_columns, int terminal_rows, int terminal_column,
               int terminal_row, bool utf8, int& console_column, int& console_row) {
  TerminalCaps caps = view.caps;  // the terminal is the same one
  view = ViewState{};
  view.caps = caps;
  view.terminal_columns = std::max(1, terminal_columns);
  view.terminal_rows = std::max(1, terminal_rows);
  view.utf8 = utf8;
  int h = view.terminal_rows;
  int r = std::clamp(terminal_row, 1, h);
  if (h >= kScreenRows) {
    view.origin_row = std::max(1, r - (kScreenRows - 1));
    view.top_row = 1;
    console_row = r - view.origin_row + 1;
  } else {
    // Only the bottom rows fit: they hold the shell's cursor and what it left above.
    view.origin_row = 1;
    view.top_row = kScreenRows - h + 1;
    console_row = r + (kScreenRows - h);
  }
  console_column = std::clamp(terminal_column, 1, kScreenColumns);
  int w = std::min(view.terminal_columns, kScreenColumns);
  view.left_column = console_column <= w ? 1 : console_column - w + 1;
  view.cursor_known = true;
  view.cursor_row = r;
  view.cursor_column = TerminalColumnOf(view, console_column);
}

void ResizeView(ViewState& view, int terminal_columns, int terminal_rows, int terminal_row,
                int console_row) {
  view.terminal_columns = std::max(1, terminal_columns);
  view.terminal_rows = std::max(1, terminal_rows);
  int h = view.terminal_rows;
  int rows = ShownRows(view);
  int columns = ShownColumns(view);
  // The terminal's cursor stands where the last frame left it, which the
  // console's cursor may have left since.
  int cursor = view.cursor_known ? view.cursor_row - view.origin_row + view.top_row : console_row;
  cursor = std::clamp(cursor, 1, kScreenRows);
  if (h >= kScreenRows) {
    view.top_row = 1;
    int origin = terminal_row > 0 ? terminal_row - (cursor - 1) : view.origin_row;
    view.origin_row = std::clamp(origin, 1, h - kScreenRows + 1);
  } else {
    view.origin_row = 1;
    int top = terminal_row > 0 ? cursor - terminal_row + 1 : view.top_row;
    top = std::clamp(top, 1, kScreenRows - rows + 1);
    view.top_row = std::clamp(top, std::max(1, cursor - rows + 1), cursor);
  }
  view.left_column = std::clamp(view.left_column, 1, kScreenColumns - columns + 1);
  ForceRepaint(view);  // the next frame's FollowCursor brings the console's cursor into view
}

void ForceRepaint(ViewState& view) {
  view.full_repaint = true;
  view.cursor_known = false;
  view.colour_known = false;
}

std::size_t RenderFrame(ViewState& view, const ConsoleFrame& frame, FrameBuffer& out) {
  out.length = 0;
  if (!view.full_repaint && view.version_valid && view.version == frame.version) return 0;
  FollowCursor(view, frame);
  ApplyScroll(view, frame, out);
  SendCells(view, frame, out);
  view.full_repaint = false;
  SendCursor(view, frame, out);
  view.version = frame.version;
  view.version_valid = true;
  return out.length;
}

// A blank shows only its background: its foreground and blink are never seen,
// so they neither make it differ nor need a colour change to write it.
bool CellsLookAlike(const Cell& a, const Cell& b) {
  if (a.ch != b.ch || a.bg != b.bg) return false;
  return a.ch == ' ' || (a.fg == b.fg && a.blink == b.blink);
}
