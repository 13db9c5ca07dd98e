// The colour-code writer: puts coded text on the console. In coded text a
// backtick and the character after it pick a colour, a form feed clears the
// screen, a tab goes to the next multiple of 8 and an ESC starts an ANSI
// sequence (ansi.h). The writer keeps no state: colours and the cursor live in
// the console, a half-read escape sequence in the ANSI interpreter.
#pragma once

#include "console/shortstring.h"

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
