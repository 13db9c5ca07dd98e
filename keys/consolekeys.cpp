#include "keys/consolekeys.h"

#include "console/cp437.h"
#include "console/scancodes.h"

namespace {

// The virtual-key codes of the keys without a character (winuser.h's
// values, which every Windows has had since the first console).
struct VirtualKey {
  std::uint16_t virtual_key;
  std::uint8_t scan;
};

constexpr VirtualKey kVirtualKeys[] = {
    {0x26, kScanUp},     {0x28, kScanDown},   {0x25, kScanLeft},     {0x27, kScanRight},  {0x24, kScanHome},
    {0x23, kScanEnd},    {0x21, kScanPageUp}, {0x22, kScanPageDown}, {0x2D, kScanInsert}, {0x2E, kScanDelete},
    {0x70, kScanF1},     {0x71, kScanF1 + 1}, {0x72, kScanF1 + 2},   {0x73, kScanF1 + 3}, {0x74, kScanF1 + 4},
    {0x75, kScanF1 + 5}, {0x76, kScanF1 + 6}, {0x77, kScanF1 + 7},   {0x78, kScanF1 + 8}, {0x79, kScanF1 + 9},
    {0x7A, kScanF11},    {0x7B, kScanF12},
};
constexpr std::uint16_t kVirtualTab = 0x09;
constexpr std::uint32_t kShiftPressed = 0x0010;  // SHIFT_PRESSED

void PutCode(KeyCodes& out, unsigned char code) {
  if (out.count < kKeyCodesCapacity) out.code[out.count++] = code;
}

// A scan code goes in with its 0, or not at all.
void PutScanCode(KeyCodes& out, std::uint8_t scan) {
  if (out.count + 2 > kKeyCodesCapacity) return;
  out.code[out.count++] = 0;
  out.code[out.count++] = scan;
}

// One press of the key.
void PutOnce(const ConsoleKeyEvent& event, char32_t cp, KeyCodes& out) {
  if (event.virtual_key == kVirtualTab && (event.control_state & kShiftPressed) != 0) {
    PutScanCode(out, kScanShiftTab);
    return;
  }
  if (cp == 0) {
    for (const VirtualKey& k : kVirtualKeys) {
      if (k.virtual_key == event.virtual_key) PutScanCode(out, k.scan);
    }
    return;
  }
  // Enter, Escape, Backspace, Tab and the Ctrl letters come as the
  // controls they are, as from a terminal.
  if (cp < 0x20) {
    PutCode(out, static_cast<unsigned char>(cp));
    return;
  }
  const int code = Cp437FromUnicode(cp);
  if (code >= 0) PutCode(out, static_cast<unsigned char>(code));
}

}  // namespace

void PutConsoleKey(const ConsoleKeyEvent& event, char16_t& pending, KeyCodes& out) {
  if (!event.down) return;
  char32_t cp = event.unicode;
  if (cp >= 0xD800 && cp <= 0xDBFF) {  // the first half of a pair: the second follows
    pending = static_cast<char16_t>(cp);
    return;
  }
  if (cp >= 0xDC00 && cp <= 0xDFFF) {
    if (pending == 0) return;  // a second half alone means nothing
    cp = 0x10000 + ((static_cast<char32_t>(pending) - 0xD800) << 10) + (cp - 0xDC00);
  }
  pending = 0;
  const int times = event.repeat > 0 ? event.repeat : 1;
  for (int i = 0; i < times; ++i) PutOnce(event, cp, out);
}
