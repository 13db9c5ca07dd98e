// The 80 by 25 colour text console, in memory: cells, cursor, colour, the
// keys waiting to be read, Ctrl-Break. It does no I/O and knows no terminal.
// Whatever shows it takes a frame (TakeFrame) and renders it; the console
// calls outward only through the two calls of console/host.h, bound at link
// time, to wait for keys and to give the terminal back at the end.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/shortstring.h"

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// A colour number that stands for the terminal's own default colour, used
// until the program first sets a colour of its own.
constexpr std::uint8_t kTerminalDefault = 0xFF;

struct Cell {
  std::uint8_t ch = ' ';               // PC character code 0 to 255
  std::uint8_t fg = kTerminalDefault;  // 0 to 15, or kTerminalDefault
  std::uint8_t bg = kTerminalDefault;  // 0 to 7, or kTerminalDefault
  bool blink = false;                  // blinking foreground
};
// A cell's four bytes have no padding, so equal bytes are equal cells.
static_assert(sizeof(Cell) == 4);

inline bool operator==(const Cell& a, const Cell& b) {
  return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg && a.blink == b.blink;
}

// The colour that new text is written in: the cell fields without the character.
struct ConsoleColour {
  std::uint8_t fg = kTerminalDefault;
  std::uint8_t bg = kTerminalDefault;
  bool blink = false;
};

// Registers of a PC BIOS call, as BiosCall takes and gives them.
struct Registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
};

// ===== Console operations ==================================================

void SetForeground(std::uint8_t c);    // below 16: colour c, blink off; else c mod 16, blink on
void SetBackground(std::uint8_t c);    // background c mod 8
void EraseScreen();                    // blank in the current colour, cursor to 1,1
void EraseToLineEnd();                 // blanks from the cursor to column 80, cursor stays
void MoveCursor(int column, int row);  // ignored unless 1..80 and 1..25
int CursorColumn();
int CursorRow();
void PutChar(std::uint8_t ch);  // 7 bell, 8 left, 13 column 1, 10 down; others shown
void PutText(const ShortString& text);
// Characters from to to (1-based, within the text) of text, as PutText puts them.
void PutTextPart(const ShortString& text, int from, int to);
void PutLineEnd();      // 13, then 10
std::uint8_t GetKey();  // waits; a key without a character gives 0, then its scan code
Registers BiosCall(std::uint8_t interrupt, Registers in);

// ===== Program end =========================================================

// Gives the terminal back (HostGiveBack: the last frame goes out) and ends
// the process.
[[noreturn]] void EndProgram(int exit_code);

// Notes a Ctrl-Break (safe to call from a signal handler); it takes effect at
// the end of the next GetKey or write.
void RequestBreak();
// Acts on a noted Ctrl-Break now: "^C", a line end, exit code 255.
void CheckBreak();
// A Ctrl-Break is noted and not yet acted on: a caller that holds something
// (a save half done) lets go of it before CheckBreak ends the program.
bool BreakRequested();

// ===== Key queue ===========================================================

// Appends PC key codes (a key without a character as 0 and its scan code) to
// the keys waiting for GetKey. The terminal's key decoder and the tests feed it.
void QueueKeyCodes(std::string_view codes);
int QueuedKeyCount();

// ===== Frames ==============================================================

// A bit per screen row: bit r - 1 stands for row r.
using RowMask = std::uint32_t;
constexpr RowMask kAllRows = (RowMask{1} << kScreenRows) - 1;

// What the console shows, handed over in one piece to whatever renders it.
// The screen, cursor and colour are as they stand now; bells, scrolls and
// changed_rows count from the frame taken before.
struct ConsoleFrame {
  // The screen, rows 1 to 25 at [0] to [24]; it stays valid, and this frame
  // true, until the console next changes.
  const Cell (*cells)[kScreenColumns] = nullptr;
  int cursor_column = 1;          // 1 to 80
  int cursor_row = 1;             // 1 to 25
  ConsoleColour colour;           // colour of new text
  bool cursor_hidden = false;     // switched off through BiosCall
  bool cursor_underline = false;  // switched on as an underline through BiosCall
  bool cursor_shape_set = false;  // the program has set a shape at all
  int bells = 0;                  // bells rung since the last frame
  int scrolls = 0;                // rows scrolled since the last frame, at most 25
  // Rows whose cells may differ from the last frame's once its rows are moved
  // up by scrolls (a row that scrolled in counts as changed); a row left out
  // holds exactly what it held then.
  RowMask changed_rows = 0;
  std::uint64_t version = 0;  // new whenever screen, cursor, colour or shape changed
};

// The frame as the console stands, and the start of counting for the next.
ConsoleFrame TakeFrame();

// ===== Read-only view, for the tests =======================================

const Cell& ScreenCell(int column, int row);  // 1-based
ConsoleColour CurrentColour();
bool CursorHidden();            // switched off through BiosCall
bool CursorUnderline();         // switched on as an underline through BiosCall
bool CursorShapeSet();          // the program has set a shape at all
std::uint64_t ScreenVersion();  // changes whenever the screen, cursor or colour changes

// Puts the console back to its start: every cell blank in the terminal's
// default colour, cursor at column, row; no keys waiting. Start-up calls it
// with the terminal's cursor position; the tests call it before each case.
// The next frame counts every row as changed, and its version is new.
void ResetConsole(int column = 1, int row = 1);
