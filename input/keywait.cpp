#include "input/keywait.h"

#include <cstdint>

#include "console/console.h"

namespace {

constexpr std::uint8_t kVideoService = 0x10;
constexpr std::uint16_t kSetCursorShape = 0x0100;  // AH = 01h
// Start line with bit 5 set: the cursor is switched off.
constexpr std::uint16_t kCursorOff = 0x2000;
// Scan lines per character cell. The console has no display adapter to
// probe, so the VGA text font's height stands for it.
constexpr int kCellHeight = 16;

}  // namespace

void HideTextCursor() {
  Registers r;
  r.ax = kSetCursorShape;
  r.cx = kCursorOff;
  BiosCall(kVideoService, r);
}

void ShowTextCursor() {
  Registers r;
  r.ax = kSetCursorShape;
  r.cx = static_cast<std::uint16_t>(((kCellHeight - 2) << 8) | (kCellHeight - 1));
  BiosCall(kVideoService, r);
}

void PressAnyKey() {
  const ShortString prompt = Str("<PRESS ANY KEY>");
  SetForeground(2);
  PutText(prompt);
  HideTextCursor();
  GetKey();
  ShowTextCursor();
  for (int i = 0; i < prompt.length; ++i) PutChar(8);
  for (int i = 0; i < prompt.length; ++i) PutChar(' ');
  for (int i = 0; i < prompt.length; ++i) PutChar(8);
}
