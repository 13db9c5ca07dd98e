// The program's one call into the terminal room: taking the controlling
// terminal (/dev/tty). What follows is driven through the console: the same
// file, terminal.cpp, defines the two calls that console/host.h declares,
// so the console's key waits read this terminal and its frames go to it, and
// the console's end gives it back.
#pragma once

enum class TerminalStartResult {
  kStarted,            // the terminal is ours
  kNoTerminal,         // the process has no controlling terminal
  kTermUnset,          // TERM is not set: what the terminal can do is unknown
  kNoDatabase,         // no terminfo database could be found at all
  kTermUnknown,        // TERM names no entry of the terminfo database
  kTermUnreadable,     // TERM's entry is no plain file (a FIFO, a device) and is not opened
  kTermCannotAddress,  // TERM's entry cannot place the cursor (dumb, hardcopy)
  kTermNotAnsi,        // TERM's entry takes other sequences than the ANSI ones written (vt52, adm3a)
};

// Takes over /dev/tty: keypad transmit on, raw mode, the terminal asked
// where its cursor is and whether it speaks the keyboard protocol, signals
// noted. Nothing is taken unless the result is kStarted; from then on every
// end gives back what the run changed (the console's HostGiveBack, a
// signal, a fault), and keys typed ahead never reach the shell.
TerminalStartResult TerminalStart();
