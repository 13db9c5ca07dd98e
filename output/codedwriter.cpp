// The colour-code writer. Every character is written as soon as it is read,
// with the plain ones before it; nothing is held back, so a colour code acts
// exactly where it stands.

#include "output/codedwriter.h"

#include "console/console.h"
#include "output/ansi.h"

namespace {

constexpr unsigned char kTab = 9;
constexpr unsigned char kFormFeed = 12;
constexpr unsigned char kEscape = 27;
constexpr unsigned char kBacktick = 96;

// ===== Colour codes ========================================================

// What each code character does, looked up by the character: the table
// indexed, for the writer, which meets a code in almost every text.
struct CodeLookup {
  int foreground[256];  // the colour a foreground code sets, -1 for none
  bool clears[256];     // the code clears the screen
  int background[256];  // after the background code: the colour a character sets, -1 for none
};

constexpr CodeLookup MakeCodeLookup() {
  CodeLookup lookup{};
  for (int i = 0; i < 256; ++i) lookup.foreground[i] = lookup.background[i] = -1;
  for (const ColourCode& c : kColourCodes) {
    if (c.effect == CodeEffect::kForeground) lookup.foreground[c.code] = c.colour;
    if (c.effect == CodeEffect::kClear) lookup.clears[c.code] = true;
    if (c.effect == CodeEffect::kBackground) lookup.background[c.next] = c.colour;
  }
  return lookup;
}

constexpr CodeLookup kCodeLookup = MakeCodeLookup();

static_assert(
    [] {
      for (const ColourCode& c : kColourCodes)
        if (c.effect == CodeEffect::kBackground && c.code != kBackgroundCode) return false;
      return true;
    }(),
    "every background code begins with kBackgroundCode");

// Form feeds, tabs, colour codes and escape sequences: what the writer acts
// on instead of showing.
// Tested on every character shown, which is above 27 and no backtick: two
// comparisons for those.
bool ActsOnItsOwn(unsigned char c) {
  constexpr unsigned kControls = (1u << kTab) | (1u << kFormFeed) | (1u << kEscape);
  return c <= kEscape ? ((kControls >> c) & 1u) != 0 : c == kBacktick;
}

// A blank, then more until the column is a multiple of 8. Column 80 is one,
// and a blank there wraps to the next row, so the loop always ends.
void WriteTab() {
  PutChar(' ');
  while (CursorColumn() % 8 != 0) PutChar(' ');
}

}  // namespace

// ===== Writing =============================================================

// Form feeds, tabs and colour codes act at once even in the middle of an
// escape sequence; only the other characters can become part of one.
void RenderCoded(const ShortString& text) {
  const int length = text.length;
  for (int i = 1; i <= length; ++i) {
    const unsigned char c = CharAt(text, i);
    if (c == kFormFeed) {
      EraseScreen();
    } else if (c == kTab) {
      WriteTab();
    } else if (c == kBacktick) {
      // A trailing backtick is its own code character, which matches nothing.
      unsigned char code = kBacktick;
      if (i < length) code = CharAt(text, ++i);
      const int foreground = kCodeLookup.foreground[code];
      if (foreground >= 0) {
        SetForeground(static_cast<unsigned char>(foreground));
      } else if (kCodeLookup.clears[code]) {
        EraseScreen();
        PutLineEnd();
        PutLineEnd();
      } else if (code == kBackgroundCode && i < length) {
        const int background = kCodeLookup.background[CharAt(text, ++i)];
        if (background >= 0) SetBackground(static_cast<unsigned char>(background));
      }
    } else if (c == kEscape) {
      BeginEscape();
    } else if (CaptureInProgress()) {
      CaptureCharacter(c);
    } else {
      // Up to the next character that acts, the text goes to the console in
      // one call: nothing in between can start a sequence or change colour.
      int last = i;
      while (last < length && !ActsOnItsOwn(text.chars[last])) ++last;  // chars[last] is position last + 1
      PutTextPart(text, i, last);
      i = last;
    }
  }
}

void WriteCoded(const ShortString& text) { RenderCoded(text); }

void WriteCodedLine(const ShortString& text) {
  RenderCoded(text);
  PutLineEnd();
}

void ClearScreen() {
  SetBackground(0);
  EraseScreen();
}

// ===== Measuring and padding ===============================================

ShortString StripCodes(ShortString text) {
  ShortString result;
  for (int i = 1; i <= text.length; ++i) {
    if (CharAt(text, i) == kBacktick)
      ++i;  // the code character goes too
    else
      AppendChar(result, CharAt(text, i));
  }
  return result;
}

ShortString CenterCoded(ShortString text, int width) {
  const int visible = StripCodes(text).length;
  const int margin = (width - visible) / 2;  // C++ division truncates toward zero
  ShortString blanks;
  PadWithBlanks(blanks, margin);
  return Concat(Concat(blanks, text), blanks);
}

void PadWithBlanks(ShortString& text, int count) {
  if (count > kShortStringCapacity) count = kShortStringCapacity;
  while (text.length < count) AppendChar(text, ' ');
}
