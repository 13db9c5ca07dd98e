// The byte vocabulary of the frame renderer: the pieces that sequences are
// built of.

#include <cstddef>
#include <string_view>

#include "render/viewparts.h"

// Byte by byte: the pieces are a few bytes, shorter than a call to memcpy.
void Put(Seq& s, std::string_view text) {
  if (text.size() > sizeof s.b - static_cast<std::size_t>(s.n)) return;  // cannot happen: sequences are short
  for (char c : text) s.b[s.n++] = c;
}

void PutNumber(Seq& s, int value) {
  if (value < 0 || value > 999 || s.n + 3 > static_cast<int>(sizeof s.b)) return;
  s.n = static_cast<int>(DigitsTo(s.b + s.n, value) - s.b);
}

void AppendCsiCount(FrameBuffer& out, int n, char final_byte) {
  Seq s;
  s.n = static_cast<int>(CsiCountTo(s.b, n, final_byte) - s.b);
  Append(out, s);
}
