// Fuzz harness for the colour-code writer and its ANSI interpreter, seen
// through the terminal view. Monster texts come from anyone's file, so
// whatever bytes they hold must leave the console sound and must reach the
// terminal only as the view's own output.
//
// Input layout:
//   byte 0: bit 0 ASCII glyphs instead of UTF-8; bits 1-2 the terminal size;
//           bits 3-7 the terminal row the cursor starts on
//   then chunks, each: a length byte n, a flag byte (bit 0: WriteCodedLine
//   instead of WriteCoded; bit 1: no frame after this chunk), then n bytes of
//   coded text (fewer if the input ends first).
// The chunks make the texts split at arbitrary points, so sequences straddle
// calls; state carries over from chunk to chunk as it does in the program.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "output/ansi.h"
#include "output/codedwriter.h"
#include "render/view.h"
#include "tests/support/terminalbytes.h"

namespace {

// ===== Harness state =======================================================

struct Harness {
  ViewState view;                                // the terminal as the renderer believes it stands
  FrameBuffer frame;                             // the last frame's bytes
  Cell last_cells[kScreenRows][kScreenColumns];  // the screen at the last frame
};

Harness h;  // too large for the stack; one input at a time

struct TerminalSize {
  int columns, rows;
};
constexpr TerminalSize kSizes[4] = {{80, 25}, {80, 24}, {132, 43}, {40, 12}};

[[noreturn]] void Fail(const char* what, long a = 0, long b = 0) {
  (void)std::fprintf(stderr, "invariant broken: %s (%ld, %ld)\n", what, a, b);
  std::abort();
}

// ===== Console and interpreter invariants ==================================

bool ValidForeground(std::uint8_t fg) { return fg < 16 || fg == kTerminalDefault; }
bool ValidBackground(std::uint8_t bg) { return bg < 8 || bg == kTerminalDefault; }

void CheckConsole() {
  if (CursorColumn() < 1 || CursorColumn() > kScreenColumns) Fail("cursor column", CursorColumn());
  if (CursorRow() < 1 || CursorRow() > kScreenRows) Fail("cursor row", CursorRow());
  const ConsoleColour colour = CurrentColour();
  if (!ValidForeground(colour.fg) || !ValidBackground(colour.bg)) Fail("colour", colour.fg, colour.bg);
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenColumns; ++c) {
      const Cell& cell = ScreenCell(c, r);
      if (!ValidForeground(cell.fg) || !ValidBackground(cell.bg)) Fail("cell colour", c, r);
    }
}

void CheckAnsiState() {
  const AnsiState& s = CurrentAnsiState();
  if (s.AwaitingBracket && !s.Capturing) Fail("bracket awaited while idle");
  if (!s.Capturing && s.SequenceBuffer.length != 0) Fail("buffer kept while idle", s.SequenceBuffer.length);
  if (s.AwaitingBracket && s.SequenceBuffer.length != 0) Fail("buffer kept before the bracket");
  if (s.Capturing && !s.AwaitingBracket && CharAt(s.SequenceBuffer, 1) != '[')
    Fail("sequence without its bracket");
  if (s.AnsiForeground < 0 || s.AnsiForeground > 7) Fail("ANSI foreground", s.AnsiForeground);
  const bool saved_none = s.SavedColumn == 0 && s.SavedRow == 0;
  const bool saved_on_screen =
      s.SavedColumn >= 1 && s.SavedColumn <= kScreenColumns && s.SavedRow >= 1 && s.SavedRow <= kScreenRows;
  if (!saved_none && !saved_on_screen) Fail("saved position", s.SavedColumn, s.SavedRow);
  if (s.ResetSeen || s.AttributeSeen || s.ForegroundSeen || s.BackgroundSeen) Fail("flags left over");
}

// ===== Frame invariants ====================================================

// On a terminal that holds the whole area, a frame brings every cell up to date.
void CheckFrontMatches(const TerminalSize& size) {
  if (size.columns < kScreenColumns || size.rows < kScreenRows) return;
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenColumns; ++c)
      if (!CellsLookAlike(h.view.front[r - 1][c - 1], ScreenCell(c, r))) Fail("frame left a cell stale", c, r);
}

// A row a frame leaves out of its changed rows holds what the row it
// scrolled from held at the last frame; one that scrolled in is always named.
void CheckChangedRows(const ConsoleFrame& f) {
  for (int r = 0; r < kScreenRows; ++r) {
    if (f.changed_rows & (RowMask{1} << r)) continue;
    const int from = r + f.scrolls;
    if (from >= kScreenRows) Fail("a row that scrolled in is not named as changed", r + 1);
    for (int c = 0; c < kScreenColumns; ++c)
      if (!(f.cells[r][c] == h.last_cells[from][c])) Fail("a changed row is not named", c + 1, r + 1);
  }
  std::memcpy(h.last_cells, f.cells, sizeof h.last_cells);
}

void RenderAndCheck(const TerminalSize& size) {
  const ConsoleFrame frame = TakeFrame();
  CheckChangedRows(frame);
  const std::size_t n = RenderFrame(h.view, frame, h.frame);
  const TerminalBytesVerdict verdict = CheckTerminalBytes(h.frame.bytes, n);
  if (!verdict.ok) Fail(verdict.what, static_cast<long>(verdict.at), static_cast<long>(verdict.value));
  CheckFrontMatches(size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool ascii = (data[0] & 1) != 0;
  const TerminalSize terminal = kSizes[(data[0] >> 1) & 3];

  ResetAnsiState();
  int column = 1;
  int row = 1;
  const int start_row = 1 + (data[0] >> 3) % terminal.rows;  // where the shell left its cursor
  // Every erase and shift the view knows, so that all its ways of writing a
  // row are held to the checks.
  h.view.caps = TerminalCaps{true, true, true, true};
  StartView(h.view, terminal.columns, terminal.rows, 1, start_row, !ascii, column, row);
  ResetConsole(column, row);

  std::size_t i = 1;
  while (i + 2 <= size) {
    const std::size_t wanted = data[i];
    const std::uint8_t flags = data[i + 1];
    i += 2;
    const std::size_t n = wanted < size - i ? wanted : size - i;
    ShortString text;
    for (std::size_t k = 0; k < n; ++k) AppendChar(text, data[i + k]);
    i += n;

    if (flags & 1)
      WriteCodedLine(text);
    else
      WriteCoded(text);
    CheckConsole();
    CheckAnsiState();
    if (!(flags & 2)) RenderAndCheck(terminal);
  }
  RenderAndCheck(terminal);
  return 0;
}
