// The frame renderer. Output is kept small: only changed cells, colours
// only when they change, and the shortest cursor move between runs.

#include "terminal/view.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "console/cp437.h"
#include "console/pccolour.h"

namespace {

// ===== Byte sequences ======================================================

// A short sequence under construction, so that move candidates can be
// compared before one of them goes out.
struct Seq {
  char b[64];  // the bytes
  int n = 0;   // bytes in use
};

// Byte by byte: the pieces are a few bytes, shorter than a call to memcpy.
void Put(Seq& s, std::string_view text) {
  if (text.size() > sizeof s.b - static_cast<std::size_t>(s.n)) return;  // cannot happen: moves are short
  for (char c : text) s.b[s.n++] = c;
}

// The digits of a number below 1000.
int Digits(int n) { return n >= 100 ? 3 : (n >= 10 ? 2 : 1); }

// Numbers here are rows, columns, counts and colour codes: below 1000.
char* DigitsTo(char* p, int value) {
  if (value >= 100) *p++ = static_cast<char>('0' + value / 100);
  if (value >= 10) *p++ = static_cast<char>('0' + value / 10 % 10);
  *p++ = static_cast<char>('0' + value % 10);
  return p;
}

// CSI n <final>, n left out when it is 1.
char* CsiCountTo(char* p, int n, char final_byte) {
  *p++ = '\x1b';
  *p++ = '[';
  if (n != 1) p = DigitsTo(p, n);
  *p++ = final_byte;
  return p;
}

void PutNumber(Seq& s, int value) {
  if (value < 0 || value > 999 || s.n + 3 > static_cast<int>(sizeof s.b)) return;
  s.n = static_cast<int>(DigitsTo(s.b + s.n, value) - s.b);
}

void PutCsiCount(Seq& s, int n, char final_byte) {
  if (s.n + 6 > static_cast<int>(sizeof s.b)) return;  // cannot happen: counts are short
  s.n = static_cast<int>(CsiCountTo(s.b + s.n, n, final_byte) - s.b);
}

void Append(FrameBuffer& out, const char* bytes, std::size_t n) {
  if (out.length + n > kFrameCapacity) return;  // cannot happen within the capacity's bound
  for (std::size_t i = 0; i < n; ++i) out.bytes[out.length + i] = bytes[i];  // a few bytes each time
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

void MakeGlyphTable(GlyphTable& t, bool utf8) {
  for (int ch = 0; ch < 256; ++ch)
    t.length[ch] = static_cast<std::uint8_t>(GlyphBytes(static_cast<std::uint8_t>(ch), utf8, t.bytes[ch]));
  t.utf8 = utf8;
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
// whole colour, whichever is shorter. Both are measured first; only the one
// that goes out is built.
void SetColour(ViewState& v, FrameBuffer& out, const Cell& cell) {
  if (ColourFits(v, cell)) return;
  const int fg = ForegroundCode(cell.fg);
  const int bg = BackgroundCode(cell.bg);
  const bool set_fg = cell.fg != kTerminalDefault;
  const bool set_bg = cell.bg != kTerminalDefault;
  // ESC [ 0 ; ... m
  int reset = 4 + (set_fg ? 1 + Digits(fg) : 0) + (set_bg ? 1 + Digits(bg) : 0) + (cell.blink ? 2 : 0);
  bool change_fg = false, change_bg = false, change_blink = false;
  bool use_change = false;
  if (v.colour_known) {
    change_fg = v.colour.fg != cell.fg;
    change_bg = v.colour.bg != cell.bg;
    change_blink = v.colour.blink != cell.blink;
    int parts = change_fg + change_bg + change_blink;
    int change = 2 + (change_fg ? Digits(fg) : 0) + (change_bg ? Digits(bg) : 0) +
                 (change_blink ? (cell.blink ? 1 : 2) : 0) + (parts - 1) + 1;
    use_change = change < reset;
  }
  Seq sgr;
  bool first = true;
  Put(sgr, "\x1b[");
  if (use_change) {
    if (change_fg) PutParam(sgr, first, fg);
    if (change_bg) PutParam(sgr, first, bg);
    if (change_blink) PutParam(sgr, first, cell.blink ? 5 : 25);
  } else {
    PutParam(sgr, first, 0);
    if (set_fg) PutParam(sgr, first, fg);
    if (set_bg) PutParam(sgr, first, bg);
    if (cell.blink) PutParam(sgr, first, 5);
  }
  Put(sgr, "m");
  Append(out, sgr);
  v.colour = ConsoleColour{cell.fg, cell.bg, cell.blink};
  v.colour_known = true;
}

// ===== Cursor moves ========================================================

const Cell& CellOf(const ConsoleFrame& f, int column, int row) { return f.cells[row - 1][column - 1]; }

int ShownRows(const ViewState& v) { return std::min(kScreenRows, v.terminal_rows); }
int ShownColumns(const ViewState& v) { return std::min(kScreenColumns, v.terminal_columns); }

// CSI n <final>, n left out when it is 1.
int CsiCountLength(int n) { return n == 1 ? 3 : 3 + Digits(n); }

int CupLength(int row, int column) {
  if (column != 1) return 4 + Digits(row) + Digits(column);
  return row != 1 ? 3 + Digits(row) : 3;
}

// Line feeds beat CSI n B (4 bytes) up to three rows; output processing is
// off, so a line feed only goes down.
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

// A cell's four bytes have no padding, so equal bytes are equal cells.
static_assert(sizeof(Cell) == 4);

constexpr std::uint32_t CellBits(const Cell& c) { return std::bit_cast<std::uint32_t>(c); }

// The bits of a cell's character and background, wherever the machine puts them.
constexpr std::uint32_t kCharAndBackground = CellBits(Cell{0xFF, 0, 0xFF, false});

// CellsLookAlike from the bytes: the character and background always, the
// foreground and blink only where the cell is not a blank.
bool Alike(const Cell& want, const Cell& shown) {
  const std::uint32_t seen = want.ch == ' ' ? kCharAndBackground : ~std::uint32_t{0};
  return ((CellBits(want) ^ CellBits(shown)) & seen) == 0;
}

// Along one row from terminal column from to to: the bytes of writing again
// the unchanged cells in between, when they can be (they show what they
// must and need no colour change), else -1. Only a shorter run than CUF's
// few bytes can win, so no more than that is looked at.
int AgainLength(const ViewState& v, const ConsoleFrame& f, int area_row, int from, int to, int most) {
  if (!v.colour_known || area_row < 1 || to - from >= most) return -1;
  int n = 0;
  for (int t = from; t < to; ++t) {
    int ac = t - 1 + v.left_column;
    if (ac < 1 || ac > kScreenColumns) return -1;
    const Cell& cell = CellOf(f, ac, area_row);
    if (!Alike(cell, v.front[area_row - 1][ac - 1]) || !ColourFits(v, cell)) return -1;
    n += v.glyphs.length[cell.ch];
  }
  return n;
}

// A move along one row: how it goes, and its length.
struct Horizontal {
  int length = 0;
  bool again = false;  // the cells in between are written again
};

// Inlined: every cursor move weighs two of them.
[[gnu::always_inline]] inline Horizontal HorizontalMove(const ViewState& v, const ConsoleFrame& f, int area_row,
                                                        int from, int to) {
  if (to == from) return {};
  if (to < from) return {from - to == 1 ? 1 : CsiCountLength(from - to), false};
  int forward = CsiCountLength(to - from);
  int again = AgainLength(v, f, area_row, from, to, forward);
  if (again >= 0 && again < forward) return {again, true};
  return {forward, false};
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

// The terminal's cursor is known to stand at (row, column), with no wrap pending.
bool CursorAt(const ViewState& v, int row, int column) {
  return v.cursor_known && !v.cursor_pending_wrap && v.cursor_row == row && v.cursor_column == column;
}

// Puts the terminal's cursor at terminal (row, column) by the shortest of an
// absolute move, a relative one, or a carriage return and a relative one.
// Their lengths are worked out first; only the chosen one is built.
// area_row is the area row that terminal row shows (0 if none), for reuse of
// its cells.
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
    *p++ = '\x1b';
    *p++ = '[';
    if (row != 1 || column != 1) p = DigitsTo(p, row);
    if (column != 1) {
      *p++ = ';';
      p = DigitsTo(p, column);
    }
    *p++ = 'H';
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

// ===== Rows ================================================================

int LastShownColumn(const ViewState& v) { return v.left_column + ShownColumns(v) - 1; }

// Which cells of one shown row differ from the front, compared once.
struct RowChanges {
  bool changed[kScreenColumns + 1] = {};  // [area column]
  int first = 0;                          // first and last changed area columns; 0 when none
  int last = 0;
};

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
      const bool changed = !Alike(want[x - 1], shown[x - 1]);
      rc.changed[x] = changed;
      last = changed ? x : last;
    }
  }
  rc.last = last;
  if (last == 0) return;
  for (int x = first_differing; rc.first == 0; ++x)
    if (rc.changed[x]) rc.first = x;
}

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
  const std::uint32_t end_bits = CellBits(want[last - 1]);
  int from = 0;
  int changed = 0;
  for (int ac = last; ac >= rc.first; --ac) {
    if (CellBits(want[ac - 1]) != end_bits && (want[ac - 1].ch != ' ' || want[ac - 1].bg != bg)) break;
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
    const bool blank = next.ch == ' ';
    const bool fits =
        (next.fg == pen.fg && next.bg == pen.bg && next.blink == pen.blink) || (blank && next.bg == pen.bg);
    if (!fits) break;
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
  Seq ech;
  PutCsiCount(ech, n, 'X');
  Append(out, ech);
  for (x = from; x <= run_last; ++x) v.front[area_row - 1][x - 1] = want[x - 1];
  return true;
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
      Seq ech;
      PutCsiCount(ech, right - erase_from + 1, 'X');
      Append(out, ech);
    }
    std::memcpy(v.front[area_row - 1] + erase_from - 1, f.cells[area_row - 1] + erase_from - 1,
                sizeof(Cell) * static_cast<std::size_t>(right - erase_from + 1));
  }
}

// ===== Shifts ================================================================
// Typing in insert mode, or deleting, in the middle of a field moves the rest
// of its text by a cell. Insert and delete character (ICH, DCH) move it on
// the terminal for a few bytes instead of writing it all again. They move
// the whole of the terminal's line up to its right margin. Without margins
// they are used only where the shown row ends at the terminal's edge, and a
// part of a row is moved by a pair of them, the second putting back what
// follows the part. Where the terminal has left and right margins, the right
// margin is put at the part's end instead, and left there for the keys that
// follow: each of them then costs one ICH or DCH and its glyph.

constexpr int kMostShift = 2;   // cells moved at once: a key or two between frames
constexpr int kLeastMoved = 8;  // cells a shift must carry to be worth a try: it costs 3 bytes or more

struct Shift {
  int at = 0;   // area column where the moved part starts: the first changed cell
  int end = 0;  // area column where the moved part ends, counted on the front
  int by = 0;   // cells: > 0 to the right (insert), < 0 to the left (delete)
};

// The longest shift of the front that explains the frame from column at on.
// It must carry text, not only blanks, which match anywhere.
Shift FindShift(const ViewState& v, const ConsoleFrame& f, int area_row, int at) {
  const int right = LastShownColumn(v);
  const Cell* want = f.cells[area_row - 1];
  const Cell* shown = v.front[area_row - 1];
  Shift best;
  int best_moved = kLeastMoved - 1;
  for (int k = 1; k <= kMostShift; ++k) {
    int x = at + k;  // insert: want[x] shows what front[x - k] shows
    int text = 0;
    for (; x <= right && Alike(want[x - 1], shown[x - 1 - k]); ++x) text += want[x - 1].ch != ' ';
    if (x - (at + k) > best_moved && text >= kLeastMoved) {
      best_moved = x - (at + k);
      best = Shift{at, x - 1, k};
    }
    x = at;  // delete: want[x] shows what front[x + k] shows
    text = 0;
    for (; x + k <= right && Alike(want[x - 1], shown[x - 1 + k]); ++x) text += want[x - 1].ch != ' ';
    if (x - at > best_moved && text >= kLeastMoved) {
      best_moved = x - at;
      best = Shift{at, x - 1 + k, -k};
    }
  }
  return best;
}

// The area column that ICH and DCH move cells up to: the right margin, or
// the shown row's end.
int ShiftRight(const ViewState& v) {
  return v.margin_right != 0 ? v.margin_right - 1 + v.left_column : LastShownColumn(v);
}

// What ICH and DCH do to the front: cells move along, and those that come
// in are blanks in the current colour (the terminal has bce).
void FrontInsert(ViewState& v, int area_row, int at, int k) {
  Cell* row = v.front[area_row - 1];
  for (int x = ShiftRight(v); x >= at + k; --x) row[x - 1] = row[x - 1 - k];
  for (int x = at; x < at + k; ++x) row[x - 1] = Cell{' ', v.colour.fg, v.colour.bg, v.colour.blink};
}

void FrontDelete(ViewState& v, int area_row, int at, int k) {
  Cell* row = v.front[area_row - 1];
  const int right = ShiftRight(v);
  for (int x = at; x <= right - k; ++x) row[x - 1] = row[x - 1 + k];
  for (int x = right - k + 1; x <= right; ++x) row[x - 1] = Cell{' ', v.colour.fg, v.colour.bg, v.colour.blink};
}

void PutShift(ViewState& v, const ConsoleFrame& f, FrameBuffer& out, int area_row, int at, int k, char op) {
  MoveTo(v, f, out, TerminalRowOf(v, area_row), TerminalColumnOf(v, at), area_row);
  Seq s;
  PutCsiCount(s, k, op);
  Append(out, s);
  if (op == '@')
    FrontInsert(v, area_row, at, k);
  else
    FrontDelete(v, area_row, at, k);
}

// ===== Margins ===============================================================

void MarginsOff(ViewState& v, FrameBuffer& out) {
  if (v.margin_right == 0) return;
  Append(out, kMarginsOffBytes);
  v.margin_right = 0;
}

// Setting the margins homes the cursor.
void MarginsTo(ViewState& v, FrameBuffer& out, int right) {
  if (v.margin_right == right) return;
  if (v.margin_right == 0) Append(out, "\x1b[?69h");
  Seq s;
  Put(s, "\x1b[1;");
  PutNumber(s, right);
  Put(s, "s");
  Append(out, s);
  v.margin_right = right;
  v.cursor_known = false;
}

// Whether this frame may keep margins at right: they change how a glyph,
// a forward move and a scroll behave, so nothing the frame does may reach
// past them.
bool FrameFitsMargins(const ViewState& v, const ConsoleFrame& f, int right) {
  return !v.full_repaint && f.scrolls == 0 && TerminalColumnOf(v, f.cursor_column) <= right;
}

// Margins at the moved part's end take the place of a pair of shifts, and
// of the terminal's edge where the shown row ends short of it.
bool ShiftInMargins(const ViewState& v, const ConsoleFrame& f, const Shift& s) {
  const int right = TerminalColumnOf(v, s.end);
  return v.caps.margins && right < v.terminal_columns && FrameFitsMargins(v, f, right);
}

bool CanShift(const ViewState& v, const ConsoleFrame& f, const Shift& s) {
  if (s.by == 0 || !v.caps.back_colour_erase || !(s.by > 0 ? v.caps.insert_chars : v.caps.delete_chars))
    return false;
  if (ShiftInMargins(v, f, s)) return true;
  if (TerminalColumnOf(v, LastShownColumn(v)) != v.terminal_columns) return false;
  return s.end == LastShownColumn(v) || (v.caps.insert_chars && v.caps.delete_chars);
}

// The shift, then whatever still differs.
void SendShifted(ViewState& v, const ConsoleFrame& f, FrameBuffer& out, int area_row, const Shift& s) {
  const Cell* want = f.cells[area_row - 1];
  const bool in_margins = ShiftInMargins(v, f, s);
  if (in_margins)
    MarginsTo(v, out, TerminalColumnOf(v, s.end));
  else
    MarginsOff(v, out);
  const bool pair = !in_margins && s.end < LastShownColumn(v);
  const int k = s.by > 0 ? s.by : -s.by;
  // The cells that come in take the current colour: make it theirs.
  const Cell& incoming = s.by > 0 ? want[s.at - 1] : want[(pair ? s.end : ShiftRight(v)) - k + 1 - 1];
  if (!v.colour_known || (incoming.ch == ' ' && !ColourFits(v, incoming))) SetColour(v, out, incoming);
  if (s.by > 0) {
    if (pair) PutShift(v, f, out, area_row, s.end - k + 1, k, 'P');
    PutShift(v, f, out, area_row, s.at, k, '@');
  } else {
    PutShift(v, f, out, area_row, s.at, k, 'P');
    if (pair) PutShift(v, f, out, area_row, s.end - k + 1, k, '@');
  }
  RowChanges rc;
  CompareRow(v, f, area_row, rc);
  if (rc.first != 0) SendSpan(v, f, out, area_row, rc);
}

// The cursor, colour and margins the terminal has, as the view knows them.
struct Pen {
  bool cursor_known, cursor_pending_wrap, colour_known;
  int cursor_row, cursor_column, margin_right;
  ConsoleColour colour;
};

Pen PenOf(const ViewState& v) {
  return {v.cursor_known,  v.cursor_pending_wrap, v.colour_known, v.cursor_row,
          v.cursor_column, v.margin_right,        v.colour};
}

void SetPen(ViewState& v, const Pen& p) {
  v.cursor_known = p.cursor_known;
  v.cursor_pending_wrap = p.cursor_pending_wrap;
  v.colour_known = p.colour_known;
  v.cursor_row = p.cursor_row;
  v.cursor_column = p.cursor_column;
  v.margin_right = p.margin_right;
  v.colour = p.colour;
}

// One row: its changed cells written, or, where the row's text moved along,
// shifted on the terminal when that comes out shorter.
void SendRow(ViewState& v, const ConsoleFrame& f, FrameBuffer& out, int area_row) {
  RowChanges rc;
  CompareRow(v, f, area_row, rc);
  if (rc.first == 0) return;
  if (v.margin_right != 0 && TerminalColumnOf(v, rc.last) > v.margin_right) MarginsOff(v, out);
  Shift shift;
  if (!v.full_repaint && (v.caps.insert_chars || v.caps.delete_chars) && rc.last - rc.first >= kLeastMoved)
    shift = FindShift(v, f, area_row, rc.first);
  if (!CanShift(v, f, shift)) {
    SendSpan(v, f, out, area_row, rc);
    return;
  }
  // Both ways from the same start; the shorter stays.
  const std::size_t start = out.length;
  const Pen pen = PenOf(v);
  Cell row[kScreenColumns];
  std::memcpy(row, v.front[area_row - 1], sizeof row);
  SendShifted(v, f, out, area_row, shift);
  const std::size_t shifted = out.length - start;
  out.length = start;
  SetPen(v, pen);
  std::memcpy(v.front[area_row - 1], row, sizeof row);
  SendSpan(v, f, out, area_row, rc);
  if (out.length - start <= shifted) return;
  out.length = start;
  SetPen(v, pen);
  std::memcpy(v.front[area_row - 1], row, sizeof row);
  SendShifted(v, f, out, area_row, shift);
}

// Only the rows the frame says changed can differ from the front.
void SendCells(ViewState& v, const ConsoleFrame& f, FrameBuffer& out) {
  const int rows = ShownRows(v);
  for (int ar = v.top_row; ar < v.top_row + rows; ++ar)
    if (v.full_repaint || (f.changed_rows & (RowMask{1} << (ar - 1))) != 0) SendRow(v, f, out, ar);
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

int TerminalRowOf(const ViewState& view, int area_row) { return view.origin_row + area_row - view.top_row; }

int TerminalColumnOf(const ViewState& view, int area_column) { return area_column - view.left_column + 1; }

void StartView(ViewState& view, int terminal_columns, int terminal_rows, int terminal_column, int terminal_row,
               bool utf8, int& console_column, int& console_row) {
  TerminalCaps caps = view.caps;  // the terminal is the same one
  view = ViewState{};
  view.caps = caps;
  view.terminal_columns = std::max(1, terminal_columns);
  view.terminal_rows = std::max(1, terminal_rows);
  MakeGlyphTable(view.glyphs, utf8);  // glyphs as UTF-8, else as ASCII stand-ins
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

void ResizeView(ViewState& view, int terminal_columns, int terminal_rows, int terminal_row, int console_row) {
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
  if (view.margin_right != 0 && !FrameFitsMargins(view, frame, view.margin_right)) MarginsOff(view, out);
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
