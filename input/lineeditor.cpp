#include "input/lineeditor.h"

#include <cstdint>

#include "console/console.h"
#include "input/keychoice.h"

bool EditHighlight = true;
bool EditUpcase = false;
CharSet AllowedChars = DefaultAllowedChars;

namespace {

constexpr unsigned char kBackspace = 8;
constexpr unsigned char kEnter = 13;
constexpr unsigned char kEscape = 27;
constexpr unsigned char kBlank = 32;
constexpr unsigned char kScanLeft = 75;
constexpr unsigned char kScanRight = 77;
constexpr unsigned char kScanInsert = 82;
constexpr unsigned char kScanDelete = 83;

// ===== State of one call ===================================================

struct EditState {
  ShortString initial;      // the text passed in, given back on Escape
  ShortString working;      // the text being edited, up to 255 characters
  int width = 1;            // field columns, 1 to 255
  int start_column = 1;     // cursor column when the call began
  int cursor = 0;           // characters left of the cursor; shown at start_column + cursor
  bool insert_mode = false; // false: a typed character replaces the one under the cursor
  unsigned char key = 0;    // the code being handled; a scan code once 0 was read
};

EditState g;

// ===== Text operations =====================================================

// Inserts at 1-based place p; places outside the text are pulled to its ends.
// When the text is full the character pushed to place 256 is lost.
void InsertAt(ShortString& text, unsigned char c, int p) {
  if (p < 1) p = 1;
  if (p > text.length + 1) p = text.length + 1;
  if (p > kShortStringCapacity) return;
  int last = text.length < kShortStringCapacity ? text.length : kShortStringCapacity - 1;
  for (int i = last; i >= p; --i) text.chars[i] = text.chars[i - 1];
  text.chars[p - 1] = c;
  if (text.length < kShortStringCapacity) ++text.length;
}

// Deletes the character at 1-based place p; nothing outside the text.
void DeleteAt(ShortString& text, int p) {
  if (p < 1 || p > text.length) return;
  for (int i = p; i < text.length; ++i) text.chars[i - 1] = text.chars[i];
  --text.length;
}

unsigned char ReadKey() {
  unsigned char key = GetKey();
  return EditUpcase ? UpperCaseChar(key) : key;
}

// Whatever way EditLine ends, a narrowed set must not outlive the call.
ShortString Finish(const ShortString& result, bool is_escape, bool& escaped) {
  AllowedChars = DefaultAllowedChars;
  escaped = is_escape;
  return result;
}

// ===== The first key =======================================================

void HandleFirstKey() {
  if (InSet(AllowedChars, g.key)) {
    g.working = ShortString{};
    AppendChar(g.working, g.key);
    g.cursor = 1;
  } else if (g.key != 0) {
    g.working = ShortString{};
    g.cursor = 0;
  } else {
    g.key = GetKey();  // the scan code, never upper-cased
    if (g.key == kScanRight) {
      g.cursor = 1;
    } else if (g.key == kScanInsert) {
      g.cursor = 0;
      g.insert_mode = true;
    } else {
      g.working = ShortString{};
      g.cursor = 0;
    }
  }
}

// ===== One key of the editing loop =========================================

void HandleScanCode() {
  switch (g.key) {
    case kScanRight:
      if (!InSet(AllowedChars, kBlank)) break;
      if (g.cursor != g.working.length) {
        ++g.cursor;
      } else if (g.cursor + 1 != g.width) {
        AppendChar(g.working, kBlank);
        ++g.cursor;
      }
      break;
    case kScanLeft:
      if (g.cursor > 0) --g.cursor;
      break;
    case kScanDelete:
      if (g.working.length > 0) DeleteAt(g.working, g.cursor + 1);
      break;
    case kScanInsert:
      g.insert_mode = !g.insert_mode;
      break;
    default:
      break;
  }
}

// The steps are tested one after the other on the same code, in this order.
void HandleLoopKey() {
  g.key = ReadKey();
  if (InSet(AllowedChars, g.key)) {
    if (!g.insert_mode) DeleteAt(g.working, g.cursor + 1);
    InsertAt(g.working, g.key, g.cursor + 1);
    if (g.cursor != g.width) ++g.cursor;
  }
  if (g.working.length > 0 && g.key == kBackspace) {
    DeleteAt(g.working, g.cursor);
    if (g.cursor > 0) --g.cursor;
  }
  if (g.key == 0) {
    g.key = GetKey();
    HandleScanCode();
  }
  // An over-long text loses one character per key, not all at once.
  if (g.working.length > g.width) --g.working.length;
  if (g.cursor >= g.width) --g.cursor;
}

}  // namespace

// ===== Helpers =============================================================

ShortString FitToWidth(ShortString text, int width) {
  if (width < 0) width = 0;
  if (width > kShortStringCapacity) width = kShortStringCapacity;
  while (text.length < width) AppendChar(text, kBlank);
  text.length = static_cast<std::uint8_t>(width);
  return text;
}

void TrimTrailingBlanks(ShortString& text) {
  while (text.length > 0 && text.chars[text.length - 1] == kBlank) --text.length;
}

void DrawEditField() {
  MoveCursor(g.start_column, CursorRow());
  if (EditHighlight) {
    SetBackground(1);
    SetForeground(15);
  }
  PutText(FitToWidth(g.working, g.width));
  if (EditHighlight) {
    SetBackground(0);
    SetForeground(15);
  }
  MoveCursor(g.start_column + g.cursor, CursorRow());
}

// ===== EditLine ============================================================

ShortString EditLine(ShortString text, int width, bool& escaped) {
  g = EditState{};
  g.initial = text;
  g.working = text;
  g.width = width < 1 ? 1 : (width > 255 ? 255 : width);
  g.start_column = CursorColumn();
  DrawEditField();
  g.cursor = 1;

  g.key = ReadKey();
  if (g.key == kEscape) return Finish(g.initial, true, escaped);
  if (g.key == kEnter) return Finish(g.initial, false, escaped);
  HandleFirstKey();
  DrawEditField();

  do {
    HandleLoopKey();
    DrawEditField();
  } while (g.key != kEnter && g.key != kEscape);

  if (g.key == kEscape) return Finish(g.initial, true, escaped);
  if (g.working.length == 0) return Finish(g.initial, false, escaped);
  TrimTrailingBlanks(g.working);
  return Finish(g.working, false, escaped);
}
