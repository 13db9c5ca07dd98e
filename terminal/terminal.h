// The terminal view: mirrors the in-memory console onto the controlling
// terminal (/dev/tty) and turns the terminal's key bytes into PC key codes.
// It is the program's host of the console: terminal.cpp implements the two
// calls of console/host.h, sending a frame before each wait for keys and the
// last one when it gives the terminal back.
#pragma once

#include <cstddef>

// Takes over /dev/tty: raw mode, the cursor position asked for, signals
// noted. False when the process has no terminal.
bool TerminalStart();
bool TerminalAttached();

// Sends the cells that changed since the last frame, in one write.
void TerminalFlush();

// HostWaitForKeys sends the frame, then waits until at least one key code
// is queued; false when there is no terminal to read from. HostGiveBack
// sends the last frame and gives the terminal its own mode back, with a
// visible cursor and default colours.

// Bytes the last frame sent to the terminal (0 when nothing had changed).
std::size_t TerminalLastFrameBytes();
