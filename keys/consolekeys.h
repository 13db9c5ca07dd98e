// The Windows console's key events to PC key codes, as the key decoder
// makes them from a terminal's bytes: a key with a character gives its
// code, a key without one 0 and then its PC scan code. Pure: the event's
// fields come in as numbers, so it builds and is tested on every system.
#pragma once

#include <cstdint>

#include "keys/keydecoder.h"

// The fields of a KEY_EVENT_RECORD that say which key it was.
struct ConsoleKeyEvent {
  bool down = true;                 // pressed, not released
  std::uint16_t virtual_key = 0;    // wVirtualKeyCode (VK_UP, VK_F1, ...)
  char16_t unicode = 0;             // uChar.UnicodeChar: the character, 0 for none
  std::uint32_t control_state = 0;  // dwControlKeyState: the shift and lock keys
  std::uint16_t repeat = 1;         // wRepeatCount: a key held down comes once per repeat
};

// Appends the codes of one key event to out: none for a release, a shift
// or lock key alone, or a character outside code page 437. A character
// outside the Basic Multilingual Plane comes as two events (a surrogate
// pair); pending holds the first between them, 0 otherwise.
void PutConsoleKey(const ConsoleKeyEvent& event, char16_t& pending, KeyCodes& out);
