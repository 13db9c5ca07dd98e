#include "input/keychoice.h"

#include "console/console.h"

unsigned char UpperCaseChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

ShortString UpperCaseText(ShortString text) {
  for (int i = 0; i < text.length; ++i) text.chars[i] = UpperCaseChar(text.chars[i]);
  return text;
}

unsigned char ChooseKey(ShortString keys) {
  keys = UpperCaseText(keys);
  for (;;) {
    unsigned char code = UpperCaseChar(GetKey());
    for (int i = 0; i < keys.length; ++i)
      if (keys.chars[i] == code) return code;
  }
}
