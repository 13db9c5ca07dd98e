// UTF-8 read one byte at a time, so that a character may arrive in pieces
// (keys from the terminal) or sit in a string (a table's cells). Only the
// shortest form of a code point up to U+10FFFF that is not a surrogate is
// taken. No I/O; the state is the caller's.
#pragma once

#include <cstdint>

// Between characters left is 0; inside one, left continuation bytes are
// still due, code holds the bits so far, and the next byte must lie in
// low..high (which keeps out overlong forms, surrogates and code points past
// U+10FFFF).
struct Utf8Decoder {
  char32_t code = 0;          // the character's bits gathered so far
  int left = 0;               // continuation bytes still to come; 0 between characters
  unsigned char low = 0x80;   // lowest byte allowed next
  unsigned char high = 0xBF;  // highest byte allowed next
};

enum class Utf8Step {
  kMore,    // the byte was taken; the character goes on
  kDone,    // the byte ended a character: the code point is out
  kBroken,  // the byte cannot come here: the decoder is back between characters, the byte not taken
};

// Feeds one byte. A byte that cannot start a character, or a character cut
// short, comes back kBroken; the caller says what the byte then is.
Utf8Step FeedUtf8(Utf8Decoder& d, unsigned char b, char32_t& code_point);
