// The terminal's terminfo entry, read once at start-up through the low-level
// terminfo library: what it can do, the strings that switch its keypad,
// and the strings its keys send. Only data comes out;
// the screen and the keyboard stay the terminal view's own.
#pragma once

#include "keys/keydecoder.h"
#include "render/view.h"

constexpr int kEntryStringCapacity = 64;  // bytes of one control string, the NUL included
constexpr int kEntryKeysCapacity = 24;    // the keys asked for below

enum class EntryStatus {
  kUsable,         // the entry exists, can place the cursor and takes the ANSI sequences written
  kTermUnset,      // TERM is not set, or empty
  kNoDatabase,     // no terminfo database was found at all
  kUnknown,        // no entry of that name in the terminfo database (or a name with a '/')
  kUnreadable,     // the entry's file is no plain file (a FIFO, a device): opening it could hang
  kCannotAddress,  // the entry has no cursor addressing (dumb, a hardcopy terminal, ...)
  kNotAnsi,        // the entry's strings for what is written are not the ANSI ones (vt52, adm3a)
};

struct TerminalEntry {
  TerminalCaps caps;  // what the renderer may use
  // The control strings below are kept without their padding ($<5>): it
  // means a delay to the terminfo library, and would be text to the terminal.
  char keypad_on[kEntryStringCapacity] = {};   // smkx, the keypad's own strings on; empty if none
  char keypad_off[kEntryStringCapacity] = {};  // rmkx, back to the terminal's normal keys
  KeyString keys[kEntryKeysCapacity];          // the strings the entry gives for the keys without a character
  int key_count = 0;                           // strings in keys
};

// Reads the entry of the terminal type term (nullptr: $TERM) from the
// database the terminfo library searches ($TERMINFO, ~/.terminfo,
// $TERMINFO_DIRS, the system's). out is filled only when the result is
// kUsable.
EntryStatus ReadTerminalEntry(const char* term, TerminalEntry& out);
