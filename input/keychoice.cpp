/*
 * Loops on GetKey until a code matches, so an empty set waits forever.
 */
#include "input/keychoice.h"

#include "console/console.h"

unsigned char ChooseKey(ShortString keys) {
  keys = UpperCaseText(keys);
  for (;;) {
    unsigned char code = UpperCaseChar(GetKey());
    for (int i = 0; i < keys.length; ++i)
      if (keys.chars[i] == code) return code;
  }
}
