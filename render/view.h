// The frame renderer of the terminal view: compares what the terminal shows
// (the front) with a frame of the in-memory console and writes the bytes that
// bring the terminal up to date. It reads nothing but its arguments and does
// no I/O: the caller takes the frame and sends the bytes, so the tests can
// feed them to a terminal emulator instead.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "console/console.h"

// Enough for the worst frame: every cell with a cursor move, a full colour
// change and a three-byte glyph, plus the scroll and the trailer.
constexpr std::size_t kFrameCapacity = kScreenRows * kScreenColumns * 32 + 1024;

struct FrameBuffer {
  char bytes[kFrameCapacity];  // the frame's bytes
  std::size_t length = 0;      // bytes in use
};

// What the terminal can do beyond plain cursor addressing, from its terminfo entry.
struct TerminalCaps {
  bool back_colour_erase = true;  // bce: erased cells take the current background
  bool erase_chars = true;        // ECH (CSI n X) is the entry's ech
  bool insert_chars = false;      // ICH (CSI n @) is the entry's ich/ich1
  bool delete_chars = false;      // DCH (CSI n P) is the entry's dch/dch1
  bool margins = false;       // left and right margins (CSI ? 69 h, CSI l;r s) are the entry's smglr and mgc
  bool cursor_shape = false;  // the cursor's shape may be set (DECSCUSR): the terminal said what to give back
};

// Left and right margins off again: every end sends it where the terminal has them.
constexpr char kMarginsOffBytes[] = "\x1b[?69l";

// The bytes that show each character code, worked out once for the view.
struct GlyphTable {
  char bytes[256][4] = {};        // UTF-8, or the ASCII stand-in
  std::uint8_t length[256] = {};  // bytes in use; 0 until the table is made
  bool utf8 = true;               // which of the two the table holds
};

// The terminal as the view last left it, and how the 80 by 25 area lies on it.
struct ViewState {
  Cell front[kScreenRows][kScreenColumns];  // what the terminal shows of each area cell
  int terminal_rows = kScreenRows;          // terminal size
  int terminal_columns = kScreenColumns;
  int origin_row = 1;                // terminal row that shows area row top_row
  int top_row = 1;                   // first area row shown (above 1 only when short)
  int left_column = 1;               // area column shown at terminal column 1
  TerminalCaps caps;                 // what the terminal can do; kept by StartView
  GlyphTable glyphs;                 // the bytes of each code; made by StartView
  bool full_repaint = false;         // next frame sends every shown cell
  bool cursor_known = false;         // cursor_row/column are where the terminal's is
  bool cursor_pending_wrap = false;  // written at the last column: only CR or CUP is safe
  int cursor_row = 1;                // terminal cursor, 1-based terminal coordinates
  int cursor_column = 1;
  bool colour_known = false;  // colour is the terminal's current SGR state
  ConsoleColour colour;
  bool cursor_visible = true;  // the terminal's cursor visibility
  bool shape_sent = false;     // the underline shape has gone out
  int margin_right = 0;        // terminal column of the right margin while margins are on (left is 1), else 0
  bool version_valid = false;  // version holds the console's version at the last frame
  std::uint64_t version = 0;
};

// Sets the view up for a terminal of the given size whose cursor stands at
// terminal_column, terminal_row, and says where the console's cursor starts.
// The front starts as the console's blank start screen, so cells the program
// never writes keep what the terminal showed.
void StartView(ViewState& view, int terminal_columns, int terminal_rows, int terminal_column, int terminal_row,
               bool utf8, int& console_column, int& console_row);

// A new terminal size. terminal_row is where the terminal now reports its
// cursor, which stands where the last frame left it, or 0 when unknown;
// console_row is the console's cursor row, for when the view has lost track
// of the terminal's. The next frame repaints every shown cell.
void ResizeView(ViewState& view, int terminal_columns, int terminal_rows, int terminal_row, int console_row);

// The next frame repaints every shown cell, with nothing assumed about the
// terminal's colour or cursor.
void ForceRepaint(ViewState& view);

// Writes the bytes that show frame into out (replacing what it held): the
// frame's scroll, the changed cells, its bells, the cursor's visibility, shape
// and position. Returns their length; 0 when the view already shows the
// frame's version. The view learns what the terminal now shows.
std::size_t RenderFrame(ViewState& view, const ConsoleFrame& frame, FrameBuffer& out);

// The terminal row and column that show an area cell (may lie off a short
// or narrow terminal).
inline int TerminalRowOf(const ViewState& view, int area_row) {
  return view.origin_row + area_row - view.top_row;
}
inline int TerminalColumnOf(const ViewState& view, int area_column) {
  return area_column - view.left_column + 1;
}

// Whether two cells look the same on a terminal: a blank's foreground and
// blink are never seen. What the view keeps as shown may differ from the
// console in just those. From the cells' bytes, as the view compares a
// great many: the character and background always, the foreground and
// blink only where the cell is not a blank.
inline bool CellsLookAlike(const Cell& a, const Cell& b) {
  constexpr std::uint32_t kCharAndBackground = std::bit_cast<std::uint32_t>(Cell{0xFF, 0, 0xFF, false});
  const std::uint32_t seen = a.ch == ' ' ? kCharAndBackground : ~std::uint32_t{0};
  return ((std::bit_cast<std::uint32_t>(a) ^ std::bit_cast<std::uint32_t>(b)) & seen) == 0;
}
