// Single-key choices.
#pragma once

#include "console/shortstring.h"

// Waits for a key whose code, upper-cased, is one of `keys` (either case) and
// returns it upper-cased. Nothing is echoed; other keys are ignored silently.
// Each code of a key without a character is judged on its own, so a scan
// code that equals a letter of the set counts as that letter.
unsigned char ChooseKey(ShortString keys);
