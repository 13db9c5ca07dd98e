// vmonedit --codes: the table of colour codes that names, weapons and death
// texts may hold, drawn from the writer's own table (output/codedwriter.h).
#pragma once

// On a terminal each code, a swatch and what it does, the code and swatch
// in the code's own colour; elsewhere the same table as plain text. Returns
// the exit code.
int PrintColourCodes();
