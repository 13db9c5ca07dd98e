// The program's one call into the terminal room: taking the controlling
// terminal (/dev/tty). What follows is driven through the console: the same
// file, terminal.cpp, defines the two calls that console/host.h declares,
// so the console's key waits read this terminal and its frames go to it, and
// the console's end gives it back.
#pragma once

#include "terminal/terminfo.h"

// What TerminalStart found. Why TERM's entry will not do is told by its
// reading's own status, not by another list of the same reasons.
struct TerminalStartResult {
  bool started;       // the terminal is ours; else, why not:
  bool has_terminal;  //   false: the process has no controlling terminal (entry is then kUsable)
  EntryStatus entry;  //   else why TERM's entry will not do
};

// Takes over /dev/tty: keypad transmit on, raw mode, the terminal asked
// where its cursor is and whether it speaks the keyboard protocol, signals
// noted. Nothing is taken unless `started`; from then on every
// end gives back what the run changed (the console's HostGiveBack, a
// signal, a fault), and keys typed ahead never reach the shell.
TerminalStartResult TerminalStart();
