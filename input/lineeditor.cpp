#include "input/lineeditor.h"

#include <cstdint>

#include "console/console.h"
#include "console/scancodes.h"
#include "input/keychoice.h"

bool EditHighlight = true;
bool EditUpcase = false;
CharSet AllowedChars = DefaultAllowedChars;

namespace {

constexpr unsigned char kBackspace = 8;
constexpr unsigned char kEnter = 13;
constexpr unsigned char kEscape = 27;
constexpr unsigned char kBlank = 32;

// ===== State of one call ===================================================

// Lives on EditLine's stack and is handed to each step, so no call leaves
// anything behind for the next.
struct EditState {
  ShortString initial;       // the text passed in, given back on Escape
  ShortString working;       // the text being edited, up to 255 characters
  int width = 1;             // field columns, 1 to 255
  int start_column = 1;      // cursor column when the call began
  int cursor = 0;            // characters left of the cursor; shown at start_column + cursor
  bool insert_mode = false;  // false: a typed character replaces the one under the cursor
  unsigned char key = 0;     // the code being handled; a scan code once 0 was read
};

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

void HandleFirstKey(EditState& edit) {
  if (InSet(AllowedChars, edit.key)) {
    edit.working = ShortString{};
    AppendChar(edit.working, edit.key);
    edit.cursor = 1;
  } else if (edit.key != 0) {
    edit.working = ShortString{};
    edit.cursor = 0;
  } else {
    edit.key = GetKey();  // the scan code, never upper-cased
    if (edit.key == kScanRight) {
      edit.cursor = 1;
    } else if (edit.key == kScanInsert) {
      edit.cursor = 0;
      edit.insert_mode = true;
    } else {
      edit.working = ShortString{};
      edit.cursor = 0;
    }
  }
}

// ===== One key of the editing loop =========================================

void HandleScanCode(EditState& edit) {
  switch (edit.key) {
    case kScanRight:
      if (!InSet(AllowedChars, kBlank)) break;
      if (edit.cursor != edit.working.length) {
        ++edit.cursor;
      } else if (edit.cursor + 1 != edit.width) {
        AppendChar(edit.working, kBlank);
        ++edit.cursor;
      }
      break;
    case kScanLeft:
      if (edit.cursor > 0) --edit.cursor;
      break;
    case kScanDelete:
      if (edit.working.length > 0) DeleteAt(edit.working, edit.cursor + 1);
      break;
    case kScanInsert:
      edit.insert_mode = !edit.insert_mode;
      break;
    default:
      break;
  }
}

// The steps are tested one after the other on the same code, in this order.
void HandleLoopKey(EditState& edit) {
  edit.key = ReadKey();
  if (InSet(AllowedChars, edit.key)) {
    if (!edit.insert_mode) DeleteAt(edit.working, edit.cursor + 1);
    InsertAt(edit.working, edit.key, edit.cursor + 1);
    if (edit.cursor != edit.width) ++edit.cursor;
  }
  if (edit.working.length > 0 && edit.key == kBackspace) {
    DeleteAt(edit.working, edit.cursor);
    if (edit.cursor > 0) --edit.cursor;
  }
  if (edit.key == 0) {
    edit.key = GetKey();
    HandleScanCode(edit);
  }
  // An over-long text loses one character per key, not all at once.
  if (edit.working.length > edit.width) --edit.working.length;
  if (edit.cursor >= edit.width) --edit.cursor;
}

// ===== Drawing =============================================================

// Draws the whole field on the cursor's row and leaves the cursor at the
// editing position; the caller's colours are not put back.
void DrawEditField(const EditState& edit) {
  MoveCursor(edit.start_column, CursorRow());
  if (EditHighlight) {
    SetBackground(1);
    SetForeground(15);
  }
  PutText(FitToWidth(edit.working, edit.width));
  if (EditHighlight) {
    SetBackground(0);
    SetForeground(15);
  }
  MoveCursor(edit.start_column + edit.cursor, CursorRow());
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

// ===== EditLine ============================================================

ShortString EditLine(ShortString text, int width, bool& escaped) {
  EditState edit;
  edit.initial = text;
  edit.working = text;
  edit.width = width < 1 ? 1 : (width > kShortStringCapacity ? kShortStringCapacity : width);
  edit.start_column = CursorColumn();
  DrawEditField(edit);
  edit.cursor = 1;

  edit.key = ReadKey();
  if (edit.key == kEscape) return Finish(edit.initial, true, escaped);
  if (edit.key == kEnter) return Finish(edit.initial, false, escaped);
  HandleFirstKey(edit);
  DrawEditField(edit);

  do {
    HandleLoopKey(edit);
    DrawEditField(edit);
  } while (edit.key != kEnter && edit.key != kEscape);

  if (edit.key == kEscape) return Finish(edit.initial, true, escaped);
  if (edit.working.length == 0) return Finish(edit.initial, false, escaped);
  TrimTrailingBlanks(edit.working);
  return Finish(edit.working, false, escaped);
}
