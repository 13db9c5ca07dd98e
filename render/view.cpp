// The frame renderer's steps and its interface: the shown part follows the
// cursor, the scroll, the changed rows, the cursor. Output is kept small:
// only changed cells, colours only when they change, and the shortest of a
// few cursor moves between runs (viewparts.h says which file does what).

#include "render/view.h"

#include <algorithm>
#include <cstddef>

#include "render/viewparts.h"

namespace {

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
// cursor. Where it must move, and where a frame repaints most of it anyway,
// it shows what stands above and left of the cursor, from the top left,
// where the program's screens begin: their text is written before the
// cursor, and below it there is mostly nothing.
void FollowCursor(ViewState& v, const ConsoleFrame& f) {
  int rows = ShownRows(v);
  int columns = ShownColumns(v);
  if (rows == kScreenRows && columns == kScreenColumns) return;
  const int row = f.cursor_row;
  const int column = f.cursor_column;
  const int best_top = std::max(1, row - rows + 1);
  const int best_left = std::max(1, column - columns + 1);
  const bool holds_cursor = row >= v.top_row && row <= v.top_row + rows - 1 && column >= v.left_column &&
                            column <= v.left_column + columns - 1;
  int top = v.top_row;
  int left = v.left_column;
  if (!holds_cursor || ((top != best_top || left != best_left) && MostlyChanged(v, f))) {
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
  if (v.caps.cursor_shape && f.cursor_shape_set && f.cursor_underline && !v.shape_sent) {
    Append(out, "\x1b[3 q");  // a blinking underline, as the PC's cursor
    v.shape_sent = true;
  }
  MoveTo(v, f, out, TerminalRowOf(v, f.cursor_row), TerminalColumnOf(v, f.cursor_column), f.cursor_row);
}

}  // namespace

void StartView(ViewState& view, int terminal_columns, int terminal_rows, int terminal_column, int terminal_row,
               bool utf8, int& console_column, int& console_row) {
  TerminalCaps caps = view.caps;  // the terminal is the same one
  // Copied from one made when compiling, not built cell by cell here.
  static constexpr ViewState kFresh{};
  view = kFresh;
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
