// The in-memory text console: screen cells, cursor, current colour, the keys
// waiting to be read, and the Ctrl-Break flag.

#include "console/console.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "console/terminal.h"

namespace {

// ===== Module state ========================================================

struct ConsoleState {
  Cell cells[kScreenRows][kScreenColumns];  // the screen, row-major, 0-based
  int column = 1;                           // cursor column, 1 to 80
  int row = 1;                              // cursor row, 1 to 25
  ConsoleColour colour;                     // colour of new text
  unsigned char keys[512];                  // key codes waiting for GetKey, a ring
  int key_head = 0;                         // index of the oldest waiting code
  int key_count = 0;                        // codes waiting
  bool cursor_hidden = false;               // switched off by BiosCall
  bool cursor_underline = false;            // shown as an underline by BiosCall
  bool cursor_shape_set = false;            // BiosCall has set a shape at all
  int bells = 0;                            // bells not yet sent to the terminal
  int scrolls = 0;                          // rows scrolled, not yet sent
  std::uint64_t version = 0;                // bumped by every visible change
  bool breaking = false;                    // a Ctrl-Break is being carried out
  int starvation_dump_fd = -1;              // where GetKey dumps the screen when starved, or -1
};

ConsoleState g;
volatile std::sig_atomic_t g_break_requested = 0;  // set by signal handlers

Cell BlankCell() {
  Cell c;
  c.ch = ' ';
  c.fg = g.colour.fg;
  c.bg = g.colour.bg;
  c.blink = g.colour.blink;
  return c;
}

void Changed() { ++g.version; }

// Writes the screen dump (kScreenDumpBytes, laid out as console.h says) to fd.
void DumpScreen(int fd) {
  unsigned char dump[kScreenDumpBytes];
  int n = 0;
  for (const auto& line : g.cells)
    for (const Cell& cell : line) {
      dump[n++] = cell.ch;
      dump[n++] = cell.fg;
      dump[n++] = cell.bg;
      dump[n++] = cell.blink ? 1 : 0;
    }
  dump[n++] = static_cast<unsigned char>(g.column);
  dump[n++] = static_cast<unsigned char>(g.row);
  dump[n++] = g.cursor_hidden ? 1 : 0;
  for (int put = 0; put < n;) {
    ssize_t w = write(fd, dump + put, static_cast<std::size_t>(n - put));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    put += static_cast<int>(w);
  }
}

void ScrollUp() {
  for (int r = 0; r + 1 < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) g.cells[r][c] = g.cells[r + 1][c];
  for (int c = 0; c < kScreenColumns; ++c) g.cells[kScreenRows - 1][c] = BlankCell();
  if (g.scrolls < kScreenRows) ++g.scrolls;
}

void LineFeed() {
  if (g.row == kScreenRows)
    ScrollUp();
  else
    ++g.row;
}

// The one place a character lands on the screen, with no break check, so
// that the "^C" of a break goes through it too.
void PutCharRaw(std::uint8_t ch) {
  switch (ch) {
    case 7:
      ++g.bells;
      break;
    case 8:
      if (g.column > 1) --g.column;
      break;
    case 13:
      g.column = 1;
      break;
    case 10:
      LineFeed();
      break;
    default: {
      Cell& cell = g.cells[g.row - 1][g.column - 1];
      cell = BlankCell();
      cell.ch = ch;
      if (g.column == kScreenColumns) {
        g.column = 1;
        LineFeed();
      } else {
        ++g.column;
      }
    }
  }
  Changed();
}

}  // namespace

// ===== Colours and cursor ==================================================

void SetForeground(std::uint8_t c) {
  g.colour.fg = c % 16;
  g.colour.blink = c >= 16;
  Changed();
  CheckBreak();
}

void SetBackground(std::uint8_t c) {
  g.colour.bg = c % 8;
  Changed();
  CheckBreak();
}

void EraseScreen() {
  for (auto& line : g.cells)
    for (auto& cell : line) cell = BlankCell();
  g.column = 1;
  g.row = 1;
  Changed();
  CheckBreak();
}

void EraseToLineEnd() {
  for (int c = g.column; c <= kScreenColumns; ++c) g.cells[g.row - 1][c - 1] = BlankCell();
  Changed();
  CheckBreak();
}

void MoveCursor(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  g.column = column;
  g.row = row;
  Changed();
}

int CursorColumn() { return g.column; }
int CursorRow() { return g.row; }

// ===== Writing =============================================================

void PutChar(std::uint8_t ch) {
  PutCharRaw(ch);
  CheckBreak();
}

void PutText(const ShortString& text) {
  for (int i = 0; i < text.length; ++i) PutCharRaw(text.chars[i]);
  CheckBreak();
}

void PutLineEnd() {
  PutCharRaw(13);
  PutCharRaw(10);
  CheckBreak();
}

// ===== Keys ================================================================

void QueueKeyCodes(std::string_view codes) {
  for (char code : codes) {
    if (g.key_count == static_cast<int>(sizeof g.keys)) return;  // typed far ahead: drop
    g.keys[(g.key_head + g.key_count) % sizeof g.keys] = static_cast<unsigned char>(code);
    ++g.key_count;
  }
}

int QueuedKeyCount() { return g.key_count; }

void SetKeyStarvationDump(int fd) { g.starvation_dump_fd = fd; }

std::uint8_t GetKey() {
  while (g.key_count == 0) {
    CheckBreak();
    if (!TerminalWaitForKeys()) {
      if (g_break_requested) break;
      if (g.starvation_dump_fd >= 0) {
        DumpScreen(g.starvation_dump_fd);
        EndProgram(0);
      }
      // Nothing can ever arrive: a test ran out of keys, or the terminal is gone.
      std::fputs("vmonedit: no key to read\n", stderr);
      EndProgram(255);
    }
  }
  std::uint8_t code = 0;
  if (g.key_count > 0) {
    code = g.keys[g.key_head];
    g.key_head = (g.key_head + 1) % static_cast<int>(sizeof g.keys);
    --g.key_count;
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
    g.cursor_hidden = (start_line & 0x20) != 0;
    if (!g.cursor_hidden) g.cursor_underline = true;
    g.cursor_shape_set = true;
    Changed();
  }
  return in;
}

// ===== Program end and Ctrl-Break ===========================================

void EndProgram(int exit_code) {
  TerminalStop();
  std::fflush(stdout);
  std::exit(exit_code);
}

void RequestBreak() { g_break_requested = 1; }

bool BreakRequested() { return g_break_requested != 0 && !g.breaking; }

void CheckBreak() {
  if (!g_break_requested || g.breaking) return;
  g.breaking = true;
  g.key_count = 0;
  PutCharRaw('^');
  PutCharRaw('C');
  PutCharRaw(13);
  PutCharRaw(10);
  EndProgram(255);
}

// ===== Read-only view ======================================================

const Cell& ScreenCell(int column, int row) { return g.cells[row - 1][column - 1]; }
ConsoleColour CurrentColour() { return g.colour; }
bool CursorHidden() { return g.cursor_hidden; }
bool CursorUnderline() { return g.cursor_underline; }
bool CursorShapeSet() { return g.cursor_shape_set; }

int TakeBellCount() {
  int n = g.bells;
  g.bells = 0;
  return n;
}

int TakeScrollCount() {
  int n = g.scrolls;
  g.scrolls = 0;
  return n;
}

std::uint64_t ScreenVersion() { return g.version; }

void ResetConsole(int column, int row) {
  g = ConsoleState{};
  g_break_requested = 0;
  for (auto& line : g.cells)
    for (auto& cell : line) cell = Cell{};
  if (column >= 1 && column <= kScreenColumns) g.column = column;
  if (row >= 1 && row <= kScreenRows) g.row = row;
}
