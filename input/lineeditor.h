// The single-line field editor: edits a text in place in a field drawn at
// the cursor, with overwrite and insert mode, the cursor keys, Backspace,
// Delete and Escape. The very first key decides whether the given text is
// kept for editing, replaced by what is typed, or cleared.
#pragma once

#include "console/shortstring.h"
#include "input/charset.h"

// ===== Settings ============================================================
// They live for the whole run; any caller may change them between calls.

// Blank, digits, letters and punctuation up to the closing brace (32 to 125).
inline constexpr CharSet DefaultAllowedChars = CharRange(32, 125);

extern bool EditHighlight;    // the field is drawn white on blue; start: true
extern bool EditUpcase;       // every key's first code is upper-cased; start: false
extern CharSet AllowedChars;  // codes a key inserts; back at the default after every EditLine

// ===== Editing =============================================================

// The last column a field may reach: one short of the screen, since a
// character in column 80 carries the cursor on to the next row (and scrolls
// the screen on the last one).
inline constexpr int kLastFieldColumn = 79;

// Edits `text` in a field of `width` columns (1 to 255) that starts at the
// cursor; the caller places the cursor first, and the field must end at
// kLastFieldColumn or before. On Escape gives back `text` with `escaped` true. On
// Enter gives the edited text without trailing blanks, or `text` itself
// when the field was emptied or Enter was the first key; `escaped` false.
ShortString EditLine(ShortString text, int width, bool& escaped);

// The text made exactly `width` characters long: filled with blanks or cut.
ShortString FitToWidth(ShortString text, int width);

// Drops the blanks (32 only) at the end of the text.
void TrimTrailingBlanks(ShortString& text);
