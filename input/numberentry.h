// Editing a 32-bit signed number in place with the line editor, offered
// again until its text is a valid number or Escape is pressed.
#pragma once

#include <cstdint>

#include "console/shortstring.h"
#include "input/charset.h"

// Blank, minus sign and the digits: nothing else can be typed into a number.
inline constexpr CharSet NumberChars = WithChar(WithChar(CharRange('0', '9'), ' '), '-');

// Edits `value` in a field of `width` columns that starts at the cursor (the
// same bounds as EditLine). Gives `value` back after Escape, with `escaped`
// true; otherwise the number entered. A text that is not a number brings
// the field back at once, showing 0.
std::int32_t EditNumber(std::int32_t value, int width, bool& escaped);

// The shortest decimal form, with a leading "-" for a negative value.
ShortString NumberDecimalText(std::int32_t value);

// Leading blanks, an optional minus sign, then digits only (leading zeros
// allowed), within the 32-bit signed range. False, with value 0, otherwise.
bool ConvertNumberText(const ShortString& text, std::int32_t& value);
