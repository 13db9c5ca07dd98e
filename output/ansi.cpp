// The ANSI interpreter. Capture is a three-state machine (Idle, Bracket,
// Collecting) kept in two flags, so that a sequence may be split over any
// number of writes; form feeds, tabs and colour codes never reach it.

#include "output/ansi.h"

#include "console/console.h"

namespace {

constexpr unsigned char kCarriageReturn = 13;
constexpr unsigned char kEscape = 27;
constexpr int kBlinkOffset = 128;  // added to a foreground number, the same colour blinking

// ===== Module state ========================================================

AnsiState ansi;  // the interpreter's whole state; fields commented in ansi.h

enum class CaptureStage { Idle, Bracket, Collecting };

CaptureStage Stage() {
  if (!ansi.Capturing) return CaptureStage::Idle;
  return ansi.AwaitingBracket ? CaptureStage::Bracket : CaptureStage::Collecting;
}

void SetForegroundNumber(int colour) { SetForeground(static_cast<std::uint8_t>(colour)); }

// ===== Numbers =============================================================

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The number of one or two digits at `position` into `value`; gives how many
// digits it had, 0 when there is no number there (value then untouched).
int ReadNumber(const ShortString& sequence, int position, int& value) {
  const unsigned char first = CharAt(sequence, position);
  if (!IsDigit(first)) return 0;
  value = first - '0';
  const unsigned char second = CharAt(sequence, position + 1);
  if (!IsDigit(second)) return 1;
  value = value * 10 + (second - '0');
  return 2;
}

// The count of a cursor move: the number at position 2, or 1.
int MoveCount(const ShortString& sequence) {
  int n = 1;
  ReadNumber(sequence, 2, n);
  return n;
}

// ===== Sequences ===========================================================

// "H" and "f": row first, then, one character after the row's digits, the column.
void ApplyCursorPosition(const ShortString& sequence) {
  int row = 1;
  const int q = 3 + ReadNumber(sequence, 2, row);
  int column = 1;
  if (q < sequence.length) ReadNumber(sequence, q, column);
  MoveCursor(column, row);  // the console ignores a position off the screen
}

// "m" and "J": every number between the "[" and the final character is one
// parameter; the flags they raise then settle the colours.
void ApplyAttributes(const ShortString& sequence) {
  int position = 2;
  while (position < sequence.length) {
    int n = 0;
    const int digits = ReadNumber(sequence, position, n);
    if (digits == 0) {
      ++position;
      continue;
    }
    ApplyAnsiParameter(static_cast<std::int16_t>(n));
    position += digits;
  }

  if (ansi.ResetSeen) {
    if (!ansi.ForegroundSeen && !ansi.BackgroundSeen) {
      SetForeground(7);
      SetBackground(0);
      ansi.AnsiForeground = 7;
    }
    if (ansi.BackgroundSeen && !ansi.ForegroundSeen) {
      SetForeground(7);
      ansi.AnsiForeground = 7;
    }
    if (ansi.AnsiBold && !ansi.ForegroundSeen) SetForegroundNumber(AnsiBrightColour[ansi.AnsiForeground]);
    if (ansi.AnsiBlink && !ansi.ForegroundSeen)
      SetForegroundNumber(AnsiNormalColour[ansi.AnsiForeground] + kBlinkOffset);
    if (ansi.AnsiBlink && ansi.AnsiBold && !ansi.ForegroundSeen)
      SetForegroundNumber(AnsiBrightColour[ansi.AnsiForeground] + kBlinkOffset);
    if (ansi.ForegroundSeen && !ansi.BackgroundSeen) SetBackground(0);
  }
  if (!ansi.AttributeSeen) SetForegroundNumber(AnsiBrightColour[ansi.AnsiForeground]);
  if (ansi.AnsiBold && !ansi.ForegroundSeen) SetForegroundNumber(AnsiBrightColour[ansi.AnsiForeground]);

  ansi.ResetSeen = false;
  ansi.AttributeSeen = false;
  ansi.ForegroundSeen = false;
  ansi.BackgroundSeen = false;
}

}  // namespace

// ===== Tables and state ====================================================

bool IsFinalCharacter(unsigned char c) {
  for (unsigned char f : FinalCharacters)
    if (c == f) return true;
  return false;
}

const AnsiState& CurrentAnsiState() { return ansi; }

void ResetAnsiState() { ansi = AnsiState{}; }

// ===== Capture =============================================================

// Idle, Bracket or Collecting, then ESC: Bracket. A sequence cut short by a
// new ESC is dropped unseen, so that the next one is read from its own "[".
void BeginEscape() {
  ansi.Capturing = true;
  ansi.AwaitingBracket = true;
  ansi.SequenceBuffer.length = 0;
}

bool CaptureInProgress() { return ansi.Capturing; }

void CaptureCharacter(unsigned char c) {
  switch (Stage()) {
    case CaptureStage::Idle:
      // The writer shows such a character itself and never sends it here.
      break;

    case CaptureStage::Bracket:
      if (c != '[') {
        // Bracket, anything but "[" (carriage return included): the escape is
        // abandoned; its ESC shows as a glyph and c is dropped.
        ansi.AnsiBlink = false;
        ansi.AnsiBold = false;
        ansi.Capturing = false;
        ansi.AwaitingBracket = false;
        ansi.SequenceBuffer.length = 0;
        PutChar(kEscape);
        break;
      }
      // Bracket, "[": Collecting, with the "[" stored.
      ansi.AwaitingBracket = false;
      AppendChar(ansi.SequenceBuffer, c);
      break;

    case CaptureStage::Collecting:
      // Past 255 characters nothing more is kept, but the tests below still
      // look at c, so an over-long sequence ends as a short one would.
      AppendChar(ansi.SequenceBuffer, c);
      if (c == kCarriageReturn) {
        // Collecting, carriage return: Idle, nothing carried out.
        ansi.Capturing = false;
        ansi.SequenceBuffer.length = 0;
      } else if (IsFinalCharacter(c)) {
        // Collecting, a final character: Idle, the sequence carried out.
        ansi.Capturing = false;
        ApplyAnsiSequence(ansi.SequenceBuffer);
        ansi.SequenceBuffer.length = 0;
      }
      // Collecting, any other character: stored, still Collecting.
      break;
  }
}

// ===== Carrying out =========================================================

void ApplyAnsiSequence(ShortString sequence) {
  const unsigned char final_character = CharAt(sequence, sequence.length);
  const int column = CursorColumn();
  const int row = CursorRow();
  const int count = MoveCount(sequence);  // for the four moves
  switch (final_character) {
    case 'K':
    case 'k':  // erase to the end of the line
      EraseToLineEnd();
      break;
    case 'u':  // restore; before any "s" the saved 0,0 is off screen and ignored
      MoveCursor(ansi.SavedColumn, ansi.SavedRow);
      break;
    case 's':  // save
      ansi.SavedColumn = static_cast<std::int16_t>(column);
      ansi.SavedRow = static_cast<std::int16_t>(row);
      break;
    case 'm':
    case 'J':  // colours, and a screen clear with parameter 2
      ApplyAttributes(sequence);
      break;
    case 'C':  // forward; a move that would leave the screen is not made
      if (column + count <= kScreenColumns) MoveCursor(column + count, row);
      break;
    case 'D':  // back
      if (column - count >= 1) MoveCursor(column - count, row);
      break;
    case 'A':  // up
      if (row - count >= 1) MoveCursor(column, row - count);
      break;
    case 'B':  // down
      if (row + count <= kScreenRows) MoveCursor(column, row + count);
      break;
    case 'H':
    case 'f':  // cursor position
      ApplyCursorPosition(sequence);
      break;
    default:  // character 14, or an over-long sequence: shown as plain text
      PutText(sequence);
      PutLineEnd();
      break;
  }
}

void ApplyAnsiParameter(std::int16_t n) {
  if (n >= 30 && n <= 37) {
    ansi.AttributeSeen = true;
    ansi.ForegroundSeen = true;
    ansi.AnsiForeground = static_cast<std::int16_t>(n - 30);
    const int colour = ansi.AnsiBold ? AnsiBrightColour[n - 30] : AnsiNormalColour[n - 30];
    SetForegroundNumber(ansi.AnsiBlink ? colour + kBlinkOffset : colour);
  } else if (n >= 40 && n <= 47) {
    ansi.AttributeSeen = true;
    ansi.BackgroundSeen = true;
    SetBackground(static_cast<std::uint8_t>(AnsiNormalColour[n - 40]));
  } else if (n == 0) {
    ansi.ResetSeen = true;
    ansi.AttributeSeen = true;
    ansi.AnsiBold = false;
    ansi.AnsiBlink = false;
  } else if (n == 1) {
    ansi.AnsiBold = true;  // bold alone does not count as an attribute
  } else if (n == 2) {
    EraseScreen();
    ansi.AttributeSeen = true;
  } else if (n == 5) {
    ansi.AnsiBlink = true;
    ansi.AttributeSeen = true;
  }
}
