// The bytes that show each PC character code on the terminal.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/cp437.h"
#include "render/viewparts.h"

namespace {

bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The bytes that show character code ch. Whatever the tables say, nothing
// that a terminal would take for a control leaves here.
int GlyphBytes(std::uint8_t ch, bool utf8, char* out) {
  if (!utf8) {
    unsigned char a = static_cast<unsigned char>(Cp437Ascii(ch));
    out[0] = (IsControlByte(a) || a >= 0x80) ? '?' : static_cast<char>(a);
    return 1;
  }
  std::string_view g = Cp437Utf8(ch);
  bool sound = !g.empty() && g.size() <= 4;
  for (std::size_t i = 0; sound && i < g.size(); ++i)
    if (IsControlByte(static_cast<unsigned char>(g[i]))) sound = false;
  // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
  if (sound && g.size() >= 2 && static_cast<unsigned char>(g[0]) == 0xC2 &&
      static_cast<unsigned char>(g[1]) < 0xA0)
    sound = false;
  if (!sound) {
    out[0] = '?';
    return 1;
  }
  std::memcpy(out, g.data(), g.size());
  return static_cast<int>(g.size());
}

}  // namespace

void MakeGlyphTable(GlyphTable& t, bool utf8) {
  for (int ch = 0; ch < 256; ++ch)
    t.length[ch] = static_cast<std::uint8_t>(GlyphBytes(static_cast<std::uint8_t>(ch), utf8, t.bytes[ch]));
  t.utf8 = utf8;
}
