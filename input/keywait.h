// The pause for any key, and the text cursor switched off and on around it.
#pragma once

// Shows "<PRESS ANY KEY>" in green at the cursor, waits for one key code and
// erases the prompt again, leaving the cursor where it began. The foreground
// stays green. A key without a character is taken by its first code (0)
// only: its scan code waits for the next GetKey.
void PressAnyKey();

// Switches the text cursor off.
void HideTextCursor();

// Switches the text cursor on as an underline on the cell's bottom two scan lines.
void ShowTextCursor();
