// Shifts and margins. Typing in insert mode, or deleting, in the middle of a
// field moves the rest of its text by a cell. Insert and delete character
// (ICH, DCH) move it on the terminal for a few bytes instead of writing it
// all again. They move the whole of the terminal's line up to its right
// margin. Without margins they are used only where the shown row ends at the
// terminal's edge, and a part of a row is moved by a pair of them, the
// second putting back what follows the part. Where the terminal has left and
// right margins, the right margin is put at the part's end instead, and left
// there for the keys that follow: each of them then costs one ICH or DCH and
// its glyph.

#include <cstddef>
#include <cstring>

#include "render/viewparts.h"

namespace {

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
    for (; x <= right && CellsLookAlike(want[x - 1], shown[x - 1 - k]); ++x) text += want[x - 1].ch != ' ';
    if (x - (at + k) > best_moved && text >= kLeastMoved) {
      best_moved = x - (at + k);
      best = Shift{at, x - 1, k};
    }
    x = at;  // delete: want[x] shows what front[x + k] shows
    text = 0;
    for (; x + k <= right && CellsLookAlike(want[x - 1], shown[x - 1 + k]); ++x) text += want[x - 1].ch != ' ';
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
  AppendCsiCount(out, k, op);
  if (op == '@')
    FrontInsert(v, area_row, at, k);
  else
    FrontDelete(v, area_row, at, k);
}

}  // namespace

void MarginsOff(ViewState& v, FrameBuffer& out) {
  if (v.margin_right == 0) return;
  Append(out, kMarginsOffBytes);
  v.margin_right = 0;
}

// Margins change how a glyph, a forward move and a scroll behave, so nothing
// the frame does may reach past them.
bool FrameFitsMargins(const ViewState& v, const ConsoleFrame& f, int right) {
  return !v.full_repaint && f.scrolls == 0 && TerminalColumnOf(v, f.cursor_column) <= right;
}

namespace {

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

}  // namespace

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
