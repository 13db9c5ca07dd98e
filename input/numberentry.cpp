#include "input/numberentry.h"

#include "console/console.h"
#include "input/lineeditor.h"

namespace {

// ===== State of one call ===================================================

// Lives on EditNumber's stack, like the line editor's own.
struct NumberState {
  std::int32_t initial = 0;  // the value passed in, given back on Escape
  std::int32_t current = 0;  // the latest conversion's value (0 when it failed)
  int start_column = 1;      // cursor column when the call began
  ShortString text;          // the text offered to, and returned by, EditLine
  bool converted = false;    // the latest text was a valid number
};

}  // namespace

// ===== Conversions =========================================================

ShortString NumberDecimalText(std::int32_t value) {
  // Work on the magnitude in 64 bits, so the smallest value needs no care.
  std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  ShortString text;
  if (value < 0) AppendChar(text, '-');
  while (count > 0) AppendChar(text, static_cast<unsigned char>(digits[--count]));
  return text;
}

bool ConvertNumberText(const ShortString& text, std::int32_t& value) {
  value = 0;
  int i = 0;
  while (i < text.length && text.chars[i] == ' ') ++i;
  if (i == text.length) return false;
  bool negative = false;
  if (text.chars[i] == '-') {
    negative = true;
    ++i;
    if (i == text.length) return false;
  }
  // A magnitude past 2^31 is out of range either way; stopping there also
  // keeps the 255 digits a text can hold from overflowing.
  constexpr std::int64_t kLimit = 2147483648LL;
  std::int64_t magnitude = 0;
  for (; i < text.length; ++i) {
    unsigned char c = text.chars[i];
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > kLimit) return false;
  }
  std::int64_t signed_value = negative ? -magnitude : magnitude;
  if (signed_value > 2147483647LL) return false;
  value = static_cast<std::int32_t>(signed_value);
  return true;
}

// ===== EditNumber ==========================================================

std::int32_t EditNumber(std::int32_t value, int width, bool& escaped) {
  NumberState number;
  number.initial = value;
  number.current = value;
  number.start_column = CursorColumn();
  do {
    MoveCursor(number.start_column, CursorRow());
    number.text = NumberDecimalText(number.current);
    // EditLine puts the default set back when it returns, so every pass
    // narrows it again.
    AllowedChars = NumberChars;
    number.text = EditLine(number.text, width, escaped);
    number.converted = ConvertNumberText(number.text, number.current);
  } while (!escaped && !number.converted);
  return escaped ? number.initial : number.current;
}
