// What the frame renderer's files share, and only they (and the tests that
// hold each sequence's length to its bytes): the byte vocabulary, the glyph
// table, the colour change, the cursor-move search, the rows with their
// erases, and the shifts with their margins, one file each. The small pieces
// that every run of cells meets are defined here, so each file can inline
// them; the build's interprocedural optimisation does the rest.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "render/view.h"

// ===== The byte vocabulary (viewbytes.cpp) =================================

// A short sequence built in pieces before it goes out in one append.
struct Seq {
  char b[64];  // the bytes
  int n = 0;   // bytes in use
};

// The digits of a number below 1000.
inline int Digits(int n) { return n >= 100 ? 3 : (n >= 10 ? 2 : 1); }

// Numbers here are rows, columns, counts and colour codes: below 1000.
inline char* DigitsTo(char* p, int value) {
  if (value >= 100) *p++ = static_cast<char>('0' + value / 100);
  if (value >= 10) *p++ = static_cast<char>('0' + value / 10 % 10);
  *p++ = static_cast<char>('0' + value % 10);
  return p;
}

// CSI n <final>, n left out when it is 1.
inline int CsiCountLength(int n) { return n == 1 ? 3 : 3 + Digits(n); }

inline char* CsiCountTo(char* p, int n, char final_byte) {
  *p++ = '\x1b';
  *p++ = '[';
  if (n != 1) p = DigitsTo(p, n);
  *p++ = final_byte;
  return p;
}

void Put(Seq& s, std::string_view text);
void PutNumber(Seq& s, int value);
// ESC [ n final_byte (n left out when 1), added to the frame.
void AppendCsiCount(FrameBuffer& out, int n, char final_byte);

// Byte by byte: the pieces are a few bytes, shorter than a call to memcpy.
inline void Append(FrameBuffer& out, const char* bytes, std::size_t n) {
  if (out.length + n > kFrameCapacity) return;  // cannot happen within the capacity's bound
  for (std::size_t i = 0; i < n; ++i) out.bytes[out.length + i] = bytes[i];
  out.length += n;
}

inline void Append(FrameBuffer& out, const Seq& s) { Append(out, s.b, static_cast<std::size_t>(s.n)); }
inline void Append(FrameBuffer& out, std::string_view text) { Append(out, text.data(), text.size()); }

// ===== Glyphs (viewglyphs.cpp) =============================================

// Fills the table with the bytes of every character code: UTF-8, or ASCII
// stand-ins.
void MakeGlyphTable(GlyphTable& t, bool utf8);

// ===== Colours (viewcolour.cpp) ============================================

// The parameters of one SGR, in the order they go out.
struct Sgr {
  int codes[4] = {};  // SGR parameters
  int count = 0;      // parameters in use; 1 to 4
};

// A reset and the whole colour of cell: CSI 0 ; fg ; bg ; 5 m, each part
// only where it is not the terminal's default.
Sgr ResetSgr(const Cell& cell);
// The parts of cell's colour that differ from the terminal's current one.
Sgr ChangeSgr(const ConsoleColour& from, const Cell& cell);
int SgrLength(const Sgr& sgr);
char* SgrTo(char* p, const Sgr& sgr);

// Text in colour c shows cell as it must: the same colour, or a blank on
// the same background.
inline bool ColourShows(const ConsoleColour& c, const Cell& cell) {
  return (c.fg == cell.fg && c.bg == cell.bg && c.blink == cell.blink) || (cell.ch == ' ' && c.bg == cell.bg);
}

// The terminal's current colour is known and shows cell.
inline bool ColourFits(const ViewState& v, const Cell& cell) {
  return v.colour_known && ColourShows(v.colour, cell);
}

// The SGR that gives cell's colour, unless the terminal's already fits it.
void SetColour(ViewState& v, FrameBuffer& out, const Cell& cell);

// ===== Cursor moves (viewmoves.cpp) ========================================

inline const Cell& CellOf(const ConsoleFrame& f, int column, int row) { return f.cells[row - 1][column - 1]; }

inline int ShownRows(const ViewState& v) { return std::min(kScreenRows, v.terminal_rows); }
inline int ShownColumns(const ViewState& v) { return std::min(kScreenColumns, v.terminal_columns); }
inline int LastShownColumn(const ViewState& v) { return v.left_column + ShownColumns(v) - 1; }

// The terminal's cursor is known to stand at (row, column), with no wrap pending.
inline bool CursorAt(const ViewState& v, int row, int column) {
  return v.cursor_known && !v.cursor_pending_wrap && v.cursor_row == row && v.cursor_column == column;
}

// CUP to terminal (row, column), each coordinate left out where it is 1.
int CupLength(int row, int column);
char* CupTo(char* p, int row, int column);

// Rows down (dr > 0) or up: line feeds up to three rows, as they beat CSI n B
// (4 bytes); output processing is off, so a line feed only goes down.
int VerticalLength(int dr);
char* VerticalTo(char* p, int dr);

// Along one row from terminal column from to to: the bytes of writing again
// the unchanged cells in between, when they can be (they show what they
// must and need no colour change), else -1. Only a shorter run than most
// (CUF's few bytes) can win, so no more than that is looked at.
inline int AgainLength(const ViewState& v, const ConsoleFrame& f, int area_row, int from, int to, int most) {
  if (!v.colour_known || area_row < 1 || to - from >= most) return -1;
  int n = 0;
  for (int t = from; t < to; ++t) {
    int ac = t - 1 + v.left_column;
    if (ac < 1 || ac > kScreenColumns) return -1;
    const Cell& cell = CellOf(f, ac, area_row);
    if (!CellsLookAlike(cell, v.front[area_row - 1][ac - 1]) || !ColourFits(v, cell)) return -1;
    n += v.glyphs.length[cell.ch];
  }
  return n;
}

// A move along one row: how it goes, and its length.
struct Horizontal {
  int length = 0;
  bool again = false;  // the cells in between are written again
};

// From terminal column from to to on the row that shows area_row (0 if
// none): BS, CUB, CUF, or the cells in between written again. Inlined:
// every cursor move weighs two of them.
[[gnu::always_inline]] inline Horizontal HorizontalMove(const ViewState& v, const ConsoleFrame& f, int area_row,
                                                        int from, int to) {
  if (to == from) return {};
  if (to < from) return {from - to == 1 ? 1 : CsiCountLength(from - to), false};
  int forward = CsiCountLength(to - from);
  int again = AgainLength(v, f, area_row, from, to, forward);
  if (again >= 0 && again < forward) return {again, true};
  return {forward, false};
}

// Writes the move that HorizontalMove chose as h.
char* HorizontalTo(const ViewState& v, const ConsoleFrame& f, char* p, int area_row, int from, int to,
                   const Horizontal& h);

// Puts the terminal's cursor at terminal (row, column); area_row is the area
// row that terminal row shows (0 if none), for writing its cells again.
void MoveTo(ViewState& v, const ConsoleFrame& f, FrameBuffer& out, int row, int column, int area_row);

// ===== Rows and erases (viewrows.cpp) ======================================

// Which cells of one shown row differ from the front, compared once.
struct RowChanges {
  bool changed[kScreenColumns + 1] = {};  // [area column]
  int first = 0;                          // first and last changed area columns; 0 when none
  int last = 0;
};

void CompareRow(const ViewState& v, const ConsoleFrame& f, int area_row, RowChanges& rc);

// Writes the row's changed cells: blanks that run to the row's end erased,
// long runs of blanks inside it erased, the rest written.
void SendSpan(ViewState& v, const ConsoleFrame& f, FrameBuffer& out, int area_row, const RowChanges& rc);

// ===== Shifts and margins (viewshifts.cpp) =================================

void MarginsOff(ViewState& v, FrameBuffer& out);

// Whether this frame may keep margins at terminal column right.
bool FrameFitsMargins(const ViewState& v, const ConsoleFrame& f, int right);

// One row: its changed cells written, or, where the row's text moved along,
// shifted on the terminal when that comes out shorter.
void SendRow(ViewState& v, const ConsoleFrame& f, FrameBuffer& out, int area_row);
