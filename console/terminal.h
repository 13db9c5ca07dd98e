// The terminal view: mirrors the in-memory console onto the controlling
// terminal (/dev/tty) and turns the terminal's key bytes into PC key codes.
#pragma once

#include <cstddef>

// Takes over /dev/tty: raw mode, the cursor position asked for, signals
// noted. False when the process has no terminal.
bool TerminalStart();
bool TerminalAttached();

// Sends the cells that changed since the last frame, in one write.
void TerminalFlush();

// Sends the frame, then waits until at least one key code is queued
// (QueueKeyCodes). False when there is no terminal to read from.
bool TerminalWaitForKeys();

// Gives the terminal its own mode back, with a visible cursor and default
// colours; what the screen shows stays. Safe to call more than once.
void TerminalStop();

// Bytes the last frame sent to the terminal (0 when nothing had changed).
std::size_t TerminalLastFrameBytes();
