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

#include "console/console.h"
#include "console/view.h"
#include "output/ansi.h"
#include "output/codedwriter.h"

namespace {

// ===== Harness state =======================================================

struct Harness {
  ViewState view;     // the terminal as the renderer believes it stands
  FrameBuffer frame;  // the last frame's bytes
};

Harness h;  // too large for the stack; one input at a time

struct TerminalSize {
  int columns, rows;
};
constexpr TerminalSize kSizes[4] = {{80, 25}, {80, 24}, {132, 43}, {40, 12}};

[[noreturn]] void Fail(const char* what, long a = 0, long b = 0) {
  std::fprintf(stderr, "invariant broken: %s (%ld, %ld)\n", what, a, b);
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
  if (s.Capturing && !s.AwaitingBracket && CharAt(s.SequenceBuffer, 1) != '[') Fail("sequence without its bracket");
  if (s.AnsiForeground < 0 || s.AnsiForeground > 7) Fail("ANSI foreground", s.AnsiForeground);
  const bool saved_none = s.SavedColumn == 0 && s.SavedRow == 0;
  const bool saved_on_screen = s.SavedColumn >= 1 && s.SavedColumn <= kScreenColumns && s.SavedRow >= 1 &&
                               s.SavedRow <= kScreenRows;
  if (!saved_none && !saved_on_screen) Fail("saved position", s.SavedColumn, s.SavedRow);
  if (s.ResetSeen || s.AttributeSeen || s.ForegroundSeen || s.BackgroundSeen) Fail("flags left over");
}

// ===== Frame invariants ====================================================

// The view's own CSI finals: cursor moves, colours, the scroll region, cursor
// visibility (?25h / ?25l) and shape (SP q).
bool IsViewFinal(unsigned char c) {
  switch (c) {
    case 'A': case 'B': case 'C': case 'D': case 'H':
    case 'm': case 'r': case 'h': case 'l': case 'q':
      return true;
    default:
      return false;
  }
}

// One CSI sequence at bytes[i], which holds the ESC; returns its length.
std::size_t CheckCsi(const char* bytes, std::size_t n, std::size_t i) {
  std::size_t j = i + 1;
  if (j >= n || bytes[j] != '[') Fail("ESC not followed by [", static_cast<long>(i));
  ++j;
  while (j < n) {
    const unsigned char c = static_cast<unsigned char>(bytes[j]);
    if ((c >= '0' && c <= '9') || c == ';' || c == '?' || c == ' ') {
      ++j;
      continue;
    }
    if (!IsViewFinal(c)) Fail("CSI with a foreign final", c, static_cast<long>(j));
    return j + 1 - i;
  }
  Fail("CSI cut off at the frame's end", static_cast<long>(i));
}

// Valid UTF-8 (shortest forms, no surrogates, at most U+10FFFF); no C1 code
// point; ESC only as the start of the view's own CSI; of the other controls
// only CR, LF, BS and BEL.
void CheckFrame(const char* bytes, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B) {
      i += CheckCsi(bytes, n, i);
      continue;
    }
    if (b < 0x80) {
      if ((b < 0x20 && b != '\r' && b != '\n' && b != '\b' && b != '\a') || b == 0x7F)
        Fail("control byte", b, static_cast<long>(i));
      ++i;
      continue;
    }
    int extra;
    std::uint32_t cp;
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      cp = b & 0x07;
    } else {
      Fail("bad UTF-8 lead byte", b, static_cast<long>(i));
    }
    if (i + static_cast<std::size_t>(extra) >= n) Fail("UTF-8 cut off", static_cast<long>(i));
    for (int k = 1; k <= extra; ++k) {
      const unsigned char t = static_cast<unsigned char>(bytes[i + k]);
      if ((t & 0xC0) != 0x80) Fail("bad UTF-8 continuation", t, static_cast<long>(i));
      cp = (cp << 6) | (t & 0x3F);
    }
    static constexpr std::uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) Fail("bad code point", cp);
    if (cp >= 0x80 && cp <= 0x9F) Fail("C1 control", cp);
    i += 1 + static_cast<std::size_t>(extra);
  }
}

// On a terminal that holds the whole area, a frame brings every cell up to date.
void CheckFrontMatches(const TerminalSize& size) {
  if (size.columns < kScreenColumns || size.rows < kScreenRows) return;
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenColumns; ++c)
      if (!(h.view.front[r - 1][c - 1] == ScreenCell(c, r))) Fail("frame left a cell stale", c, r);
}

void RenderAndCheck(const TerminalSize& size) {
  const std::size_t n = RenderFrame(h.view, h.frame);
  CheckFrame(h.frame.bytes, n);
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
