// The colour-code writer: puts coded text on the console. In coded text a
// backtick and the character after it pick a colour, a form feed clears the
// screen, a tab goes to the next multiple of 8 and an ESC starts an ANSI
// sequence (ansi.h). The writer keeps no state: colours and the cursor live in
// the console, a half-read escape sequence in the ANSI interpreter.
#pragma once

#include "console/shortstring.h"

// ===== The colour codes ====================================================

// What a code character after a backtick does.
enum class CodeEffect {
  kForeground,  // SetForeground(colour): colour 16 and above blinks, in colour mod 16
  kClear,       // the screen erased in the current colours, the cursor to column 1 of row 3
  kBackground,  // with `next` after it: SetBackground(colour)
};

struct ColourCode {
  unsigned char code;  // the character after the backtick
  unsigned char next;  // kBackground: the character after that; 0 for the others
  CodeEffect effect;   // what it does
  int colour;          // the console's colour number it sets; 0 for kClear
  const char* does;    // what it does, in words, for --codes and the manual
};

// Every code the writer acts on; any other character after a backtick does
// nothing. The writer, the check and --codes all read this one table.
// clang-format off
inline constexpr ColourCode kColourCodes[] = {
    {'1', 0,   CodeEffect::kForeground, 1,  "blue text"},
    {'2', 0,   CodeEffect::kForeground, 2,  "green text"},
    {'3', 0,   CodeEffect::kForeground, 3,  "cyan text"},
    {'4', 0,   CodeEffect::kForeground, 4,  "red text"},
    {'5', 0,   CodeEffect::kForeground, 5,  "magenta text"},
    {'6', 0,   CodeEffect::kForeground, 6,  "brown text"},
    {'7', 0,   CodeEffect::kForeground, 7,  "light grey text"},
    {'8', 0,   CodeEffect::kForeground, 8,  "dark grey text"},
    {'9', 0,   CodeEffect::kForeground, 9,  "light blue text"},
    {'0', 0,   CodeEffect::kForeground, 10, "light green text"},
    {'!', 0,   CodeEffect::kForeground, 11, "light cyan text"},
    {'@', 0,   CodeEffect::kForeground, 12, "light red text"},
    {'#', 0,   CodeEffect::kForeground, 13, "light magenta text"},
    {'$', 0,   CodeEffect::kForeground, 14, "yellow text"},
    {'%', 0,   CodeEffect::kForeground, 15, "white text"},
    {'b', 0,   CodeEffect::kForeground, 20, "red text, blinking"},
    {'C', 0,   CodeEffect::kClear,      0,  "clears the screen; the text goes on at row 3"},
    {'c', 0,   CodeEffect::kClear,      0,  "the same as `C"},
    {'r', '0', CodeEffect::kBackground, 0,  "black background"},
    {'r', '1', CodeEffect::kBackground, 1,  "blue background"},
    {'r', '2', CodeEffect::kBackground, 2,  "green background"},
    {'r', '3', CodeEffect::kBackground, 3,  "cyan background"},
    {'r', '4', CodeEffect::kBackground, 4,  "red background"},
    {'r', '5', CodeEffect::kBackground, 5,  "magenta background"},
    {'r', '6', CodeEffect::kBackground, 6,  "brown background"},
    {'r', '7', CodeEffect::kBackground, 7,  "light grey background"},
    {'r', '8', CodeEffect::kBackground, 8,  "black background (8 is 0)"},
};
// clang-format on

// The background code's first character: one more follows it.
inline constexpr unsigned char kBackgroundCode = 'r';

// The row of code (and next, for a background code), or null when the
// writer does nothing for it.
constexpr const ColourCode* FindColourCode(unsigned char code, unsigned char next) {
  for (const ColourCode& c : kColourCodes)
    if (c.code == code && (c.effect != CodeEffect::kBackground || c.next == next)) return &c;
  return nullptr;
}

// ===== Writing =============================================================

void WriteCoded(const ShortString& text);      // the text, no line end after it
void WriteCodedLine(const ShortString& text);  // the text, then a line end straight to the console
void RenderCoded(const ShortString& text);     // the interpreter both of the above use

// Black background, then the whole screen blank; the foreground stays and
// the cursor ends at column 1, row 1.
void ClearScreen();

// ===== Measuring and padding ===============================================

// The text without its colour codes (each backtick and the character after
// it); a background code's digit stays. Everything else, ESC included, stays.
ShortString StripCodes(ShortString text);

// The width every screen's title lines are centred in: one column short of
// the screen.
constexpr int kCentreWidth = 79;

// The text with the same run of blanks before and after it, so that its
// visible part stands in the middle of `width` columns; cut to 255.
ShortString CenterCoded(ShortString text, int width);

// Appends blanks until the text holds at least `count` characters (at most
// 255, all a ShortString holds).
void PadWithBlanks(ShortString& text, int count);
