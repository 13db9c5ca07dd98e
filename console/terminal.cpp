// Placeholder until the terminal view lands: no terminal is ever attached.
#include "console/terminal.h"

bool TerminalStart() { return false; }
bool TerminalAttached() { return false; }
void TerminalFlush() {}
bool TerminalWaitForKeys() { return false; }
void TerminalStop() {}
