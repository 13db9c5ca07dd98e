// The terminal's terminfo entry, read once at start-up through the low-level
// terminfo library: what it can do, the strings that switch its keypad, give
// back its cursor shape, and the strings its keys send. Only data comes out;
// the screen and the keyboard stay the terminal view's own.
#pragma once

#include "terminal/keydecoder.h"
#include "terminal/view.h"

constexpr int kEntryStringCapacity = 64;  // bytes of one control string, the NUL included
constexpr int kEntryKeysCapacity = 24;    // the keys asked for below

enum class EntryStatus {
  kUsable,         // the entry exists and can place the cursor
  kTermUnset,      // TERM is not set, or empty
  kUnknown,        // no entry of that name in the terminfo database
  kCannotAddress,  // the entry has no cursor addressing (dumb, hardcopy, ...)
};

struct TerminalEntry {
  TerminalCaps caps;                            // what the renderer may use
  char keypad_on[kEntryStringCapacity] = {};    // smkx, the keypad's own strings on; empty if none
  char keypad_off[kEntryStringCapacity] = {};   // rmkx, back to the terminal's normal keys
  char shape_reset[kEntryStringCapacity] = {};  // Se, or DECSCUSR 0: the user's own cursor shape
  KeyString keys[kEntryKeysCapacity];           // the strings the entry gives for the keys without a character
  int key_count = 0;                            // strings in keys
};

// Reads the entry of the terminal type term (nullptr: $TERM) for the terminal
// on fd (-1: none). out is filled only when the result is kUsable.
EntryStatus ReadTerminalEntry(const char* term, int fd, TerminalEntry& out);
