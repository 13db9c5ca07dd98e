// The UTF-8 decoder: bounds on each next byte instead of a check at the end,
// so that a broken character is known at the byte that breaks it.

#include "console/utf8.h"

namespace {

// A lead byte: how many continuation bytes follow, and the bounds of the
// first, which are narrower after E0, ED, F0 and F4. False when b leads nothing.
bool StartCharacter(Utf8Decoder& d, unsigned char b) {
  d.low = 0x80;
  d.high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    d.left = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    d.left = 2;
    if (b == 0xE0) d.low = 0xA0;   // below: an overlong form
    if (b == 0xED) d.high = 0x9F;  // above: a surrogate
  } else if (b >= 0xF0 && b <= 0xF4) {
    d.left = 3;
    if (b == 0xF0) d.low = 0x90;   // below: an overlong form
    if (b == 0xF4) d.high = 0x8F;  // above: past U+10FFFF
  } else {
    return false;
  }
  d.code = b & (0x3F >> d.left);
  return true;
}

}  // namespace

Utf8Step FeedUtf8(Utf8Decoder& d, unsigned char b, char32_t& code_point) {
  if (d.left == 0) {
    if (b < 0x80) {
      code_point = b;
      return Utf8Step::kDone;
    }
    if (StartCharacter(d, b)) return Utf8Step::kMore;
    d = Utf8Decoder{};
    return Utf8Step::kBroken;
  }
  if (b < d.low || b > d.high) {
    d = Utf8Decoder{};
    return Utf8Step::kBroken;
  }
  d.code = (d.code << 6) | (b & 0x3F);
  d.low = 0x80;
  d.high = 0xBF;
  if (--d.left > 0) return Utf8Step::kMore;
  code_point = d.code;
  d = Utf8Decoder{};
  return Utf8Step::kDone;
}
