// The in-memory text console: screen cells, cursor, current colour, the keys
// waiting to be read, and the Ctrl-Break flag.

#include "console/console.h"

#include <algorithm>
#include <bit>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "console/host.h"

namespace {

// ===== Module state ========================================================

constexpr int kKeyRing = 512;  // key codes that can wait at once

struct ConsoleState {
  Cell cells[kScreenRows][kScreenColumns];  // the screen, row-major, 0-based
  int column = 1;                           // cursor column, 1 to 80
  int row = 1;                              // cursor row, 1 to 25
  ConsoleColour colour;                     // colour of new text
  unsigned char keys[kKeyRing] = {};        // key codes waiting for GetKey, a ring
  int key_head = 0;                         // index of the oldest waiting code
  int key_count = 0;                        // codes waiting
  bool cursor_hidden = false;               // switched off by BiosCall
  bool cursor_underline = false;            // shown as an underline by BiosCall
  bool cursor_shape_set = false;            // BiosCall has set a shape at all
  int bells = 0;                            // bells rung since the last frame
  int scrolls = 0;                          // rows scrolled since the last frame, at most 25
  RowMask changed_rows = kAllRows;          // rows changed since the last frame, as ConsoleFrame says
  std::uint64_t version = 0;                // bumped by every visible change
  bool breaking = false;                    // a Ctrl-Break is being carried out
};

ConsoleState console;
volatile std::sig_atomic_t break_requested = 0;  // set by signal handlers

Cell BlankCell() {
  Cell c;
  c.ch = ' ';
  c.fg = console.colour.fg;
  c.bg = console.colour.bg;
  c.blink = console.colour.blink;
  return c;
}

void Changed() { ++console.version; }

constexpr RowMask RowBit(int row) { return RowMask{1} << (row - 1); }

// Puts cell into row, column (1-based), noting the row when it changes.
void SetCell(int column, int row, const Cell& cell) {
  Cell& at = console.cells[row - 1][column - 1];
  if (std::memcmp(&at, &cell, sizeof cell) == 0) return;
  at = cell;
  console.changed_rows |= RowBit(row);
}

void ScrollUp() {
  for (int r = 0; r + 1 < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) console.cells[r][c] = console.cells[r + 1][c];
  for (int c = 0; c < kScreenColumns; ++c) console.cells[kScreenRows - 1][c] = BlankCell();
  // Each row's note moves up with its cells; the new bottom row is new.
  console.changed_rows = (console.changed_rows >> 1) | RowBit(kScreenRows);
  if (console.scrolls < kScreenRows) ++console.scrolls;
}

void LineFeed() {
  if (console.row == kScreenRows)
    ScrollUp();
  else
    ++console.row;
}

// The cursor to column on its row; past the last column, to the next row.
void AdvanceTo(int column) {
  if (column > kScreenColumns) {
    console.column = 1;
    LineFeed();
  } else {
    console.column = column;
  }
}

// A character that shows, in its colour: into the cell under the cursor,
// which moves on.
void ShowCell(const Cell& cell) {
  SetCell(console.column, console.row, cell);
  AdvanceTo(console.column + 1);
}

// BEL, BS, LF and CR, the four codes the console acts on, as bits of one
// mask. Every other code shows as its glyph: those above 13 are told so by
// the first comparison, those below it by their bit.
constexpr unsigned kControlBits = (1u << 7) | (1u << 8) | (1u << 10) | (1u << 13);

bool IsConsoleControl(std::uint8_t ch) { return ch <= 13 && ((kControlBits >> ch) & 1u) != 0; }

// The one place a character lands on the screen, with no break check, so
// that the "^C" of a break goes through it too.
void PutCharRaw(std::uint8_t ch) {
  switch (ch) {
    case 7:
      ++console.bells;
      break;
    case 8:
      if (console.column > 1) --console.column;
      break;
    case 13:
      console.column = 1;
      break;
    case 10:
      LineFeed();
      break;
    default:
      ShowCell(Cell{ch, console.colour.fg, console.colour.bg, console.colour.blink});
  }
  Changed();
}

}  // namespace

// ===== Colours and cursor ==================================================

void SetForeground(std::uint8_t c) {
  console.colour.fg = c % 16;
  console.colour.blink = c >= 16;
  Changed();
  CheckBreak();
}

void SetBackground(std::uint8_t c) {
  console.colour.bg = c % 8;
  Changed();
  CheckBreak();
}

void EraseScreen() {
  // A row at a time: the list clears the screen for every page.
  Cell blank_row[kScreenColumns];
  std::fill(std::begin(blank_row), std::end(blank_row), BlankCell());
  for (int r = 1; r <= kScreenRows; ++r) {
    Cell* row = console.cells[r - 1];
    if (std::memcmp(row, blank_row, sizeof blank_row) == 0) continue;
    std::memcpy(row, blank_row, sizeof blank_row);
    console.changed_rows |= RowBit(r);
  }
  console.column = 1;
  console.row = 1;
  Changed();
  CheckBreak();
}

void EraseToLineEnd() {
  const Cell blank = BlankCell();
  for (int c = console.column; c <= kScreenColumns; ++c) SetCell(c, console.row, blank);
  Changed();
  CheckBreak();
}

void MoveCursor(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  console.column = column;
  console.row = row;
  Changed();
}

int CursorColumn() { return console.column; }
int CursorRow() { return console.row; }

// ===== Writing =============================================================

void PutChar(std::uint8_t ch) {
  PutCharRaw(ch);
  CheckBreak();
}

void PutText(const ShortString& text) { PutTextPart(text, 1, text.length); }

void PutTextPart(const ShortString& text, int from, int to) {
  from = std::max(from, 1);
  to = std::min(to, static_cast<int>(text.length));
  ConsoleState& s = console;
  // The colour is taken once for the whole text; a run's cells are these
  // bits with each character's put in.
  const std::uint32_t pen = std::bit_cast<std::uint32_t>(Cell{0, s.colour.fg, s.colour.bg, s.colour.blink});
  int i = from;
  while (i <= to) {
    if (IsConsoleControl(text.chars[i - 1])) {
      PutCharRaw(text.chars[i - 1]);
      ++i;
      continue;
    }
    // As many characters as the cursor's row takes, up to a control: the
    // row is noted once, and the cursor moves once.
    Cell* line = s.cells[s.row - 1];
    int column = s.column;
    const int stop = std::min(to, i + kScreenColumns - column);  // the last position the row takes
    const std::uint8_t* next = text.chars + (i - 1);
    const std::uint8_t* const end = text.chars + stop;
    Cell* to_cell = line + (column - 1);
    std::uint32_t differ = 0;
    for (; next < end && !IsConsoleControl(*next); ++next, ++to_cell) {
      const std::uint32_t now = pen | std::bit_cast<std::uint32_t>(Cell{*next, 0, 0, false});
      differ |= std::bit_cast<std::uint32_t>(*to_cell) ^ now;
      std::memcpy(static_cast<void*>(to_cell), &now, sizeof now);
    }
    const int taken = static_cast<int>(to_cell - (line + (column - 1)));
    i += taken;
    column += taken;
    if (differ != 0) s.changed_rows |= RowBit(s.row);
    AdvanceTo(column);
  }
  if (from <= to) Changed();
  CheckBreak();
}

void PutLineEnd() {
  PutCharRaw(13);
  PutCharRaw(10);
  CheckBreak();
}

// ===== Keys ================================================================

void QueueKeyCodes(std::string_view codes) {
  ConsoleState& s = console;
  for (char code : codes) {
    if (s.key_count == kKeyRing) return;  // typed far ahead: drop
    s.keys[(s.key_head + s.key_count) % kKeyRing] = static_cast<unsigned char>(code);
    ++s.key_count;
  }
}

int QueuedKeyCount() { return console.key_count; }

std::uint8_t GetKey() {
  while (console.key_count == 0) {
    CheckBreak();
    if (!HostWaitForKeys()) {
      // No key can ever come: the run ends as a Ctrl-Break ends it.
      RequestBreak();
      break;
    }
  }
  std::uint8_t code = 0;
  ConsoleState& s = console;
  if (s.key_count > 0) {
    code = s.keys[s.key_head];
    s.key_head = (s.key_head + 1) % kKeyRing;
    --s.key_count;
  }
  CheckBreak();
  return code;
}

// ===== BIOS ================================================================

Registers BiosCall(std::uint8_t interrupt, Registers in) {
  // Only the cursor shape has a terminal counterpart; every other service
  // leaves the registers as they were, as a BIOS without it would.
  if (interrupt == 0x10 && (in.ax >> 8) == 0x01) {
    std::uint8_t start_line = static_cast<std::uint8_t>(in.cx >> 8);
    console.cursor_hidden = (start_line & 0x20) != 0;
    if (!console.cursor_hidden) console.cursor_underline = true;
    console.cursor_shape_set = true;
    Changed();
  }
  return in;
}

// ===== Program end and Ctrl-Break ===========================================

void EndProgram(int exit_code) {
  HostGiveBack();
  (void)std::fflush(stdout);  // a failed flush has no one left to tell; the exit code still speaks
  std::exit(exit_code);
}

void RequestBreak() { break_requested = 1; }

bool BreakRequested() { return break_requested != 0 && !console.breaking; }

void CheckBreak() {
  if (!break_requested || console.breaking) return;
  console.breaking = true;
  console.key_count = 0;
  PutCharRaw('^');
  PutCharRaw('C');
  PutCharRaw(13);
  PutCharRaw(10);
  EndProgram(255);
}

// ===== Read-only view ======================================================

const Cell& ScreenCell(int column, int row) { return console.cells[row - 1][column - 1]; }
ConsoleColour CurrentColour() { return console.colour; }
bool CursorHidden() { return console.cursor_hidden; }
bool CursorUnderline() { return console.cursor_underline; }
bool CursorShapeSet() { return console.cursor_shape_set; }

std::uint64_t ScreenVersion() { return console.version; }

// ===== Frames ==============================================================

ConsoleFrame TakeFrame() {
  ConsoleFrame f;
  f.cells = console.cells;
  f.cursor_column = console.column;
  f.cursor_row = console.row;
  f.colour = console.colour;
  f.cursor_hidden = console.cursor_hidden;
  f.cursor_underline = console.cursor_underline;
  f.cursor_shape_set = console.cursor_shape_set;
  f.bells = console.bells;
  f.scrolls = console.scrolls;
  f.changed_rows = console.changed_rows;
  f.version = console.version;
  console.bells = 0;
  console.scrolls = 0;
  console.changed_rows = 0;
  return f;
}

void ResetConsole(int column, int row) {
  // The version goes on counting, so that a view kept across the reset never
  // takes the new screen for the one it last showed.
  const std::uint64_t version = console.version + 1;
  // Copied from one made when compiling, not built cell by cell here.
  static constexpr ConsoleState kFresh{};
  console = kFresh;
  console.version = version;
  break_requested = 0;
  if (column >= 1 && column <= kScreenColumns) console.column = column;
  if (row >= 1 && row <= kScreenRows) console.row = row;
}
