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

AnsiState g;  // the interpreter's whole state; fields commented in ansi.h

enum class CaptureStage { Idle, Bracket, Collecting };

CaptureStage Stage() {
  if (!g.Capturing) return CaptureStage::Idle;
  return g.AwaitingBracket ? CaptureStage::Bracket : CaptureStage::Collecting;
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

  if (g.ResetSeen) {
    if (!g.ForegroundSeen && !g.BackgroundSeen) {
      SetForeground(7);
      SetBackground(0);
      g.AnsiForeground = 7;
    }
    if (g.BackgroundSeen && !g.ForegroundSeen) {
      SetForeground(7);
      g.AnsiForeground = 7;
    }
    if (g.AnsiBold && !g.ForegroundSeen) SetForegroundNumber(AnsiBrightColour[g.AnsiForeground]);
    if (g.AnsiBlink && !g.ForegroundSeen)
      SetForegroundNumber(AnsiNormalColour[g.AnsiForeground] + kBlinkOffset);
    if (g.AnsiBlink && g.AnsiBold && !g.ForegroundSeen)
      SetForegroundNumber(AnsiBrightColour[g.AnsiForeground] + kBlinkOffset);
    if (g.ForegroundSeen && !g.BackgroundSeen) SetBackground(0);
  }
  if (!g.AttributeSeen) SetForegroundNumber(AnsiBrightColour[g.AnsiForeground]);
  if (g.AnsiBold && !g.ForegroundSeen) SetForegroundNumber(AnsiBrightColour[g.AnsiForeground]);

  g.ResetSeen = false;
  g.AttributeSeen = false;
  g.ForegroundSeen = false;
  g.BackgroundSeen = false;
}

}  // namespace

// ===== Tables and state ====================================================

bool IsFinalCharacter(unsigned char c) {
  for (unsigned char f : FinalCharacters)
    if (c == f) return true;
  return false;
}

const AnsiState& CurrentAnsiState() { return g; }

void ResetAnsiState() { g = AnsiState{}; }

// ===== Capture =============================================================

// Idle, Bracket or Collecting, then ESC: Bracket. A sequence cut short by a
// new ESC is dropped unseen, so that the next one is read from its own "[".
void BeginEscape() {
  g.Capturing = true;
  g.AwaitingBracket = true;
  g.SequenceBuffer.length = 0;
}

bool CaptureInProgress() { return g.Capturing; }

void CaptureCharacter(unsigned char c) {
  switch (Stage()) {
    case CaptureStage::Idle:
      // The writer shows such a character itself and never sends it here.
      break;

    case CaptureStage::Bracket:
      if (c != '[') {
        // Bracket, anything but "[" (carriage return included): the escape is
        // abandoned; its ESC shows as a glyph and c is dropped.
        g.AnsiBlink = false;
        g.AnsiBold = false;
        g.Capturing = false;
        g.AwaitingBracket = false;
        g.SequenceBuffer.length = 0;
        PutChar(kEscape);
        break;
      }
      // Bracket, "[": Collecting, with the "[" stored.
      g.AwaitingBracket = false;
      AppendChar(g.SequenceBuffer, c);
      break;

    case CaptureStage::Collecting:
      // Past 255 characters nothing more is kept, but the tests below still
      // look at c, so an over-long sequence ends as a short one would.
      AppendChar(g.SequenceBuffer, c);
      if (c == kCarriageReturn) {
        // Collecting, carriage return: Idle, nothing carried out.
        g.Capturing = false;
        g.SequenceBuffer.length = 0;
      } else if (IsFinalCharacter(c)) {
        // Collecting, a final character: Idle, the sequence carried out.
        g.Capturing = false;
        ApplyAnsiSequence(g.SequenceBuffer);
        g.SequenceBuffer.length = 0;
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
      MoveCursor(g.SavedColumn, g.SavedRow);
      break;
    case 's':  // save
      g.SavedColumn = static_cast<std::int16_t>(column);
      g.SavedRow = static_cast<std::int16_t>(row);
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
    g.AttributeSeen = true;
    g.ForegroundSeen = true;
    g.AnsiForeground = static_cast<std::int16_t>(n - 30);
    const int colour = g.AnsiBold ? AnsiBrightColour[n - 30] : AnsiNormalColour[n - 30];
    SetForegroundNumber(g.AnsiBlink ? colour + kBlinkOffset : colour);
  } else if (n >= 40 && n <= 47) {
    g.AttributeSeen = true;
    g.BackgroundSeen = true;
    SetBackground(static_cast<std::uint8_t>(AnsiNormalColour[n - 40]));
  } else if (n == 0) {
    g.ResetSeen = true;
    g.AttributeSeen = true;
    g.AnsiBold = false;
    g.AnsiBlink = false;
  } else if (n == 1) {
    g.AnsiBold = true;  // bold alone does not count as an attribute
  } else if (n == 2) {
    EraseScreen();
    g.AttributeSeen = true;
  } else if (n == 5) {
    g.AnsiBlink = true;
    g.AttributeSeen = true;
  }
}
