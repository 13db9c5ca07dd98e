// The terminal view: mirrors the in-memory console onto the controlling
// terminal (/dev/tty) and turns the terminal's key bytes into PC key codes.
// It is the program's host of the console: terminal.cpp implements the two
// calls of console/host.h, sending a frame before each wait for keys and the
// last one when it gives the terminal back.
#pragma once

enum class TerminalStartResult {
  kStarted,            // the terminal is ours
  kNoTerminal,         // the process has no controlling terminal
  kTermUnset,          // TERM is not set: what the terminal can do is unknown
  kTermUnknown,        // TERM names no entry of the terminfo database
  kTermCannotAddress,  // TERM's entry cannot place the cursor (dumb, hardcopy)
};

// Takes over /dev/tty: keypad transmit on, raw mode, the cursor position
// asked for, signals noted. Nothing is taken unless the result is kStarted.
TerminalStartResult TerminalStart();

// HostWaitForKeys sends the frame, then waits until at least one key code
// is queued; false when there is no terminal to read from. HostGiveBack
// sends the last frame and gives the terminal its own mode back, with a
// visible cursor, default colours, its own cursor shape and keypad mode, and
// no type-ahead left; what the screen shows stays. Output the terminal will
// not take is dropped after a short wait.
