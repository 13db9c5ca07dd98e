// The console's two calls outward, to whatever shows it and types into it.
// They are bound when the program is linked: the program links the
// terminal's (terminal/terminal.cpp), the unit tests a memory host, the
// screen pictures and the field bench hosts of their own. Nothing in the
// console knows which one it has.
#pragma once

// Called by GetKey when no key is waiting. Returns once keys are queued
// (QueueKeyCodes) or a Ctrl-Break is noted; false when no key can ever come,
// which ends the run as a Ctrl-Break does. A host that shows the console
// takes its frame (TakeFrame) here.
bool HostWaitForKeys();

// Gives the terminal back at the end of the run: the last frame, the
// terminal's own mode. The screen's contents stay. Safe to call more than once.
void HostGiveBack();
