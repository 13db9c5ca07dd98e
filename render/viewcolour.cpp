// The colour change: the SGR that gives a cell's colour for the fewest bytes.

#include <cstdint>

#include "console/pccolour.h"
#include "render/viewparts.h"

namespace {

int ForegroundCode(std::uint8_t fg) {
  return fg == kTerminalDefault ? kSgrDefaultForeground : SgrForeground(fg);
}
int BackgroundCode(std::uint8_t bg) {
  return bg == kTerminalDefault ? kSgrDefaultBackground : SgrBackground(bg);
}

void Add(Sgr& sgr, int code) { sgr.codes[sgr.count++] = code; }

}  // namespace

Sgr ResetSgr(const Cell& cell) {
  Sgr sgr;
  Add(sgr, 0);
  if (cell.fg != kTerminalDefault) Add(sgr, ForegroundCode(cell.fg));
  if (cell.bg != kTerminalDefault) Add(sgr, BackgroundCode(cell.bg));
  if (cell.blink) Add(sgr, 5);
  return sgr;
}

Sgr ChangeSgr(const ConsoleColour& from, const Cell& cell) {
  Sgr sgr;
  if (from.fg != cell.fg) Add(sgr, ForegroundCode(cell.fg));
  if (from.bg != cell.bg) Add(sgr, BackgroundCode(cell.bg));
  if (from.blink != cell.blink) Add(sgr, cell.blink ? 5 : 25);
  return sgr;
}

// ESC [, the parameters between semicolons, m.
int SgrLength(const Sgr& sgr) {
  int n = 2 + sgr.count;  // the semicolons and the m
  for (int i = 0; i < sgr.count; ++i) n += Digits(sgr.codes[i]);
  return n;
}

char* SgrTo(char* p, const Sgr& sgr) {
  *p++ = '\x1b';
  *p++ = '[';
  for (int i = 0; i < sgr.count; ++i) {
    if (i > 0) *p++ = ';';
    p = DigitsTo(p, sgr.codes[i]);
  }
  *p++ = 'm';
  return p;
}

// The changes alone, or a reset and the whole colour, whichever is shorter.
// Both are measured first; only the one that goes out is written.
void SetColour(ViewState& v, FrameBuffer& out, const Cell& cell) {
  if (ColourFits(v, cell)) return;
  Sgr sgr = ResetSgr(cell);
  if (v.colour_known) {
    const Sgr change = ChangeSgr(v.colour, cell);
    if (SgrLength(change) < SgrLength(sgr)) sgr = change;
  }
  if (out.length + 32 > kFrameCapacity) return;  // cannot happen within the capacity's bound
  out.length = static_cast<std::size_t>(SgrTo(out.bytes + out.length, sgr) - out.bytes);
  v.colour = ConsoleColour{cell.fg, cell.bg, cell.blink};
  v.colour_known = true;
}
